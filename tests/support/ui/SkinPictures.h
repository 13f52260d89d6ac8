#pragma once
// Pictures and skins for the window tests, made at test time.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include "login/SkinConfig.h"

class IsolatedEnv;

// colour, with alpha rising from 0 at the border to 255 at edge pixels inside.
QImage SoftEdgedPicture(QSize size, QColor colour, int edge);
// Opaque colour but for a fully transparent corner x corner square at the top left.
QImage PictureWithClearCorner(QSize size, QColor colour, int corner);
// Saves picture as PNG under the environment's folder; returns its path.
QString SavePicture(const IsolatedEnv& env, const QString& relative, const QImage& picture);

// A login skin: a 400 x 300 soft-edged picture, six buttons with clear corners, the page
// at (30, 50, 340 x 180) loading url; key colour magenta. Buttons' pictures are half the
// buttons' size, so they are scaled.
namespace login_skin {
inline const QColor kFrame(40, 90, 160);
inline const QColor kKey(255, 0, 255);
inline const QColor kButtons[6] = {QColor(230, 200, 40), QColor(200, 40, 40),  QColor(40, 180, 60),
                                   QColor(240, 140, 20), QColor(120, 60, 200), QColor(20, 160, 170)};
} // namespace login_skin
SkinConfig MakeLoginSkin(const IsolatedEnv& env, const QString& url);
