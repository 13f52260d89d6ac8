#pragma once

#include <QString>

#include "login/SkinConfig.h"
#include "util/ReadError.h"

class AppDatas;

// Reads config.xml. Image paths are joined to base (the launcher's folder with a trailing
// separator) and expanded through store. A missing file or empty path gives the default
// record; any other failure gives the error on path (the launcher ends with its box).
ReadOutcome<SkinConfig> ReadSkinConfig(const QString& base, const QString& path, AppDatas& store);
