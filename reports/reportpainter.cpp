#include "reports/reportpainter.h"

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
    QString lastFontKey;
    for (const PlacedItem &item : page.items) {
        switch (item.kind) {
        case ReportControl::Kind::Label:
        case ReportControl::Kind::TextBox: {
            if (item.text.isEmpty())
                break;
            const QString key = item.font.key();
            if (key != lastFontKey) {
                QFont f = item.font;
                f.setPointSizeF(item.font.pointSizeF() * fontScale);
                painter.setFont(f);
                painter.setPen(Qt::black);
                lastFontKey = key;
            }
            painter.drawText(item.origin, item.text);
            break;
        }
        case ReportControl::Kind::Line: {
            painter.setPen(QPen(Qt::black, item.lineWidth, Qt::SolidLine, Qt::FlatCap));
            const qreal y = item.rect.top() + item.lineWidth / 2;
            painter.drawLine(QPointF(item.rect.left(), y), QPointF(item.rect.right(), y));
            lastFontKey.clear();
            break;
        }
        case ReportControl::Kind::Image: {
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
    painter.restore();
}

} // namespace cylidex
