#pragma once

#include "reports/engine/reportdefinition.h"
#include "reports/engine/rowsource.h"
#include "shell/formhost.h"
#include "store/connection.h"
#include "store/pendingbookings.h"

#include <QDate>
#include <QMap>
#include <QWidget>
#include <memory>
#include <optional>

namespace cylidex {

// The lines of the run sheet, for the report engine: for each pin code a
// heading line, one line per open booking (in the order of the Pending
// Deliveries list, each with its pin code; a booking whose consumer is
// deleted or missing is marked "Deleted" for its type) and a line with the
// group's bookings and cylinders; last a line with the grand total. Every
// line inside a group carries the group's heading "(continued)", which a
// page that opens inside the group prints under its captions. A
// line's key is its place, from 0. The bookings are read in ranges after a
// booking's key; the source keeps where some lines start (every few hundred
// lines, and where each read began) with the group's running count, so that
// any page is found again from the nearest of them and memory stays small.
// Bookings made after the report was filled are left out; a booking
// delivered or cancelled meanwhile no longer shows when its page is read again.
class RunSheetRows : public RowSource
{
public:
    // `pin` empty: every pin code.
    RunSheetRows(std::shared_ptr<Connection> connection, QString pin, QDate today = QDate::currentDate());

    QStringList columns() const override;
    void snapshot() override;
    QVector<qint64> keys(qint64 afterKey, int limit) override;
    QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) override;

    // How many places the source keeps (for the benchmark's look at memory).
    int marks() const { return int(m_marks.size()); }

    static constexpr int markEvery = 256;

private:
    struct Cursor
    {
        qint64 position = 0; // the place of the next line
        std::optional<PendingKey> after; // the last booking taken
        bool inGroup = false;
        bool groupNoPin = false;
        QString groupPin;
        qint64 groupBookings = 0, groupCylinders = 0;
        qint64 allBookings = 0, allCylinders = 0;
        bool totalled = false; // the grand total line is made
        bool done = false;
    };
    // Lines from the cursor on while their place is below `until`, at most
    // `limit` of them; `keep` false reads past them without making them.
    void generate(Cursor &c, qint64 until, int limit, QVector<ReportRow> *out);
    ReportRow line(qint64 position, const QVector<QVariant> &values) const;

    std::shared_ptr<Connection> m_connection;
    QString m_pin;
    QDate m_today;
    std::optional<qint64> m_lastRow;
    bool m_snapshot = false;
    QMap<qint64, Cursor> m_marks;
};

// The layout of the run sheet, titled for a pin code (every pin when empty).
ReportDefinition runsheetDefinition(const QString &pin, QDate today = QDate::currentDate());

// Opens the run sheet's preview window over the open bookings as they are
// now. A failure of the data source goes to context.fatal and gives nullptr.
QWidget *showRunSheet(const QString &pin, FormContext &context);

} // namespace cylidex
