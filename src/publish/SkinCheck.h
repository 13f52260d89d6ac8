#pragma once
// What of a skin would leave a player with a broken or an empty window: a picture that is
// missing or cannot be loaded, and whatever is beyond the launcher's skin limits (pictures
// over 8192 pixels a side, a page area outside the frame; login/SkinLimits).

#include <QList>
#include <QString>

#include "login/SkinConfig.h"

struct SkinProblem {
    QString file; // the picture, or the skin file for the page area
    QString reason;
};

QList<SkinProblem> CheckSkin(const SkinConfig& skin, const QString& skinPath);
