#pragma once

#include "store/connection.h"
#include "store/lookup.h"
#include "store/schema.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cylidex {

// One connection to the data source plus one cursor over one whole table.
//
// The cursor reads rows lazily, in blocks, in the table's natural (insertion)
// order, so that opening a table of a million rows costs what opening one of ten
// costs. Column values are QVariant: QString for text, qlonglong for whole
// numbers, double for decimals, QDate for dates, and a null QVariant for empty.
// Every failure of the data source throws StoreError with the driver's text.
class TableSession
{
public:
    explicit TableSession(QString dataSource = QStringLiteral("gas"));
    ~TableSession();
    TableSession(const TableSession &) = delete;
    TableSession &operator=(const TableSession &) = delete;

    void open();
    void openTable(const QString &name);
    bool atEnd();
    void moveFirst();
    void moveNext();
    void moveLast();
    QVariant get(int ordinal);
    void set(int ordinal, const QVariant &value);
    void addNew();
    void update();
    void deleteRow();
    void closeTable();
    void close();

    // Finds the first row in natural order whose column `ordinal` equals `number`
    // as a number (null equals nothing): exactly the result of walking the table
    // from its first row, in one indexed statement. On a miss the cursor is at end.
    bool find(int ordinal, double number);

    // The hidden identity of the current row: it names the row a form shows,
    // whatever number another row holds meanwhile.
    qint64 rowIdentity();
    // Stands the cursor on the row with that identity, read afresh; at end when
    // the row is gone.
    bool findRow(qint64 rowId);
    // The number a new row of this table takes, read now: the last row's
    // column 0 + 1 (1 for an empty table), or the largest number + 1 when a row
    // already holds that one, so that no two rows share a number. Call it inside
    // the writing transaction that stores the row. When that number would lie
    // outside the 32-bit range, 2147483648: the caller refuses it, as the
    // column cannot hold it.
    qlonglong nextNumber();

    // Reads the rows these lookups name in one statement, ahead of the
    // cursor's own reads: until forgetReadAhead(), moving to the first or
    // last row, find(), findRow() and nextNumber() on a table and key read
    // ahead are answered from it, as their own statement would have answered
    // then. A write of this session to a table forgets what was read of it.
    // On a server only, where each statement costs a round trip; on SQLite
    // the cursor reads as before. See ReadAhead for the scoped form.
    void readAhead(const std::vector<Lookup> &lookups);
    void forgetReadAhead() { m_ahead.clear(); }

    bool isOpen() const { return m_connection.isOpen(); }
    bool isTableOpen() const { return m_table != nullptr; }
    const TableDef *table() const { return m_table; }
    Connection &connection() { return m_connection; }

private:
    struct Row
    {
        qint64 rowId = 0;
        qint64 version = 0;
        QVector<QVariant> values;
        bool deleted = false;
        // A stock row: the stock register's last count of each type, read
        // with it, and the transaction it was read in (0: none).
        std::optional<std::array<qint64, 2>> registerLast;
        quint64 readIn = 0;
        // A row added by a write that has not travelled yet: its identity
        // comes with the answer (see Connection::defer).
        std::shared_ptr<const Connection::DeferredResult> newId;
    };
    enum class State { FirstPending, OnRow, AtEnd };
    // A row read ahead (or found missing) for one lookup.
    struct AheadRow
    {
        const TableDef *table;
        Lookup::Kind kind;
        int ordinal;
        QVariant key; // Row: the identity; Number: the number the statement compared with
        std::optional<Row> row;
    };

    // The identity of a row, sending the writes queued before it when it is
    // a new row whose identity has not come back yet.
    qint64 identityOf(Row &row);
    // An UPDATE or DELETE of one row by identity and version: it must change
    // that row, or the row was changed or deleted since it was read.
    void writeOneRow(const QString &sql, const QVariantList &values);
    // The largest number in column 0, compared as numbers; empty when no row holds one.
    std::optional<double> largestNumber();
    void requireTable() const;
    void settle();
    void discardEdits();
    QString selectList() const;
    std::deque<Row> readRows(QSqlQuery &query);
    void fetchFirst();
    bool fetchAfter(qint64 rowId);
    Row &current();
    // What was read ahead for a lookup of the open table, or nullptr.
    const AheadRow *ahead(Lookup::Kind kind, int ordinal = -1, const QVariant &key = QVariant()) const;
    void standOn(const AheadRow &ahead);
    void forgetAheadOfTable();
    QVariant toStored(int ordinal, const QVariant &value) const;
    QVariant fromDatabase(int ordinal, const QVariant &raw) const;
    QVariant bindable(int ordinal, const QVariant &stored) const;
    // The stock register's last counts a write of this stock row follows, as
    // stored now (none for the other tables).
    std::optional<std::array<qint64, 2>> registerLastFor(const Row &row);

    Connection m_connection;
    const TableDef *m_table = nullptr;
    State m_state = State::AtEnd;
    std::deque<Row> m_rows; // the current row first, then rows read ahead
    int m_blockSize = 1;
    bool m_adding = false;
    QVector<QVariant> m_newRow;
    std::map<int, QVariant> m_edits;
    std::vector<AheadRow> m_ahead;
};

} // namespace cylidex
