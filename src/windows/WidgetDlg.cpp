#include "windows/WidgetDlg.h"

#include <QCloseEvent>

#include "app/Trace.h"
#include "windows/ExitKeys.h"
#include "windows/LoginPageNote.h"

namespace {

QRect Place(const SkinButton& b) { return QRect(b.x, b.y, b.width, b.height); }

} // namespace

WidgetDlg::WidgetDlg(const SkinConfig& skin, QWidget* parent)
    : CStandardDialog(skin.colorRef, parent), m_skin(skin)
{
    for (std::size_t slot = 0; slot < m_buttons.size(); ++slot) {
        m_buttons[slot].setParent(this);
        m_buttons[slot].SetDlgCtrlID(kControlIds[slot]);
    }
}

WidgetDlg::~WidgetDlg() = default;

bool WidgetDlg::OnInitDialog()
{
    CStandardDialog::OnInitDialog();
    TraceText(QStringLiteral("创建网页窗口"));
    m_htmlContent.Create(this);
    m_htmlContent.show();
    m_htmlContent.setGeometry(m_skin.html.x, m_skin.html.y, m_skin.html.width, m_skin.html.height);
    KeepOpaque(&m_htmlContent);
    KeepOpaque(new LoginPageNote(m_htmlContent, this)); // in the page's place while it cannot load

    TraceText(QStringLiteral("设置最小化按钮和关闭按钮"));
    for (std::size_t slot = 0; slot < m_buttons.size(); ++slot) {
        // A button without its picture still takes clicks, over the frame's picture.
        if (!m_buttons[slot].LoadStdImage(m_skin.buttons[slot].file))
            KeepOpaque(&m_buttons[slot]);
        m_buttons[slot].setGeometry(Place(m_skin.buttons[slot]));
    }
    return true;
}

LRESULT WidgetDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        for (std::size_t slot = 0; slot < kControlIds.size(); ++slot) {
            if (wParam == static_cast<WPARAM>(kControlIds[slot])) {
                if (m_commandCallback)
                    m_commandCallback(static_cast<WIDGETTYPE>(slot));
                break;
            }
        }
        return 0;
    case WM_EXIT_REQUEST:
        PostExitRequestToParent(*this);
        return 0;
    default:
        return CStandardDialog::WindowProc(message, wParam, lParam);
    }
}

bool WidgetDlg::PreTranslateMessage(QEvent* event) { return PreTranslateExitKey(event, *this); }

void WidgetDlg::closeEvent(QCloseEvent* event)
{
    // A close asked for by the window system (its close key or menu) is a request to
    // leave, which the host decides on.
    if (event->spontaneous()) {
        event->ignore();
        PostExitRequestToParent(*this);
        return;
    }
    CStandardDialog::closeEvent(event);
}
