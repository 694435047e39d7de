/*
 * Shares a list's spare width among its growing columns, once at construction and again at each
 * resize of the viewport. The constructor first raises every width to its caption's size hint, so
 * later sums and shares start from those raised widths. The view is the parent and deletes this
 * object.
 */
#include "shell/sparewidth.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace cylidex {

SpareWidth::SpareWidth(QTreeView *view, QVector<int> widths, QVector<int> growing)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_widths(std::move(widths)), m_growing(std::move(growing))
{
    QHeaderView *header = view->header();
    // Otherwise the header would stretch the last column itself and override the widths set here.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < m_widths.size(); ++c)
        m_widths[c] = std::max(m_widths[c], header->sectionSizeHint(c));
    m_viewport->installEventFilter(this);
    spread();
}

int SpareWidth::designedWidth() const
{
    int sum = 0;
    for (int w : m_widths)
        sum += w;
    return sum;
}

bool SpareWidth::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport is known from the start: the list may be going away when
    // its viewport's last events arrive.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        spread();
    return QObject::eventFilter(watched, event);
}

void SpareWidth::spread()
{
    // Never negative: in a narrow list the columns keep their designed widths.
    const int spare = std::max(0, m_viewport->width() - designedWidth());
    int growingSum = 0;
    for (int c : m_growing)
        growingSum += m_widths.value(c);
    // Widths 100, 100, 100, all growing, in a viewport of 400 leave 100 spare: shares 33, 33, then
    // 100 - 66 = 34. The growing columns must be listed in ascending order, since the remainder is
    // right only once the others have had their share.
    int given = 0;
    for (int c = 0; c < m_widths.size(); ++c) {
        int w = m_widths[c];
        if (growingSum > 0 && m_growing.contains(c)) {
            // The last growing column takes what rounding left over.
            const int share = c == m_growing.last() ? spare - given : spare * m_widths[c] / growingSum;
            given += share;
            w += share;
        }
        m_view->setColumnWidth(c, w);
    }
}

} // namespace cylidex
