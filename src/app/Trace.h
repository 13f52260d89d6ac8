#pragma once
// The trace facility: steps form a short text naming themselves and their data and hand
// it here. Both calls are safe from any thread. Nothing is recorded unless the operator
// asks for it with LAUNCHER_TRACE=1: then the texts go, time-stamped and with secrets
// masked, to launcher.log in the log folder.

#include <QString>

void InitTrace(const QString& logFolder);
void TraceText(const QString& text);

// The text with the login signature (Sign=..., "Sign":"...") and an address's password
// (scheme://user:password@) replaced by "***".
QString MaskSecrets(const QString& text);
