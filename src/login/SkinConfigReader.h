#pragma once

#include <QString>

#include "login/SkinConfig.h"

class AppDatas;

// Reads config.xml. Image paths are joined to base (the launcher's folder with a trailing
// separator) and expanded through store. A missing file or empty path gives the default
// record; any other failure ends the program through FatalError with the path and
// "文件读取错误!".
SkinConfig ReadSkinConfig(const QString& base, const QString& path, AppDatas& store);
