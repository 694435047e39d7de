#pragma once

#include "store/connection.h"
#include "store/schema.h"
#include "store/storeerror.h"
#include "tools/setup/checksums.h"
#include "tools/setup/interruption.h"
#include "tools/setup/progressline.h"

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

// Called with the target's connection at the start of the copy's one
// transaction: makes the target's missing tables, so that a copy that fails
// leaves none of them.
using CreateTables = std::function<void(Connection &target)>;

struct CopyOptions
{
    int rowsPerBlock = 5000;
    BeforeCommit beforeCommit;
    // When set, the target may lack any of the six tables: they are made by
    // it inside the copy's transaction.
    CreateTables createTables;
    // How messages name the two sides ("The data source "x" (source)" unless set).
    QString sourceLabel, targetLabel;
    // The target's edit log line for the copy ("Copy from gas-old", with the
    // rows of each table), written in the copy's transaction; none when empty.
    QString logAction;
    // Into a working database: where the source has no stock register, the
    // target's starts with the stock row copied (a backup file holds only
    // what its source holds, and leaves this off).
    bool startRegister = false;
    // Work that follows the copy once it is committed (a backup file's
    // check), for each row copied, in the measure of the progress line's
    // weights (a booking row copied is 1): the time left counts it too.
    double closingWorkPerRow = 0;
};

// Copies the six tables, the stock register and the edit log from `source` to
// `target`, the target's tables already created and every one of them empty
// (otherwise nothing is written and StoreError says which hold rows). A
// source made before the register and the log has none to copy; the
// target's then start empty.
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

// A driver's error text without the names of the driver manager and the
// driver, and without QODBC's line about its own call.
QString driverReason(const QString &text);
// The message for a data source that could not be opened: "There is no data
// source named ..., or its driver is not installed" or "<label> cannot be
// opened: <reason>".
QString openFailure(const QString &label, const QString &name, const QString &text);

// "1 row", "2 rows".
QString rowsText(qlonglong n);

// Refuses a target that holds a row in any of the six tables, the stock
// register or the edit log (before
// anything is written), naming the tables.
void requireEmptyTarget(Connection &target, const QString &targetLabel);

} // namespace cylidex
