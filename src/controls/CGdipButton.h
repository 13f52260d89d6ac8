#pragma once
// A push button that is one picture from a file, scaled to the button and composed over
// what its parent shows behind it, so the picture's transparent parts show the parent
// (over a colour-keyed dialog: the key colour, which the screen leaves out). The pictures
// are composed once, at the first paint, for the size the button has then: normal,
// pressed (shifted one pixel), hovered (brightened) and disabled (grey). Clicks reach the
// parent window as WM_COMMAND with the button's control number; a double click is a
// second click. The pointer over it is a hand.

#include <memory>

#include <QAbstractButton>
#include <QImage>

#include "controls/CGdiPlusBitmap.h"

class CGdipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CGdipButton(QWidget* parent = nullptr);
    ~CGdipButton() override;

    // Reads the picture. True when it loaded; a button without one still works and shows
    // its parent's background.
    bool LoadStdImage(const QString& path);

    void SetDlgCtrlID(int id) { m_nCtrlID = id; }
    int GetDlgCtrlID() const { return m_nCtrlID; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override;

private:
    void PrepareRenderings();
    const QImage& CurrentRendering() const;
    void SendCommand();

    int m_nCtrlID = 0;
    bool m_bHaveBitmaps = false;
    bool m_bHovering = false;
    std::unique_ptr<CGdiPlusBitmapResource> m_pStdImage;
    QImage m_dcBk;   // the parent's pixels behind the button
    QImage m_dcStd;  // normal
    QImage m_dcStdP; // pressed: shifted right and down by one pixel
    QImage m_dcStdH; // hovered: brightened
    QImage m_dcGS;   // disabled: grey
};
