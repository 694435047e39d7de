#pragma once

#include "reports/engine/reportcontrol.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace cylidex {

// One control as it stands on one page: position in points from the page's
// top-left corner, and for text the words printed there. A text that is wider
// than its control stands as one item per line, numbered from 0, one under
// the other.
struct PlacedItem
{
    ReportControl::Kind kind = ReportControl::Kind::Label;
    QString band;
    QString control;
    QRectF rect;    // the control's box as placed (for a text, grown to hold all its lines)
    QString text;   // this line as printed; the lines of a text joined give it back whole
    QPointF origin; // where this line's baseline starts
    int line = 0;   // the line of the text, from 0
    QFont font;
    QString imageSource;
    qreal lineWidth = 1;
    qint64 row = -1; // detail items: the row's place in the report, from 0
};

// Everything printed on one page; the preview, the PDF and the printer all
// paint from this.
struct PageLayout
{
    int index = -1;
    QSizeF pageSize;
    qint64 firstRow = 0;
    int rowCount = 0;
    QVector<PlacedItem> items;

    bool isValid() const { return index >= 0; }
    // The first item of that control (and row, for detail items), or nullptr.
    const PlacedItem *find(const QString &control, qint64 row = -1) const
    {
        for (const PlacedItem &i : items)
            if (i.control == control && i.row == row)
                return &i;
        return nullptr;
    }
    // The texts of a control down the page, one per row for detail text boxes,
    // each with its lines joined.
    QStringList texts(const QString &control) const
    {
        QStringList out;
        for (const PlacedItem &i : items)
            if (i.control == control) {
                if (i.line > 0 && !out.isEmpty())
                    out.last() += i.text;
                else
                    out << i.text;
            }
        return out;
    }
    // The whole text of a control (and row, for detail items), its lines joined.
    QString text(const QString &control, qint64 row = -1) const
    {
        QString out;
        for (const PlacedItem &i : items)
            if (i.control == control && i.row == row)
                out += i.text;
        return out;
    }
    // The lines of that text, in order.
    QVector<const PlacedItem *> lines(const QString &control, qint64 row = -1) const
    {
        QVector<const PlacedItem *> out;
        for (const PlacedItem &i : items)
            if (i.control == control && i.row == row)
                out << &i;
        return out;
    }
};

} // namespace cylidex
