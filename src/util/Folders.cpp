#include "util/Folders.h"

#include <QFileInfo>

#include "platform/Folders.h"
#include "util/JoinPath.h"

QString GetModuleFilePath() { return QString::fromStdU16String(platform::GetModuleFilePath()); }

QString GetModuleFolder()
{
    return FolderOf(GetModuleFilePath());
}

bool GetTempFolder(QString& folder)
{
    folder = QString::fromStdU16String(platform::GetTempFolder());
    return !folder.isEmpty();
}

QString GetDesktopFolder() { return QString::fromStdU16String(platform::GetDesktopFolder()); }

QString GetPrivateFolder() { return QString::fromStdU16String(platform::GetPrivateFolder()); }

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir(); // one status query; false when missing
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A regular file answers with one status query; anything else needs the second.
    QFileInfo info(path);
    return info.isFile() || (info.exists() && !info.isDir());
}
