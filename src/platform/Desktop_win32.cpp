#include "platform/Desktop.h"

namespace platform {

// Layered windows are blended per pixel by the system, with or without desktop composition.
bool DesktopBlendsAlpha(void*, int) { return true; }

} // namespace platform
