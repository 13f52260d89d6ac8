#pragma once
// What of a skin would leave a player with a broken or an empty window: a picture that is
// missing, cannot be loaded or is larger than the launcher draws (8192 pixels a side), and
// a page area that does not lie inside the frame picture.

#include <QList>
#include <QString>

#include "login/SkinConfig.h"

struct SkinProblem {
    QString file; // the picture, or the skin file for the geometry
    QString reason;
};

constexpr int kMaxPictureSide = 8192;

QList<SkinProblem> CheckSkin(const SkinConfig& skin, const QString& skinPath);
