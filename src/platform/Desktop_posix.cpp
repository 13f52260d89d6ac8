/*
 * Finds out whether a compositing manager runs by asking the X server who owns the screen's
 * selection, \_NET_WM_CM_S0 for screen 0. Each of the two requests waits for its reply, and a
 * missing reply counts as no blending.
 */
#include "platform/Desktop.h"

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

namespace platform {

bool DesktopBlendsAlpha(void* xcbConnection, int screen)
{
    if (!xcbConnection)
        return true;
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 asks for the atom only if it already exists; a name no client has registered gives
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    // The caller owns xcb replies and must release them with free.
    std::free(atom);
    return owned;
}

} // namespace platform
