/*
 * Paints a grey MDI background with one picture over it.
 */
#include "app/mdiarea.h"

#include <QPainter>

namespace cylidex {

MdiArea::MdiArea(QWidget *parent)
    : QMdiArea(parent), m_picture(QStringLiteral(":/assets/background.png"))
{
    setBackground(QColor(224, 224, 224));
}

void MdiArea::paintEvent(QPaintEvent *event)
{
    // The background goes first, or it would cover the picture.
    QMdiArea::paintEvent(event);
    QPainter p(viewport());
    if (!m_picture.isNull())
        p.drawPixmap(0, 0, m_picture);
}

} // namespace cylidex
