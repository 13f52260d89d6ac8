#pragma once
// The screen as a player sees it, under an X server (tests/support/under-xvfb): pixels
// read back from the screen itself, the real pointer moved and pressed with xdotool, and
// waiting until the windows have settled.

#include <functional>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include "support/Wait.h"

// True when the windows are real X windows (the program runs under the X platform).
bool OnXServer();

// The screen's pixels in area (the whole screen when area is empty).
QImage GrabScreen(const QRect& area = QRect());
QRgb ScreenPixel(const QPoint& global);

// Processes events for ms milliseconds.
void Settle(int ms = 200);

// Runs xdotool with args and waits for it; false when it failed.
bool Xdotool(const QStringList& args);
bool PointerClick(const QPoint& global, int button = 1, int repeat = 1);
// Presses the left button at from, moves to to in steps, releases there.
bool PointerDrag(const QPoint& from, const QPoint& to);

// With LAUNCHER_SCREENSHOTS naming a folder, saves the screen there as name.png.
void SaveScreenshot(const QString& name);
