#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace cylidex {

class TableSession;

// One line of the stock register: a change of one type's count from `before`
// to `after`.
struct StockLine
{
    QString ctype;
    qint64 before = 0;
    qint64 after = 0;
    QString why;
    QVariant delId;    // the delivery, or null
    QString reference; // the plant's delivery note, or empty
    QDate dated;       // the day of a receipt, or none
    // While the transaction's lines are collected: the type's first change
    // in it (compared with the register's last count), and a write that left
    // the count as it was (no line of its own).
    bool first = false;
    bool checkOnly = false;
};

// A stock count as the register takes it: a number as it is (whole, within
// 64 bits), a text by its leading number, null and anything else as 0.
qint64 stockCount(const QVariant &value);

// One row a writing action wrote, as its edit log line holds it.
struct LoggedRow
{
    enum class Op { Added, Changed, Deleted, Rows };
    const TableDef *table = nullptr;
    QString tableName; // for Rows lines of the tools, which name any table
    Op op = Op::Changed;
    QVariant number; // the record number (column 0 of consumer, booking, delivery), or null
    // Each column it changed: its name, the value before and the value
    // after, as text (numbers as number text, dates yyyy-MM-dd), or null.
    std::vector<std::tuple<QString, QVariant, QVariant>> columns;
};

// The lines one transaction of a connection leaves in the ledger, collected
// as its writes are made and written in one statement just before its
// COMMIT (nothing on a rollback): one edit log line for the action, and a
// register line for each change of a stock count. The counter is the PC's
// host name and, on PostgreSQL, the login role (current_user); the time is
// the server's clock on PostgreSQL and the PC's on SQLite, both written by
// the database in the statement itself.
class PendingLedger
{
public:
    // What the writes that follow are done for ("Deliver"), and why a stock
    // count they change changes (a register reason); empty when no action is
    // named.
    void setAction(const QString &action, const QString &stockReason = QString());
    const QString &action() const { return m_action; }
    const QString &stockReason() const { return m_reason; }
    // The plant's delivery note and day of a receipt, for its register lines.
    void setReceipt(const QString &reference, QDate dated);
    const QString &reference() const { return m_reference; }
    QDate dated() const { return m_dated; }

    // A row of a table stored, changed from `before` by the values in
    // `after` (ordinal, value, each as the store holds it), or deleted. For
    // the stock row, `registerLast` is the register's last count of each type
    // as stored now (read with the row under the write lock): a count that
    // differs from it is recorded first as found changed outside the program.
    using RegisterCounts = std::optional<std::array<qint64, 2>>;
    void added(const TableDef &table, const QVector<QVariant> &values, const RegisterCounts &registerLast = std::nullopt);
    void changed(const TableDef &table, const QVector<QVariant> &before, const std::vector<std::pair<int, QVariant>> &after,
                 const RegisterCounts &registerLast = std::nullopt);
    void deleted(const TableDef &table, const QVector<QVariant> &values, const RegisterCounts &registerLast = std::nullopt);

    bool empty() const { return m_rows.empty(); }
    // Writes the lines collected, in one statement; then forgets them.
    void write(Connection &connection);
    void clear();

private:
    QString m_action, m_reason, m_reference;
    QDate m_dated;
    // As named when the first row was written.
    QString m_rowsAction, m_rowsReason, m_rowsReference;
    QDate m_rowsDated;
    std::vector<LoggedRow> m_rows;
    std::vector<StockLine> m_stock;
    QVariant m_conNo, m_bookId, m_delId;
    void noteRow(LoggedRow row, const QVector<QVariant> &values);
    // A change of a stock count from `before` to `after` (check only when
    // they are equal): where the register's last count is known and differs
    // from `before`, the difference first, as found changed.
    // `always`: a line even where the count stays (a new stock row's 0).
    void noteStock(int ordinal, qint64 before, qint64 after, const RegisterCounts &registerLast, bool always = false);
};

// Names the action of a handler's writes on a session's connection for as
// long as it lives: every row the session stores, changes or deletes in the
// meantime goes into that action's edit log line, and every change of the
// stock counts into the register with `stockReason`.
class EditLogAction
{
public:
    EditLogAction(TableSession &session, const QString &action, const QString &stockReason = QString());
    EditLogAction(Connection &connection, const QString &action, const QString &stockReason = QString());
    ~EditLogAction();
    EditLogAction(const EditLogAction &) = delete;
    EditLogAction &operator=(const EditLogAction &) = delete;

    // The plant's delivery note and the day a receipt's register lines carry.
    void setReceipt(const QString &reference, QDate dated);

private:
    Connection &m_connection;
    QString m_previousAction, m_previousReason, m_previousReference;
    QDate m_previousDated;
};

// The counter's name as the ledger records it: the PC's host name.
QString counterHost();
// For tests and benchmarks that play a second counter in a process of its
// own: the host name recorded from now on.
void setCounterHostForTesting(const QString &host);

// Writes register lines on their own (the set-up tool's first lines, the
// generator's), in one statement, in the caller's transaction.
void writeRegisterLines(Connection &connection, const QList<StockLine> &lines);

// Writes one edit log line for a tool's bulk work ("Copy from gas-old"): the
// rows of each table (name, row count), in one statement.
void writeToolLine(Connection &connection, const QString &action, const QList<std::pair<QString, qlonglong>> &rows);

// A time as the ledger writes it: UTC, yyyy-MM-ddTHH:mm:ss.zzzZ, so that
// the texts of both databases sort in time order; and such a text read back
// (an invalid QDateTime for any other text).
QString ledgerTimeText(const QDateTime &time);
QDateTime ledgerTimeOf(const QString &text);

// The text of a value as the edit log keeps it, for a column of this kind.
QVariant loggedValue(ColumnKind kind, const QVariant &value);

// The changes text of an edit log line, and its rows read back from it
// (a text that is not the program's gives no rows and no failure).
QString changesText(const std::vector<LoggedRow> &rows);
std::vector<LoggedRow> changesFromText(const QString &text);

// One row of the Edit Log's list: a column that one row of an action
// changed (a row whose write changed no column gives one part without a
// column). A tool's line gives a part per table with its row count.
struct EditLogPart
{
    QString table;
    QVariant number;
    QString column;
    QVariant before, after;
};
std::vector<EditLogPart> editLogParts(const QString &changes);

// The counter as the lists show it: the host name, and the login role where
// there is one ("desk-2 (counter_b)").
QString counterText(const QString &host, const QString &login);

} // namespace cylidex
