#pragma once
// The skin record read from config.xml: images, positions, colours and addresses of the
// login and update windows. Positions are pixels in the client area of the window that
// holds the control. A record no file has filled holds empty texts and zeros.

#include <array>

#include <QString>

#include "util/ColorRef.h"

struct SkinRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SkinButton {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QString file; // resolved image path
    QString url;  // as written; always empty for Min and Close
};

struct SkinProgressBar {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QString bgFile; // resolved path of the empty bar
    QString fgFile; // resolved path of the filled bar
};

struct SkinTips {
    int x = 0;
    int y = 0;
    COLORREF color = 0; // required in the file; no window draws with it
    int fontSize = 0;
    QString text; // with its last path variable expanded
};

struct SkinConfig {
    QString icon;
    QString notifyIcon;
    COLORREF colorRef = 0; // login widget background and colour key
    QString mainBackground;
    std::array<SkinButton, 6> buttons; // Min, Close, Home, Purchase, Forum, Service
    SkinRect html;
    QString htmlUrl;
    QString updateBackground;
    SkinProgressBar clientBar;
    SkinProgressBar resourcesBar;
    SkinTips tips;
};
