#pragma once

#include "agency/daybookfigures.h"
#include "reports/engine/reportdefinition.h"
#include "reports/engine/rowsource.h"
#include "store/connection.h"
#include "store/daybookreads.h"

#include <QDate>
#include <QWidget>
#include <memory>
#include <optional>

namespace cylidex {

struct FormContext;

// The deliveries of a range of days (both included) in natural order, with
// the name and type of each one's consumer (its first consumer row). Read by
// ranges of the row identity like the list reports' commands, so that a page
// costs about the same whatever the range.
class DayBookRows : public RowSource
{
public:
    // `inRange`: how many deliveries the range holds, when the caller knows
    // (the figures count them); otherwise the snapshot counts them.
    DayBookRows(std::shared_ptr<Connection> connection, QDate from, QDate to, std::optional<qint64> inRange = std::nullopt);

    QStringList columns() const override;
    void snapshot() override;
    QVector<qint64> keys(qint64 afterKey, int limit) override;
    QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) override;

private:
    std::shared_ptr<Connection> m_connection;
    DayBookDeliveries m_deliveries;
    bool m_snapshot = false;
    std::optional<qint64> m_inRange;
};

// The layout of the printed day book: the title with the range and the
// figures' table in the report header (from `figures`), the captions of the
// delivery lines in the page header, one line per delivery in the detail band.
ReportDefinition dayBookDefinition(const DayBookFigures &figures);

// Reads the figures and the deliveries of from..to on a connection of the
// report's own and opens the day book in its preview window. A failure of the
// data source goes to context.fatal and gives nullptr.
QWidget *showDayBookReport(QDate from, QDate to, FormContext &context, bool withStockLines = false);

} // namespace cylidex
