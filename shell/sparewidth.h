#pragma once

#include <QObject>
#include <QVector>

class QTreeView;
class QWidget;

namespace cylidex {

// Keeps a list's columns at their designed widths, each at least as wide as
// its caption, and gives whatever width the list has beyond them to the
// columns named as growing (in proportion to their designed widths). A list
// narrower than its columns scrolls sideways.
class SpareWidth : public QObject
{
public:
    SpareWidth(QTreeView *view, QVector<int> widths, QVector<int> growing);

    // The columns' widths together, as designed.
    int designedWidth() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void spread();

    QTreeView *m_view;
    QWidget *m_viewport;
    QVector<int> m_widths;
    QVector<int> m_growing;
};

} // namespace cylidex
