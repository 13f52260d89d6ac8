#pragma once
// The upper window of the login: colour-keyed, so only its six image buttons and the
// operator's page show over the frame's picture, each where the skin places it. A click
// on a button becomes one command for the host; Esc and Alt+F4 become one exit request
// sent up to the frame.

#include <array>
#include <functional>

#include "controls/CGdipButton.h"
#include "controls/CStandardDialog.h"
#include "login/SkinConfig.h"
#include "windows/CHtmlContentDlg.h"

class WidgetDlg : public CStandardDialog {
    Q_OBJECT
public:
    // The buttons' slots, in the skin's order.
    enum WIDGETTYPE {
        WIDGET_MIN = 0,
        WIDGET_CLOSE = 1,
        WIDGET_HOME = 2,
        WIDGET_PURCHASE = 3,
        WIDGET_FORUM = 4,
        WIDGET_SERVICE = 5,
    };
    using CommandCallback = std::function<void(WIDGETTYPE type)>;

    // The control number of each slot's button.
    static constexpr std::array<int, 6> kControlIds{105, 104, 106, 107, 108, 109};

    WidgetDlg(const SkinConfig& skin, QWidget* parent);
    ~WidgetDlg() override;

    void SetCommandCallback(CommandCallback callback) { m_commandCallback = std::move(callback); }

    CHtmlContentDlg& GetHtmlContent() { return m_htmlContent; }
    CGdipButton& GetButton(WIDGETTYPE type) { return m_buttons[type]; }

    bool PreTranslateMessage(QEvent* event) override;

protected:
    // Creates the page at the skin's place and gives each button its picture and place.
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SkinConfig m_skin;
    CommandCallback m_commandCallback;
    std::array<CGdipButton, 6> m_buttons;
    CHtmlContentDlg m_htmlContent; // after the buttons: its window goes first
};
