#include "app/TraceLimiter.h"

#include "app/Trace.h"

TraceLimiter::TraceLimiter(int perSecond, QString source) : m_perSecond(perSecond), m_source(std::move(source)) {}

TraceLimiter::~TraceLimiter()
{
    const QString note = TakeNote();
    if (!note.isEmpty())
        TraceText(note);
}

void TraceLimiter::Trace(const QString& text)
{
    for (const QString& line : Admit(text, Clock::now()))
        TraceText(line);
}

QStringList TraceLimiter::Admit(const QString& text, Clock::time_point now)
{
    if (!m_started || now - m_secondStart >= std::chrono::seconds(1)) {
        m_started = true;
        m_secondStart = now;
        m_inSecond = 0;
    }
    if (m_inSecond >= m_perSecond) {
        ++m_suppressed;
        return {};
    }
    ++m_inSecond;
    QStringList lines;
    if (QString note = TakeNote(); !note.isEmpty())
        lines << note;
    lines << text;
    return lines;
}

QString TraceLimiter::TakeNote()
{
    if (m_suppressed == 0)
        return QString();
    const QString note = QStringLiteral("%1: suppressed %2 lines").arg(m_source).arg(m_suppressed);
    m_suppressed = 0;
    return note;
}
