#pragma once

#include "reports/engine/reportdefinition.h"
#include "reports/engine/rowsource.h"
#include "shell/formhost.h"
#include "store/connection.h"
#include "store/editlogreads.h"

#include <QMap>
#include <QWidget>
#include <memory>
#include <optional>

namespace cylidex {

// The lines of the printed Edit Log, newest first, one per column changed
// (When, Counter, Action, Table, Number, Column, Before, After). A line's key
// is its place, from 0; the log is read in ranges after a line's key, and the
// source keeps where some lines start so that any page is found again from
// the nearest of them. Lines written after the report was filled are left out.
class EditLogRows : public RowSource
{
public:
    EditLogRows(std::shared_ptr<Connection> connection, EditLogFilter filter);

    QStringList columns() const override;
    void snapshot() override;
    QVector<qint64> keys(qint64 afterKey, int limit) override;
    QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) override;

    static constexpr int markEvery = 256;

private:
    struct Cursor
    {
        qint64 position = 0;              // the place of the next line's first row
        std::optional<EditLogKey> after;  // the last log line taken
        bool done = false;
    };
    // Rows from the cursor (at a log line's first row) on, while their place
    // is below `until`, at most `limit` of them (none made without `out`).
    void generate(Cursor &c, qint64 from, qint64 until, int limit, QVector<ReportRow> *out);

    std::shared_ptr<Connection> m_connection;
    EditLogFilter m_filter;
    qint64 m_lastRow = 0;
    bool m_snapshot = false;
    QMap<qint64, Cursor> m_marks;
};

// The layout of the printed Edit Log for a filter.
ReportDefinition editLogDefinition(const EditLogFilter &filter);

// Opens the Edit Log's preview window over the log as it is now. A failure of
// the data source goes to context.fatal and gives nullptr.
QWidget *showEditLogReport(const EditLogFilter &filter, FormContext &context);

} // namespace cylidex
