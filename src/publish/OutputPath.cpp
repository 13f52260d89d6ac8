/*
 * Replaces a file as a whole through platform::OutputFile, then sets the permissions chosen
 * beforehand.
 */
#include "publish/OutputPath.h"

#include <QFile>
#include <QFileInfo>

#include "platform/OutputFile.h"

bool WriteOutputFile(const QString& path, const QByteArray& bytes, QString& error)
{
    const QFileInfo before(path);
    // Read before the replacement, because afterwards the path names the new file. A link is left
    // out since QFileInfo would give its target's permissions; it gets the default for new files,
    // 0644.
    const QFileDevice::Permissions permissions =
        before.exists() && !before.isSymLink()
            ? before.permissions()
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    auto out = platform::OutputFile::Create(path.toStdU16String(), platform::OutputFile::Mode::Replace);
    if (!out) {
        error = QStringLiteral("cannot be written (not a file, or its folder cannot be written)");
        return false;
    }
    if (!out->Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !out->Commit()) {
        error = QStringLiteral("cannot be written");
        return false;
    }
    QFile::setPermissions(path, permissions);
    return true;
}
