#include "app/AppDatas.h"

// Path variables are expanded here (kept apart from the store's other concerns).

QString AppDatas::ExpandPath(const QString& path)
{
    return path;
}

QString AppDatas::GetInstallPartition()
{
    return QString();
}
