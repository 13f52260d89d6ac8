#pragma once
// A progress bar painted entirely from two pictures: the background picture squeezed into
// the part not yet done, the foreground picture drawn over the part done. A missing
// picture draws nothing of its part; what lies behind the bar then shows through.

#include <QWidget>

#include "controls/CGdiPlusBitmap.h"

class GdipProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit GdipProgressBar(QWidget* parent = nullptr);
    ~GdipProgressBar() override;

    // The range (0..100 until set) and the position, which stays inside the range.
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int GetPos() const { return m_nPos; }

    // Reads both pictures; either may fail to load.
    void LoadImages(const QString& bgFile, const QString& fgFile);

    // Sets the position and repaints the bar at once (when that changes its picture).
    void SetPosition(int position);

    // Asks for a repaint with the next paint cycle.
    void Redraw();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawBackground(QPainter& painter) const;
    void DrawForeground(QPainter& painter) const;

    CGdiPlusBitmap m_background;
    CGdiPlusBitmap m_foreground;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    bool m_bPainted = false; // the bar has been painted at least once
};
