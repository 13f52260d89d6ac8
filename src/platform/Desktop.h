#pragma once
// Facts about the desktop the windows are shown on.

namespace platform {

// Whether the desktop blends a window's partly transparent pixels with what lies below.
// On X11 that is so while a compositing manager runs (it owns _NET_WM_CM_S<screen>);
// xcbConnection is Qt's connection to the X server, or null where the program does not
// run on X11 (Wayland compositors and Windows' layered windows always blend).
bool DesktopBlendsAlpha(void* xcbConnection, int screen);

} // namespace platform
