#pragma once
// The lower window of the login: the skin's picture with its alpha channel, centred on
// the screen, dragged by any visible pixel. Creating it creates the widget with the
// buttons and the page above it. Esc and Alt+F4, its own or forwarded by the widget, reach
// its parent (the host) as one exit request.
//
// Closed by a WM_CLOSE to the widget and then to the frame; the frame then deletes itself,
// the widget and the page with it, so its owner forgets it after posting.

#include "controls/CTranslucentDialog.h"
#include "login/SkinConfig.h"

class CHtmlContentDlg;
class WidgetDlg;

class FrameDlg : public CTranslucentDialog {
    Q_OBJECT
public:
    FrameDlg(const SkinConfig& skin, QWidget* parent);
    ~FrameDlg() override;

    WidgetDlg* GetWidget() const;
    CHtmlContentDlg* GetHtmlContent() const;

    bool PreTranslateMessage(QEvent* event) override;

protected:
    CStandardDialog* CreateStandardDialog() override;
    void OnInitChildren() override {}
    QSize FallbackSize() const override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SkinConfig m_skin;
};
