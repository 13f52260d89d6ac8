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

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFileInfo info(path);
    return info.exists() && info.isDir();
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFileInfo info(path);
    return info.exists() && !info.isDir();
}
