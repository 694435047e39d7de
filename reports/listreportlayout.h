#pragma once

#include "reports/engine/reportdefinition.h"

#include <QString>
#include <QVector>

namespace cylidex {

// The common shape of the list reports: a title in the report header, a row of
// column captions in the page header and one line of bound text boxes per row
// in the detail band; page footer and report footer empty.
struct ListColumn
{
    QString caption;
    qreal x;
    qreal width;
    // The text boxes under the caption: name and bound column, at the column's
    // left edge unless `offset` moves one right; `line` puts it on a line below.
    struct Box
    {
        QString name;
        QString field;
        qreal offset = 0;
        qreal width = 0; // 0: the column's width
        int line = 0;
    };
    QVector<Box> boxes;
};

// The page footer of the reports of the day (the day book, the run sheet):
// the time the report was printed on the left, "Page N of M" on the right.
void addPageFooter(ReportDefinition &report);

void layOutListReport(ReportDefinition &report, const QString &titleName, const QString &title, qreal titlePoints,
                      const QVector<ListColumn> &columns);

} // namespace cylidex
