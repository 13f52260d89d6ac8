#pragma once
// A text label without a background of its own: the letters are drawn over the parent's
// picture, so the window's background shows around them. The picture under the label is
// taken from the parent once, at the first paint, and painted back before every new text,
// so a shorter text leaves nothing of a longer one behind.

#include <optional>

#include <QFont>
#include <QImage>
#include <QWidget>

#include "util/ColorRef.h"

class CTransparentStatic2 : public QWidget {
    Q_OBJECT
public:
    // alignment: Qt::AlignLeft or Qt::AlignRight; long texts wrap at word breaks.
    explicit CTransparentStatic2(const QString& text, QWidget* parent = nullptr,
                                 Qt::Alignment alignment = Qt::AlignLeft);
    ~CTransparentStatic2() override;

    // The face "微软雅黑" (or a Chinese sans-serif face the machine has), normal weight;
    // a positive height is the cell height, a negative one the character height, in
    // pixels; 0 keeps the default size. Repaints at once.
    void SetFontSize(int height);

    // Red in the low byte; black until set. Repaints at once.
    void SetLabelColor(COLORREF color);

    // Lays the texts out once in the label's font (after SetFontSize), so that showing one
    // of them later does not first load the face and its glyphs.
    void PrepareTexts(const QStringList& texts) const;

    // Replaces the text and repaints at once.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TakeSnapshot();

    QString m_text;
    Qt::Alignment m_alignment;
    std::optional<QFont> m_font;
    COLORREF m_color = 0;
    QImage m_background; // the parent's picture under the label
    bool m_bHasSnapshot = false;
};
