#pragma once

#include "store/connection.h"
#include "store/schema.h"
#include "store/storeerror.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextStream>
#include <functional>

namespace cylidex {

struct CopiedTable
{
    QString name;
    qlonglong rows = 0;
    QByteArray checksum; // SHA-256 of the checksum text of every row in natural order, hex
};

struct CopyResult
{
    QList<CopiedTable> tables;
    qlonglong rows = 0;
    double seconds = 0;
};

// Called with the target's connection inside the copy's one transaction,
// after every table was written and checked and before the commit.
using BeforeCommit = std::function<void(Connection &target, const CopyResult &result)>;

struct CopyOptions
{
    int rowsPerBlock = 5000;
    BeforeCommit beforeCommit;
    // How messages name the two sides ("The data source "x" (source)" unless set).
    QString sourceLabel, targetLabel;
};

// Copies the six tables from `source` to `target`, the target's tables
// already created and every one of them empty (otherwise nothing is written
// and StoreError says which hold rows).
//
// Every column is copied, the ones a table holds beyond the program's
// included (the target must have them too, or nothing is written), with the
// hidden row identity (so that natural order and the numbering of later rows
// carry over) and the row version. The source is read in one read-only
// snapshot, so that a copy taken while counters work is consistent across
// tables. Rows travel in blocks that the databases pack and unpack
// themselves (one bound value per block), so that memory does not grow with
// the tables. The whole copy is one transaction of the target, committed
// after every block was compared value for value with the source (each side
// makes the checksum text of its rows itself) and every table's row count
// matched: a failure, an interruption (SIGINT, SIGTERM: Interrupted) or a
// killed process leaves the target as it was.
//
// Progress goes to `progress` (one updating line when it is a terminal), the
// checks to `log`.
// Both are named as ODBC data sources (or connection strings); the copy
// opens the connections it needs itself.
CopyResult copyDatabase(const QString &source, const QString &target, QTextStream &log, QTextStream &progress,
                        bool progressIsTerminal, const CopyOptions &options = {});

// A column of one of the six tables that the program does not use (kept
// when a hand-made table was taken over).
struct ExtraColumn
{
    QString name, type;
};
QList<ExtraColumn> extraColumns(Connection &connection, const TableDef &table);

// The SHA-256 (hex) of the checksum text of every row of a table, extra
// columns included, as the copy computes it; `rows` gets the row count.
QByteArray tableChecksum(Connection &connection, const TableDef &table, qlonglong &rows);

// A driver's error text without the names of the driver manager and the
// driver, and without QODBC's line about its own call.
QString driverReason(const QString &text);
// The message for a data source that could not be opened: "There is no data
// source named ..., or its driver is not installed" or "<label> cannot be
// opened: <reason>".
QString openFailure(const QString &label, const QString &name, const QString &text);

// Work done, its rate and the time left: one line rewritten in place on a
// terminal, a plain line every 10 s otherwise ("copying booking: 1,200 of
// 6,600 rows (18 %), 45,000 rows/s, 0:02 left"). The work is made of parts
// (a copy's tables), each weighed by how long one of its rows takes, so
// that the time left is right from the start.
class ProgressLine
{
public:
    struct Part
    {
        const char *name;
        qlonglong rows;
        double weight;
        // Work a row brings after all the rows are in (its share of the
        // indexes built at the end), in the same measure as `weight`.
        double after = 0;
    };

    ProgressLine(QTextStream &out, bool terminal, const QList<Part> &parts, const QString &verb = QStringLiteral("copying"),
                 const QString &unit = QStringLiteral("rows"));
    // `rows` more of part `index` are done; shown at most every 0.2 s (10 s
    // off a terminal) unless `force`.
    void update(qsizetype index, qlonglong rows, bool force = false);
    // The work that part `index` brings after the rows is done; the line
    // says `what` was done.
    void afterDone(qsizetype index, const QString &what);
    // Ends the updating line.
    void finish();
    double seconds() const;

private:
    void show(const QString &what, bool force);

    QTextStream &m_out;
    bool m_terminal;
    QList<Part> m_parts;
    QString m_verb, m_unit;
    qlonglong m_total = 0, m_done = 0;
    double m_totalWork = 0, m_doneWork = 0;
    QElapsedTimer m_timer;
    qint64 m_last = -1000000;
    int m_width = 0;
    bool m_shown = false;
};

// Whether standard error is a terminal (for the updating progress line).
bool standardErrorIsTerminal();
// Whether the updating progress line was left without its newline.
bool progressLineOpen();
// Whether an updating progress line was shown on the terminal at all.
bool progressLineShown();

// SIGINT or SIGTERM during a copy, a backup or a restore: what was begun is
// undone, and the tool ends with 128 + the signal's number.
class Interrupted : public StoreError
{
public:
    explicit Interrupted(int signal) : StoreError(QStringLiteral("interrupted")), m_signal(signal) {}
    int signal() const { return m_signal; }

private:
    int m_signal;
};

// Makes SIGINT and SIGTERM set a flag that the copy checks between blocks.
void installInterruptHandlers();
// The signal received, or 0.
int interruptSignal();
void throwIfInterrupted();

} // namespace cylidex
