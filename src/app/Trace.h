#pragma once
// The trace facility: steps form a short text naming themselves and their data and hand
// it here. Nothing is recorded; both calls return at once and are safe from any thread.

#include <QString>

void InitTrace(const QString& logFolder);
void TraceText(const QString& text);
