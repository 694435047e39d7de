#pragma once

#include "reports/reportcontrol.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

namespace cylidex {

// One control as it stands on one page: position in points from the page's
// top-left corner, and for text the words printed there.
struct PlacedItem
{
    ReportControl::Kind kind = ReportControl::Kind::Label;
    QString band;
    QString control;
    QRectF rect;
    QString text;   // as printed: on one line, cut with an ellipsis where it does not fit
    QPointF origin; // where the text's baseline starts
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
    // The texts of a control down the page, one per row for detail text boxes.
    QStringList texts(const QString &control) const
    {
        QStringList out;
        for (const PlacedItem &i : items)
            if (i.control == control)
                out << i.text;
        return out;
    }
};

} // namespace cylidex
