#pragma once
// A frameless dialog whose own background is one key colour that the screen never shows:
// every pixel of exactly that colour, its own or a child's, is invisible and lets clicks
// through to the window below. Only the children's other pixels appear. The login widget
// lies over the translucent frame this way.
//
// A child kept opaque shows and takes clicks over its whole rectangle; where it draws
// nothing of its own, the dialog shows the backdrop there (the picture of the window
// below, given by that window), so it looks the same as the key colour would.
//
// As a layer (BecomeLayer) it is no window of its own but a child lying over the whole of
// the window that holds it: the key colour is never painted, so that window's picture shows
// wherever the layer's children draw nothing, and clicks on key pixels reach that window.

#include <QList>
#include <QPointer>

#include "framework/ui/CDialogBase.h"
#include "util/ColorRef.h"

class CStandardDialog : public CDialogBase {
    Q_OBJECT
public:
    CStandardDialog(COLORREF colorKey, QWidget* parent);
    ~CStandardDialog() override;

    // Builds the window's content (OnInitDialog) once; show it afterwards.
    bool Create();

    // Makes it a layer of its parent window instead of a window of its own; before Create.
    void BecomeLayer();
    bool IsLayer() const { return m_bLayer; }

    COLORREF ColorKey() const { return m_colorKey; }

    // A child whose rectangle counts as drawn whatever its colours: a web page, whose
    // picture lives on the graphics card and cannot be read back for the key, or a
    // control that must take clicks where it has no picture.
    void KeepOpaque(QWidget* child);

    // The picture of the window that lies exactly below this one, in this window's
    // coordinates; painted under the children kept opaque.
    void SetBackdrop(const QImage& backdrop);

    // Recomputes which pixels show, from the window's own rendering. Runs by itself when
    // the window is shown and when a child appears, moves or changes its picture.
    void UpdateColorKeyMask();

protected:
    // Paints the background in the key colour (a layer: none). True: the framework sets the focus.
    virtual bool OnInitDialog();
    // Enter and Esc: the parent window is closed first (WM_CLOSE, handled at once), then
    // this dialog ends. A close of the window ends it through OnCancel too.
    virtual void OnOK();
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    // Enter and Esc anywhere in the dialog, before its controls see them.
    bool PreTranslateMessage(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A press on the dialog's own pixels (its children's that ignore it too) is the dialog's:
    // as a layer it would otherwise go on to the window below and drag it.
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScheduleMaskUpdate();
    void CloseParentFirst();

    QRegion OpaqueRegion() const;

    COLORREF m_colorKey;
    QImage m_backdrop;
    bool m_bCreated = false;
    bool m_bLayer = false;
    bool m_bMaskPending = false;
    QList<QPointer<QWidget>> m_opaqueChildren;
};
