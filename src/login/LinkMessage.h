#pragma once
// The messages launchers leave for each other in the shared block: UTF-16LE text from the
// block's first byte, ended by a zero code unit, of items "Event=name|Params=text"
// separated by ";". An empty first code unit means the block holds no message.

#include <cstddef>

#include <QString>

struct LinkItem {
    QString event;
    QString params;
};

// Splits the item at its first "|" (no "|": the whole item is the second field) and each
// field at its first "="; the fields named "Event" and "Params" (case-sensitive) give the
// event name and its parameter text, the second field winning over the first.
LinkItem ParseLinkItem(const QString& item);

// The message in the block, up to its terminator or the end of the block.
QString ReadLinkMessage(const unsigned char* block, std::size_t size);

// Writes the message and its terminator from the first byte; false when they do not fit.
// The first code unit is stored last, so a reader never takes a half-written message.
bool WriteLinkMessage(unsigned char* block, std::size_t size, const QString& message);

// Marks the block empty: zero in its first two code units, the rest left as it is.
void ClearLinkMessage(unsigned char* block, std::size_t size);
