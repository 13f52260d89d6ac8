#pragma once
// The trace facility: steps form a short text naming themselves and their data and hand
// it here. Both calls are safe from any thread. Nothing is recorded unless the operator
// asks for it with LAUNCHER_TRACE=1: then the texts go, time-stamped and with secrets
// masked (app/SecretMask.h), to launcher.log in the log folder.

#include <QString>

// The log stays below this size: a log that reaches it becomes launcher.log.1 (the one
// before is dropped) and a new launcher.log begins, so at most twice this is kept.
inline constexpr qint64 kTraceLogLimit = 10 * 1024 * 1024;
// A longer text is cut to this many characters, so no one text can pass the limit.
inline constexpr qsizetype kTraceTextLimit = 64 * 1024;

// Whether the operator asked for the trace (LAUNCHER_TRACE=1 in the environment).
bool TraceRequested();
void InitTrace(const QString& logFolder);
void TraceText(const QString& text);
