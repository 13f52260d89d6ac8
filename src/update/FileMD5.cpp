/*
 * Gets a file's MD5 by asking FileDigests::OfFile for that digest alone, turning a failed or
 * stopped reading into the empty text.
 */
#include "update/FileMD5.h"

#include "update/FileDigests.h"

namespace {

QString FileMD5(const QString& path, const std::atomic<bool>* stop)
{
    const auto digests = FileDigests::OfFile(path, true, false, stop);
    return digests ? digests->md5 : QString();
}

} // namespace

QString GetFileMD5(const QString& path) { return FileMD5(path, nullptr); }

QString GetFileMD5(const QString& path, const std::atomic<bool>& stop) { return FileMD5(path, &stop); }
