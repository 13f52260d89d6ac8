#pragma once
// The program's own place, the user's folders, and existence checks.

#include <QString>

QString GetModuleFilePath();            // full path of the launcher's own file
QString GetModuleFolder();              // its folder, without a trailing separator
bool GetTempFolder(QString& folder);    // ends with a separator; false when unknown
QString GetDesktopFolder();             // empty when unknown
QString GetPrivateFolder();             // only this user may enter it; empty when none can be had
bool FolderExists(const QString& path); // an existing folder
bool FileExists(const QString& path);   // an existing entry that is not a folder
