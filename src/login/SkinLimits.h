#pragma once
// What a skin may ask of the windows and still be shown: pictures no larger than 8192
// pixels a side (larger ones exceed what the window system accepts in one request), and
// the login page inside the login frame (a page larger than any window crashes the
// browser). A skin beyond these is unusable, as a config.xml that cannot be read is.

#include <functional>

#include <QSize>
#include <QString>
#include <QStringList>

#include "login/SkinConfig.h"

inline constexpr int kMaxSkinPictureSide = 8192;

// The login frame's size when its picture cannot be shown: the frame window's 315 x 209
// dialog units of its dialog font, drawn plainly so the window can be seen and closed.
inline constexpr QSize kDefaultFrameSize(472, 339);

// Gives a picture file's size in pixels without decoding it, or an invalid size when the
// file is missing or not a picture that can be read.
using PictureSizeReader = std::function<QSize(const QString& path)>;

// Everything in skin beyond the limits, one line each naming the picture or the page and
// the reason; empty when the skin can be shown. Pictures that cannot be read are not
// counted here (the windows show without them); the page is then measured against the
// largest frame a picture could give.
QStringList SkinProblems(const SkinConfig& skin, const PictureSizeReader& pictureSize);
