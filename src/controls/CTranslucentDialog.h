#pragma once
// A frameless window that is one picture with its alpha channel: soft edges and shadows
// over whatever lies below. It has no controls of its own; a companion colour-keyed
// dialog (CreateStandardDialog) lies exactly over it and carries them. The picture is
// centred on the work area when the window is created; pressing the left button on any
// visible pixel drags the window, and the companion keeps its position and size.
//
// Where the window system composes a window's children with its alpha (Linux: X11 and
// Wayland), the companion is a layer inside this one window rather than a second window
// over it: nothing to keep in place, no shadow of one window over the other, one entry in
// the taskbar. Elsewhere (Windows' layered windows) it is a window of its own.

#include <memory>

#include <QImage>
#include <QString>

#include "controls/CGdiPlusBitmap.h"
#include "framework/ui/CDialogBase.h"
#include "framework/ui/WindowPlacement.h"

class CStandardDialog;

// Asked to compose and show the picture again.
class IRenderListener {
public:
    virtual ~IRenderListener() = default;
    virtual void OnRenderRequest() = 0;
};

class CTranslucentDialog : public CDialogBase, public IRenderListener {
    Q_OBJECT
public:
    CTranslucentDialog(const QString& imagePath, QWidget* parent);
    ~CTranslucentDialog() override;

    // Places and sizes the window, creates and shows the companion, composes the picture
    // (OnInitDialog) and shows the window. Once; later calls do nothing.
    bool Create();

    // Composes the picture and puts it on the window.
    void UpdateView();
    void OnRenderRequest() override;

    CStandardDialog* Companion() const { return m_pStandardDlg.get(); }

    // Whether companions are layers of this window (see above).
    static bool CompanionIsLayer();

protected:
    // A new companion, not yet created, or none; the dialog owns it.
    virtual CStandardDialog* CreateStandardDialog() { return nullptr; }
    // Called once before the first UpdateView.
    virtual void OnInitChildren() {}
    // The window's size when its picture cannot be shown; the window is then drawn
    // plainly at that size. Empty (the default): the window then shows nothing.
    virtual QSize FallbackSize() const { return QSize(); }
    virtual bool OnInitDialog();

    // Esc never closes the window.
    bool PreTranslateMessage(QEvent* event) override;

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCreate();
    void AlignCompanion();
    QSize ShownSize() const;

    CGdiPlusBitmap m_background;
    QImage m_view; // the composed picture as shown
    bool m_bCreated = false;
    std::unique_ptr<CStandardDialog> m_pStandardDlg;
    WindowDrag m_drag;
};
