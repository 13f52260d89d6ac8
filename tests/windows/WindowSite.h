#pragma once
// What an update window test needs around the window: the update site with a skin, and
// the host window that receives the exit requests.

#include <utility>
#include <vector>

#include "framework/ui/CDialogBase.h"
#include "login/SkinConfig.h"
#include "support/UpdateSite.h"

// Stands in for the host window: records every message it receives.
class RecordingHost : public CDialogBase {
public:
    std::vector<std::pair<UINT, WPARAM>> messages;
    std::vector<WPARAM> ExitRequests() const; // wParam of each 0x402, in order

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The update site with a skin like an operator's: the window's picture, two bars, a status line.
class WindowSite : public UpdateSite {
public:
    WindowSite();

    SkinConfig skin;
};
