/*
 * The frame makes its companion widget, reaches the page through it, and turns each wish to leave,
 * whether key, message or window system close, into a request posted to its parent. It does not
 * close itself on such a request.
 */
#include "windows/FrameDlg.h"

#include <QCloseEvent>

#include "login/SkinLimits.h"
#include "windows/ExitKeys.h"
#include "windows/WidgetDlg.h"

FrameDlg::FrameDlg(const SkinConfig& skin, QWidget* parent)
    : CTranslucentDialog(skin.mainBackground, parent), m_skin(skin)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

FrameDlg::~FrameDlg() = default;

QSize FrameDlg::FallbackSize() const { return kDefaultFrameSize; }

CStandardDialog* FrameDlg::CreateStandardDialog() { return new WidgetDlg(m_skin, this); }

// The cast relies on the companion being the WidgetDlg that CreateStandardDialog made.
WidgetDlg* FrameDlg::GetWidget() const { return static_cast<WidgetDlg*>(Companion()); }

CHtmlContentDlg* FrameDlg::GetHtmlContent() const
{
    WidgetDlg* widget = GetWidget();
    return widget ? &widget->GetHtmlContent() : nullptr;
}

bool FrameDlg::PreTranslateMessage(QEvent* event) { return PreTranslateExitKey(event, *this); }

LRESULT FrameDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_EXIT_REQUEST) {
        PostExitRequestToParent(*this);
        return 0;
    }
    return CTranslucentDialog::WindowProc(message, wParam, lParam);
}

void FrameDlg::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous()) { // the window system's close: a request to leave
        event->ignore();
        PostExitRequestToParent(*this);
        return;
    }
    // A close made by the program is not spontaneous and goes through; once accepted,
    // WA_DeleteOnClose frees the frame.
    CTranslucentDialog::closeEvent(event);
}
