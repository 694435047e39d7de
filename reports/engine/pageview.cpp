/*
 * Paints one page image with a drop shadow on grey and signals the first time it has done so.
 */
#include "reports/engine/pageview.h"

#include <QPainter>

namespace cylidex {

namespace {
constexpr int border = 12;
}

PageView::PageView(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
}

void PageView::setImage(const QImage &image)
{
    m_image = image;
    // An image 1200 pixels wide at device pixel ratio 2 is 600 logical units wide, so the minimum
    // width becomes 624 with both borders.
    const QSize logical = (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
    setMinimumSize(logical + QSize(2 * border, 2 * border));
    updateGeometry();
    update();
}

QSize PageView::sizeHint() const
{
    return minimumSize();
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    if (m_image.isNull())
        return;
    const QSizeF logical = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    const QPointF topLeft(std::max<qreal>(border, (width() - logical.width()) / 2), border);
    p.fillRect(QRectF(topLeft + QPointF(3, 3), logical), QColor(0x50, 0x50, 0x50));
    p.drawImage(QRectF(topLeft, logical), m_image);
    if (!m_painted) {
        // Set before the signal, so a repaint caused by a slot can't emit it again.
        m_painted = true;
        Q_EMIT firstPainted();
    }
}

} // namespace cylidex
