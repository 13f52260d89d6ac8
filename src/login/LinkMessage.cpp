/*
 * Keeps one text message in raw shared memory, its first code unit doubling as the full-or-empty
 * flag. WriteLinkMessage fills the rest and then publishes that unit with a release store;
 * ReadLinkMessage loads it with acquire before touching the rest. ParseLinkItem works on the text
 * alone, not on the block.
 */
#include "login/LinkMessage.h"

#include <atomic>

#include <QtEndian>

namespace {

// The first code unit says whether a message is there; it is read and written on its own,
// in order with the rest of the text.
std::atomic_ref<quint16> FirstUnit(unsigned char* block) { return std::atomic_ref<quint16>(*reinterpret_cast<quint16*>(block)); }

// Returns the text before the first separator and puts the remainder in rest; without a separator
// the result is empty and rest gets everything.
QString Field(const QString& text, QChar separator, QString* rest)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0) {
        *rest = text;
        return QString();
    }
    *rest = text.mid(at + 1);
    return text.left(at);
}

} // namespace

LinkItem ParseLinkItem(const QString& item)
{
    QString second;
    const QString first = Field(item, QLatin1Char('|'), &second);
    LinkItem out;
    // "Event=Show|Params=a=b" gives event "Show" and params "a=b", since only the first "=" splits
    // a field.
    for (const QString& field : {first, second}) {
        QString value;
        const QString name = Field(field, QLatin1Char('='), &value);
        if (name == QLatin1String("Event"))
            out.event = value;
        else if (name == QLatin1String("Params"))
            out.params = value;
    }
    return out;
}

QString ReadLinkMessage(const unsigned char* block, std::size_t size)
{
    const std::size_t units = size / 2;
    if (units == 0)
        return QString();
    const quint16 head = FirstUnit(const_cast<unsigned char*>(block)).load(std::memory_order_acquire);
    if (head == 0)
        return QString();
    QString text;
    text.append(QChar(qFromLittleEndian(head)));
    // Bounded by the block size, so a text without a terminator ends at the block's end.
    for (std::size_t i = 1; i < units; ++i) {
        const quint16 unit = qFromLittleEndian<quint16>(block + 2 * i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

bool WriteLinkMessage(unsigned char* block, std::size_t size, const QString& message)
{
    const std::size_t units = static_cast<std::size_t>(message.size());
    // The terminator needs room too: 256 bytes hold at most 127 units of text. An empty message is
    // refused because it has no first unit to publish.
    if (units == 0 || (units + 1) * 2 > size)
        return false;
    for (std::size_t i = 1; i < units; ++i)
        qToLittleEndian<quint16>(message[static_cast<qsizetype>(i)].unicode(), block + 2 * i);
    qToLittleEndian<quint16>(0, block + 2 * units);
    FirstUnit(block).store(qToLittleEndian(message[0].unicode()), std::memory_order_release);
    return true;
}

void ClearLinkMessage(unsigned char* block, std::size_t size)
{
    if (size < 4)
        return;
    qToLittleEndian<quint16>(0, block + 2);
    FirstUnit(block).store(0, std::memory_order_release);
}
