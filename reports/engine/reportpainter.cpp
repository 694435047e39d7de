#include "reports/engine/reportpainter.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

namespace cylidex {

const QImage &ReportPainter::image(const QString &source)
{
    auto it = m_images.find(source);
    if (it == m_images.end())
        it = m_images.insert(source, QImage(source));
    return it.value();
}

// Plain text (see TextMeasure) joins the batch of its font; false for text
// that needs Qt's layout. Plain texts of one font go to the device as one
// glyph run a page, which spares a PDF writer its work per text. Underlined
// and struck-out fonts are left to drawText: a glyph run's decoration lands
// in the wrong place on a scaled raster painter.
bool ReportPainter::addPlainText(QPainter &painter, const PlacedItem &item)
{
    if (item.font.underline() || item.font.overline() || item.font.strikeOut())
        return false;
    TextMeasure::Glyphs glyphs;
    TextMeasure::Advances advances;
    if (!m_measure.plainGlyphs(item.font, item.text, glyphs, advances))
        return false;
    if (!m_batch.glyphs.isEmpty() && !(m_batch.font == item.font))
        flush(painter);
    m_batch.font = item.font;
    qreal x = item.origin.x();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        m_batch.glyphs << glyphs[i];
        m_batch.positions << QPointF(x, item.origin.y());
        x += advances[i].x();
    }
    return true;
}

void ReportPainter::flush(QPainter &painter)
{
    if (m_batch.glyphs.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(m_measure.rawFont(m_batch.font));
    run.setGlyphIndexes(m_batch.glyphs);
    run.setPositions(m_batch.positions);
    painter.setPen(Qt::black);
    painter.drawGlyphRun(QPointF(0, 0), run);
    m_batch.glyphs.clear();
    m_batch.positions.clear();
}

void ReportPainter::paint(QPainter &painter, const PageLayout &page, qreal unitsPerPoint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.scale(unitsPerPoint, unitsPerPoint);
    // The painter works in points; a font's point size is resolved by the
    // device's resolution, so it is given in the device's terms to come out at
    // its size in points.
    const qreal dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    const qreal fontScale = 72.0 / (dpi > 0 ? dpi : 72);
    const QFont *lastFont = nullptr;
    for (const PlacedItem &item : page.items) {
        switch (item.kind) {
        case ReportControl::Kind::Label:
        case ReportControl::Kind::TextBox: {
            if (item.text.isEmpty())
                break;
            if (addPlainText(painter, item))
                break;
            flush(painter);
            if (!lastFont || !(*lastFont == item.font)) {
                QFont f = item.font;
                f.setPointSizeF(item.font.pointSizeF() * fontScale);
                painter.setFont(f);
                painter.setPen(Qt::black);
                lastFont = &item.font;
            }
            painter.drawText(item.origin, item.text);
            break;
        }
        case ReportControl::Kind::Line: {
            flush(painter);
            painter.setPen(QPen(Qt::black, item.lineWidth, Qt::SolidLine, Qt::FlatCap));
            const qreal y = item.rect.top() + item.lineWidth / 2;
            painter.drawLine(QPointF(item.rect.left(), y), QPointF(item.rect.right(), y));
            lastFont = nullptr;
            break;
        }
        case ReportControl::Kind::Image: {
            flush(painter);
            const QImage &img = image(item.imageSource);
            if (img.isNull())
                break;
            // Scaled to fit its box, keeping its proportions, at the box's top-left.
            QSizeF size = QSizeF(img.size()).scaled(item.rect.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(item.rect.topLeft(), size), img);
            break;
        }
        }
    }
    flush(painter);
    painter.restore();
}

} // namespace cylidex
