#include "controls/GdipProgressBar.h"

#include <algorithm>

#include <QPainter>

GdipProgressBar::GdipProgressBar(QWidget* parent) : QWidget(parent) {}

GdipProgressBar::~GdipProgressBar() = default;

void GdipProgressBar::SetRange(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = std::clamp(m_nPos, std::min(lower, upper), std::max(lower, upper));
}

void GdipProgressBar::GetRange(int& lower, int& upper) const
{
    lower = m_nLower;
    upper = m_nUpper;
}

void GdipProgressBar::LoadImages(const QString& bgFile, const QString& fgFile)
{
    m_background.Load(bgFile);
    m_foreground.Load(fgFile);
}

void GdipProgressBar::SetPosition(int position)
{
    // Like the platform's bar, a position outside the range is moved to its nearer end.
    const int clamped = std::clamp(position, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    // A download moves the bar on every chunk, mostly without changing the percent: the
    // same picture is not painted again.
    if (clamped == m_nPos && m_bPainted)
        return;
    m_nPos = clamped;
    repaint();
}

void GdipProgressBar::Redraw() { update(); }

void GdipProgressBar::paintEvent(QPaintEvent*)
{
    m_bPainted = true;
    QPainter painter(this);
    DrawBackground(painter);
    DrawForeground(painter);
}

void GdipProgressBar::DrawBackground(QPainter& painter) const
{
    const QRect client = rect();
    const long long width = client.width();
    // The part not done starts where the position stands within the range; with a range
    // of no width the whole bar counts as not done.
    int x = client.left();
    if (m_nUpper != m_nLower)
        x = client.left() + static_cast<int>((static_cast<long long>(m_nPos - m_nLower) * width) /
                                             (static_cast<long long>(m_nUpper) - m_nLower));
    m_background.Draw(painter, QRect(QPoint(x, client.top()), client.bottomRight()));
}

void GdipProgressBar::DrawForeground(QPainter& painter) const
{
    // The done part assumes the range 0..100. Drawing the picture ten times over itself
    // deepens its partial transparency; an opaque picture looks as after one draw.
    const float scale = static_cast<float>(rect().width()) / 100.0f;
    const int width = static_cast<int>(static_cast<float>(m_nPos) * scale);
    const QRect done(0, 0, width, rect().height());
    for (int i = 0; i < 10; ++i)
        m_foreground.Draw(painter, done);
}
