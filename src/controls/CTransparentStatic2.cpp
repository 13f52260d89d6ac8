#include "controls/CTransparentStatic2.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

namespace {

// The face the skins are drawn for, then Chinese sans-serif faces found on other systems.
const QStringList& LabelFaces()
{
    static const QStringList faces{QStringLiteral("微软雅黑"),
                                   QStringLiteral("Microsoft YaHei"),
                                   QStringLiteral("Noto Sans CJK SC"),
                                   QStringLiteral("Source Han Sans SC"),
                                   QStringLiteral("WenQuanYi Micro Hei"),
                                   QStringLiteral("Droid Sans Fallback")};
    return faces;
}

} // namespace

CTransparentStatic2::CTransparentStatic2(const QString& text, QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), m_text(text), m_alignment(alignment)
{
}

CTransparentStatic2::~CTransparentStatic2() = default;

void CTransparentStatic2::SetFontSize(int height)
{
    QFont font;
    font.setFamilies(LabelFaces());
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // A cell height: the character height is what is left after the face's leading.
        font.setPixelSize(height);
        const int cell = QFontMetrics(font).height();
        if (cell > height)
            font.setPixelSize(std::max(1, height * height / cell));
    }
    m_font = font;
    repaint();
}

void CTransparentStatic2::SetLabelColor(COLORREF color)
{
    m_color = color;
    repaint();
}

void CTransparentStatic2::SetWindowText(const QString& text)
{
    m_text = text;
    repaint();
}

void CTransparentStatic2::PrepareTexts(const QStringList& texts) const
{
    QImage scratch(size().boundedTo(QSize(600, 100)).expandedTo(QSize(1, 1)),
                   QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    if (m_font)
        painter.setFont(*m_font);
    for (const QString& text : texts)
        painter.drawText(scratch.rect(), static_cast<int>(m_alignment | Qt::AlignTop | Qt::TextWordWrap),
                         text);
}

void CTransparentStatic2::TakeSnapshot()
{
    // Only the parent's own picture: its children, this label among them, are left out.
    m_background = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_background.fill(Qt::transparent);
    if (QWidget* parent = parentWidget())
        parent->render(&m_background, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    m_bHasSnapshot = true;
    // From now on the label paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A label placed anew lies over another part of the parent's picture.
void CTransparentStatic2::moveEvent(QMoveEvent*) { m_bHasSnapshot = false; }

void CTransparentStatic2::resizeEvent(QResizeEvent*) { m_bHasSnapshot = false; }

void CTransparentStatic2::paintEvent(QPaintEvent*)
{
    if (!m_bHasSnapshot)
        TakeSnapshot();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_font)
        painter.setFont(*m_font);
    painter.setPen(QColor(GetRValue(m_color), GetGValue(m_color), GetBValue(m_color)));
    painter.drawText(rect(), static_cast<int>(m_alignment | Qt::AlignTop | Qt::TextWordWrap), m_text);
}
