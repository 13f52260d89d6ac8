#pragma once

#include <atomic>

#include <QString>

// The MD5 digest of the file's whole content as 32 lower-case hex digits. The empty text
// when the file cannot be opened (missing, a folder, not readable); a read error part way
// gives the digest of the bytes read before it. Reentrant: the result is returned by value.
QString GetFileMD5(const QString& path);

// The same, giving up with the empty text as soon as `stop` is set (checked between reads).
QString GetFileMD5(const QString& path, const std::atomic<bool>& stop);
