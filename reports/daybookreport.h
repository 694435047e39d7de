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

// The delivery lines of the day book followed by the stock register's lines
// of each day of the range, each day on a page of its own under a heading
// line; the lines carry their section's captions, which the page header
// shows. The register's lines are read by ranges of their row identity;
// lines written after the report was filled are left out. Keys: the
// deliveries' own, then stockKeys + 2 * the line's identity (+ 1 for the
// line, + 0 for its day's heading).
class DayBookStockRows : public RowSource
{
public:
    static constexpr qint64 stockKeys = qint64(1) << 61;

    // `figures`: the day book's figures of the range, for the difference of
    // the stock row from the register's last count that is not yet a line
    // of it (shown as the last line of a range that ends today or later).
    DayBookStockRows(std::shared_ptr<Connection> connection, const DayBookFigures &figures);

    QStringList columns() const override;
    void snapshot() override;
    QVector<qint64> keys(qint64 afterKey, int limit) override;
    QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) override;

private:
    QVector<QVariant> stockValues(const RegisterLineRead &line) const;

    std::shared_ptr<Connection> m_connection;
    DayBookRows m_deliveries;
    DayBookRegisterLines m_lines;
    DayBookFigures m_figures;
    // The lines not yet in the register, after its last one (identities
    // beyond the snapshot's last).
    QVector<RegisterLineRead> m_pending;
    bool m_snapshot = false;
};

// The layout of the printed day book: the title with the range, the
// figures' table, the stock register's table and the day's notes in the
// report header (from `figures`), the captions of the delivery lines in the
// page header, one line per delivery in the detail band; with
// `withStockLines` the register's lines follow (see DayBookStockRows).
ReportDefinition dayBookDefinition(const DayBookFigures &figures, bool withStockLines = false);

// Reads the figures and the deliveries of from..to on a connection of the
// report's own and opens the day book in its preview window. A failure of the
// data source goes to context.fatal and gives nullptr.
QWidget *showDayBookReport(QDate from, QDate to, FormContext &context, bool withStockLines = false);

} // namespace cylidex
