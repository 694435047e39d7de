/*
 * Gives a cursor over one table at a time, with edits buffered in memory until update() writes
 * them. openTable() only marks the first row as wanted; the move and find methods fill m_rows,
 * whose front is the current row and whose rest is read ahead for moveNext(), while m_state tells
 * whether there is a row. Moving drops unsaved edits. On PostgreSQL readAhead() fetches the
 * answers of several lookups in one statement, and the cursor uses them until this session writes
 * the table concerned. Updates and deletes check the row's version, and writes are reported to the
 * ledger inside the same transaction.
 */
#include "store/tablesession.h"

#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/textread.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace cylidex {

namespace {
// Upper bound of the rows one walking read holds in memory: the blocks grow 1, 8, 64, 512 and then
// stay at 1024.
constexpr int maxBlock = 1024;

// The stock register's last count of each type (0 before its first line),
// as columns of a statement.
QStringList registerLastSelect()
{
    // The order is fixed, Domestic before Commercial: readRows(), readAhead() and
    // registerLastFor() take the two counts by position.
    QStringList cols;
    for (const char *type : {"Domestic", "Commercial"})
        cols << QStringLiteral("coalesce((SELECT r.\"count_after\" FROM \"stock_register\" r WHERE r.\"ctype\" = '%1' "
                               "ORDER BY r.\"row_id\" DESC LIMIT 1), 0)")
                    .arg(QLatin1String(type));
    return cols;
}

// Covers both an empty QVariant, as an unset column of a new row has, and a typed null such as
// bindable() makes.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A value as the driver gave it, as the store holds it for a column of this kind.
QVariant valueFromDatabase(ColumnKind kind, const QVariant &raw)
{
    // Null stays null for each kind. The fallbacks further down, 0 for numbers and null for dates,
    // are for stored texts that do not convert.
    if (isNull(raw))
        return QVariant();
    switch (kind) {
    case ColumnKind::Text:
        return raw.toString();
    case ColumnKind::Integer:
        if (isNumberValue(raw))
            return QVariant(qlonglong(raw.toLongLong()));
        // A text that is no whole number, such as 'abc', becomes 0, so callers get a number from
        // an Integer column whenever it is not null.
        return QVariant(qlonglong(raw.toString().toLongLong()));
    case ColumnKind::Real:
        if (isNumberValue(raw))
            return QVariant(raw.toDouble());
        return QVariant(parseNumber(raw.toString()).value_or(0.0));
    case ColumnKind::Date: {
        if (raw.typeId() == QMetaType::QDate)
            return raw;
        if (raw.typeId() == QMetaType::QDateTime)
            return QVariant(raw.toDateTime().date());
        // Takes the date part of a longer text, so '2024-03-05 00:00:00' gives 5 March 2024; a
        // text that is no date reads as null.
        const QDate d = QDate::fromString(raw.toString().left(10), QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    }
    return QVariant();
}

// The number as find() binds it for a column of this kind, or nothing when no
// value of the column can equal it.
std::optional<QVariant> numberToFind(ColumnKind kind, double number)
{
    switch (kind) {
    case ColumnKind::Integer:
        // No whole-number column holds 2.5 or a number beyond its 32-bit range.
        if (!std::isfinite(number) || number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0)
            return std::nullopt;
        // The checks above make this cast exact: 12.0 is bound as 12, while 2.5 has already been
        // answered with nothing.
        return QVariant(qlonglong(number));
    case ColumnKind::Real:
        if (!std::isfinite(number))
            return std::nullopt;
        return QVariant(number);
    case ColumnKind::Text:
    case ColumnKind::Date:
        break;
    }
    // Text and date columns never equal a number.
    return std::nullopt;
}
} // namespace

TableSession::TableSession(QString dataSource)
    : m_connection(std::move(dataSource))
{
}

TableSession::~TableSession()
{
    close();
}

void TableSession::open()
{
    m_connection.open();
}

void TableSession::openTable(const QString &name)
{
    // The name and the connection are checked before anything changes, so either of these two
    // errors leaves a table that was open as it is.
    const TableDef *t = tableByName(name);
    if (!t)
        throw StoreError(QStringLiteral("Invalid object name '%1': no such table").arg(name));
    if (!m_connection.isOpen())
        throw StoreError(QStringLiteral("The connection to the data source \"%1\" is not open").arg(m_connection.dataSource()));
    // Closed before the column check: if requireColumns() throws, m_table is null and later calls
    // fail in requireTable() instead of acting on the former table.
    closeTable();
    // A table made by hand or by older software may lack a column or hold it
    // elsewhere; checked once per connection, before any statement reads it.
    requireColumns(m_connection, *t);
    m_table = t;
    // The first row is read when something asks for it, so that open + find is
    // one statement, not two.
    m_state = State::FirstPending;
}

void TableSession::requireTable() const
{
    if (!m_table)
        throw StoreError(QStringLiteral("Operation is not allowed when the table is closed"));
}

// Turns the pending state of openTable() and moveFirst() into OnRow or AtEnd. Code that looks at
// m_state or m_rows has to call this first, or an unread table looks like one without rows.
void TableSession::settle()
{
    requireTable();
    if (m_state == State::FirstPending)
        fetchFirst();
}

// m_rows is left alone, so the current row shows its last read or stored values again.
void TableSession::discardEdits()
{
    m_adding = false;
    m_newRow.clear();
    m_edits.clear();
}

bool TableSession::atEnd()
{
    requireTable();
    // A row being added counts as a current row, so this answers without reading the table.
    if (m_adding)
        return false;
    settle();
    return m_state == State::AtEnd;
}

// Only marks the first row as wanted. The held rows are dropped, so the next access reads the
// table again or takes the row from m_ahead.
void TableSession::moveFirst()
{
    requireTable();
    discardEdits();
    m_rows.clear();
    m_state = State::FirstPending;
}

void TableSession::moveNext()
{
    requireTable();
    discardEdits();
    // Straight after openTable() this reads the first row, so that the move ends on the second one
    // and not on the first.
    settle();
    if (m_state == State::AtEnd)
        throw StoreError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted (table %1)")
                             .arg(QLatin1String(m_table->name)));
    // Rows left over from the last block are used up before another statement is sent.
    if (m_rows.size() > 1) {
        m_rows.pop_front();
        return;
    }
    // Taken before fetchAfter() replaces m_rows. A deleted row still serves as the place to go on
    // from, because the next read asks for identities greater than this one and gaps do not
    // matter. For a row whose insert is still deferred this sends the waiting writes first.
    const qint64 after = identityOf(m_rows.front());
    if (!fetchAfter(after)) {
        m_rows.clear();
        m_state = State::AtEnd;
    }
}

// The block size goes back to 1, since a walk that starts at the last row normally finds at most a
// few rows after it.
void TableSession::moveLast()
{
    requireTable();
    discardEdits();
    m_blockSize = 1;
    if (const AheadRow *a = ahead(Lookup::Kind::Last)) {
        standOn(*a);
        return;
    }
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 DESC LIMIT 1")
                                             .arg(selectList(), Connection::quoted(m_table->name),
                                                  Connection::quoted(rowIdColumn)));
    m_connection.exec(q);
    m_rows = readRows(q);
    m_state = m_rows.empty() ? State::AtEnd : State::OnRow;
    m_blockSize = 1;
}

// With duplicates the match with the lowest row_id wins. A following moveNext() goes on to the
// next row of the table in row_id order, not to the next match.
bool TableSession::find(int ordinal, double number)
{
    requireTable();
    discardEdits();
    if (ordinal < 0 || ordinal >= m_table->columnCount())
        throw StoreError(QStringLiteral("Item cannot be found in the collection (column %1 of table %2)")
                             .arg(ordinal).arg(QLatin1String(m_table->name)));
    // The former row is given up before the search, so a failed find() leaves the cursor at the
    // end and not on the old row.
    m_rows.clear();
    m_blockSize = 1;
    const std::optional<QVariant> bound = numberToFind(m_table->columns[ordinal].kind, number);
    if (!bound) {
        m_state = State::AtEnd;
        return false;
    }
    if (const AheadRow *a = ahead(Lookup::Kind::Number, ordinal, *bound)) {
        standOn(*a);
        // An answer read ahead may also be that no row matches; then m_rows is empty and the
        // result is false without a statement.
        return !m_rows.empty();
    }
    QSqlQuery &q = m_connection.prepared(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4 LIMIT 1")
            .arg(selectList(), Connection::quoted(m_table->name),
                 Connection::quoted(m_table->columns[ordinal].name), Connection::quoted(rowIdColumn)));
    q.bindValue(0, *bound);
    m_connection.exec(q);
    m_rows = readRows(q);
    m_state = m_rows.empty() ? State::AtEnd : State::OnRow;
    return !m_rows.empty();
}

// Gives back a deleted row as well, so callers that use its values have to test `deleted`
// themselves. The reference holds only until m_rows is changed by the next move, find or insert.
TableSession::Row &TableSession::current()
{
    settle();
    if (m_state != State::OnRow || m_rows.empty())
        throw StoreError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted (table %1)")
                             .arg(QLatin1String(m_table->name)));
    return m_rows.front();
}

QVariant TableSession::get(int ordinal)
{
    requireTable();
    if (ordinal < 0 || ordinal >= m_table->columnCount())
        throw StoreError(QStringLiteral("Item cannot be found in the collection (column %1 of table %2)")
                             .arg(ordinal).arg(QLatin1String(m_table->name)));
    // The order of the sources matters: a row being added comes first, then an unsaved edit, then
    // the stored value. Columns of a new row that were not set read as null.
    if (m_adding)
        return m_newRow[ordinal];
    Row &row = current();
    if (row.deleted)
        throw StoreError(QStringLiteral("The current row of table %1 has been deleted").arg(QLatin1String(m_table->name)));
    const auto edit = m_edits.find(ordinal);
    if (edit != m_edits.end())
        return edit->second;
    return row.values[ordinal];
}

void TableSession::set(int ordinal, const QVariant &value)
{
    requireTable();
    if (ordinal < 0 || ordinal >= m_table->columnCount())
        throw StoreError(QStringLiteral("Item cannot be found in the collection (column %1 of table %2)")
                             .arg(ordinal).arg(QLatin1String(m_table->name)));
    // Converted before anything is touched, so a refused value throws with the edits made so far
    // unchanged.
    const QVariant stored = toStored(ordinal, value);
    if (m_adding) {
        m_newRow[ordinal] = stored;
        return;
    }
    Row &row = current();
    if (row.deleted)
        throw StoreError(QStringLiteral("The current row of table %1 has been deleted").arg(QLatin1String(m_table->name)));
    // A second set() of the same column replaces the first. Setting a value equal to the stored
    // one still counts as an edit and will be written.
    m_edits[ordinal] = stored;
}

// The former current row stays in m_rows while the new one is filled in. If the new row is given
// up by moveNext(), the walk goes on from that former row.
void TableSession::addNew()
{
    requireTable();
    discardEdits();
    m_adding = true;
    m_newRow = QVector<QVariant>(m_table->columnCount());
}

void TableSession::update()
{
    requireTable();
    if (m_adding) {
        QStringList cols, marks;
        // The insert names every column, so one that was not set is written as null and a default
        // of the table does not apply to it.
        for (const ColumnDef &c : m_table->columns) {
            cols << Connection::quoted(c.name);
            marks << QStringLiteral("?");
        }
        const bool returning = m_connection.backend() == Backend::PostgreSQL;
        QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(Connection::quoted(m_table->name), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        if (returning)
            sql += QStringLiteral(" RETURNING ") + Connection::quoted(rowIdColumn);
        // Done before the write is attempted, so that no old answer about this table can be used
        // afterwards, whether the write succeeds or throws.
        forgetAheadOfTable();
        QVariantList values;
        for (int i = 0; i < m_table->columnCount(); ++i)
            values << bindable(i, m_newRow[i]);
        // On SQLite storing a row takes two statements; one transaction keeps
        // them whole (it joins the caller's transaction when there is one).
        std::optional<Transaction> both;
        if (!m_connection.inTransaction())
            both.emplace(m_connection);
        Row row;
        // The insert does not name the version column, so a later update() or deleteRow() of this
        // row, which compares with 0, finds it only if the table's own default is 0 too.
        row.version = 0;
        row.values = m_newRow;
        if (m_connection.defersWrites()) {
            // The row travels with the next statement or the commit; its
            // identity is known once it has.
            row.newId = m_connection.defer(sql, values, Connection::Expect::Returning, m_table->name);
        } else {
            QSqlQuery &q = m_connection.prepared(sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            m_connection.exec(q);
            // The SQLite driver returns no rows from RETURNING; its own function
            // gives this connection's last row identity instead.
            QSqlQuery &idQuery = returning ? q : m_connection.prepared(QStringLiteral("SELECT last_insert_rowid()"));
            if (!returning) {
                m_connection.finish(q);
                // Has to run before any other insert on this connection, since that would change
                // what last_insert_rowid() gives.
                m_connection.exec(idQuery);
            }
            if (!idQuery.next()) {
                m_connection.finish(idQuery);
                throw StoreError(QStringLiteral("The data source did not return the new row of table %1").arg(QLatin1String(m_table->name)));
            }
            row.rowId = idQuery.value(0).toLongLong();
            m_connection.finish(idQuery);
        }
        // The empty Row carries no counts, so for the stock table registerLastFor() reads them
        // now; for other tables it gives nothing.
        m_connection.ledger().added(*m_table, row.values, registerLastFor(Row{}));
        if (both)
            both->commit();
        // Reached only after the writes and the commit above went through. If one of them throws,
        // m_adding and m_newRow are still there and update() can be called again.
        discardEdits();
        m_rows.clear();
        m_rows.push_back(std::move(row));
        m_state = State::OnRow;
        m_blockSize = 1;
        return;
    }
    // Without edits nothing is sent and the version stays as it is. This also covers a deleted
    // row: deleteRow() clears the edits and set() refuses new ones.
    if (m_edits.empty())
        return;
    Row &row = current();
    forgetAheadOfTable();
    // Every write holds the writer's lock, also a single one.
    std::optional<Transaction> own;
    if (!m_connection.inTransaction())
        own.emplace(m_connection);
    // The marks are laid out in the order of m_edits and the values are collected below in the
    // same order, so each value meets its own column.
    QStringList assignments;
    for (const auto &[ordinal, value] : m_edits)
        assignments << Connection::quoted(m_table->columns[ordinal].name) + QStringLiteral(" = ?");
    // The version guards against two writers of one row. Both read version 4; the first update
    // matches 4 and stores 5, the second still asks for version 4, matches no row and fails
    // instead of overwriting the first one's values.
    assignments << QStringLiteral("%1 = %1 + 1").arg(Connection::quoted(rowVersionColumn));
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4 = ?")
                            .arg(Connection::quoted(m_table->name), assignments.join(QStringLiteral(", ")),
                                 Connection::quoted(rowIdColumn), Connection::quoted(rowVersionColumn));
    QVariantList values;
    for (const auto &[ordinal, value] : m_edits)
        values << bindable(ordinal, value);
    // These two fill the last marks, in the WHERE clause. identityOf() may have to send a deferred
    // insert of this very row before its identity is known.
    values << QVariant(qlonglong(identityOf(row))) << QVariant(qlonglong(row.version));
    writeOneRow(sql, values);
    // Here row.values still holds the values before the change and m_edits the new ones, so the
    // ledger receives both. Copying the edits into the row earlier would lose the old values.
    m_connection.ledger().changed(*m_table, row.values, std::vector<std::pair<int, QVariant>>(m_edits.begin(), m_edits.end()),
                                  registerLastFor(row));
    if (own)
        own->commit();
    // The held row follows the database only after the write went through; on an exception the old
    // values and the edits both stay. The version is counted up as the statement did, so that a
    // second update() of the same row matches again.
    for (const auto &[ordinal, value] : m_edits)
        row.values[ordinal] = value;
    ++row.version;
    m_edits.clear();
}

void TableSession::writeOneRow(const QString &sql, const QVariantList &values)
{
    if (m_connection.defersWrites()) {
        // Checked by the server when it travels: a row changed or deleted
        // since it was read fails the whole transaction.
        m_connection.defer(sql, values, Connection::Expect::OneRow, m_table->name);
        return;
    }
    QSqlQuery &q = m_connection.prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    m_connection.exec(q);
    const int affected = q.numRowsAffected();
    m_connection.finish(q);
    // Zero rows means that no row has this identity and version any more: it was deleted, or
    // another write counted its version up.
    if (affected != 1)
        throw StoreError(QStringLiteral("The row of table %1 was changed or deleted since it was read").arg(QLatin1String(m_table->name)));
}

// A row stored by a deferred insert has no identity until that insert travels. The first call that
// needs it sends what is waiting, keeps the number in rowId and drops the link, so later calls
// cost nothing.
qint64 TableSession::identityOf(Row &row)
{
    if (row.newId) {
        if (!row.newId->sent)
            m_connection.sendDeferred();
        if (!row.newId->sent)
            throw StoreError(QStringLiteral("The data source did not return the new row of table %1").arg(QLatin1String(m_table->name)));
        row.rowId = row.newId->value.toLongLong();
        row.newId.reset();
    }
    return row.rowId;
}

void TableSession::deleteRow()
{
    requireTable();
    if (m_adding)
        throw StoreError(QStringLiteral("Operation is not allowed on a row that has not been stored"));
    Row &row = current();
    if (row.deleted)
        throw StoreError(QStringLiteral("The current row of table %1 has been deleted").arg(QLatin1String(m_table->name)));
    // Edits not yet saved are dropped, so the ledger entry below reports the row as it was stored.
    m_edits.clear();
    forgetAheadOfTable();
    std::optional<Transaction> own;
    if (!m_connection.inTransaction())
        own.emplace(m_connection);
    writeOneRow(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                    .arg(Connection::quoted(m_table->name), Connection::quoted(rowIdColumn), Connection::quoted(rowVersionColumn)),
                {QVariant(qlonglong(identityOf(row))), QVariant(qlonglong(row.version))});
    m_connection.ledger().deleted(*m_table, row.values, registerLastFor(row));
    if (own)
        own->commit();
    // The row stays at the front, marked as deleted, so that moveNext() knows where to go on.
    // Reading, changing or deleting it again throws.
    row.deleted = true;
}

// m_ahead is kept on purpose: openTable() calls this too, and answers read ahead for several
// tables have to outlast the change from one table to the next.
void TableSession::closeTable()
{
    discardEdits();
    m_rows.clear();
    m_table = nullptr;
    m_state = State::AtEnd;
    m_blockSize = 1;
}

void TableSession::close()
{
    // The answers read ahead belong to this connection's reads and must not be used after it is
    // closed and perhaps opened again.
    forgetReadAhead();
    closeTable();
    m_connection.close();
}

QString TableSession::selectList() const
{
    // Columns are named with their table: SQLite reads an unknown bare name in
    // double quotes as a text literal, a qualified one never. SQLite text is
    // read by its head, and a longer text whole afterwards (see textread.h).
    const bool sqlite = m_connection.backend() == Backend::SQLite;
    QStringList cols;
    for (const ColumnDef &c : m_table->columns) {
        const bool text = c.kind == ColumnKind::Text || c.kind == ColumnKind::Date;
        const QString column = Connection::qualified(m_table->name, c.name);
        cols << (sqlite && text ? sqliteTextHead(column) : column);
    }
    // The positions are a contract with readRows(): with n columns, the row identity stands at n
    // and the version at n + 1, and for the stock table the two register counts follow at n + 2
    // and n + 3.
    cols << Connection::qualified(m_table->name, rowIdColumn) << Connection::qualified(m_table->name, rowVersionColumn);
    // The stock row comes with the register's last counts, which a write of
    // it follows (see registerLastFor).
    if (m_table == &tables::stock)
        cols << registerLastSelect();
    return cols.join(QLatin1Char(','));
}

// Takes a statement that has been executed with selectList() as its columns, reads it to the end
// and finishes it. Only long SQLite texts cost further statements.
std::deque<TableSession::Row> TableSession::readRows(QSqlQuery &query)
{
    std::deque<Row> rows;
    std::vector<std::pair<size_t, int>> longTexts; // (row, ordinal) read by their heads only
    const int n = m_table->columnCount();
    const bool sqlite = m_connection.backend() == Backend::SQLite;
    while (query.next()) {
        Row row;
        row.values.resize(n);
        for (int i = 0; i < n; ++i) {
            const ColumnKind kind = m_table->columns[i].kind;
            if (sqlite && (kind == ColumnKind::Text || kind == ColumnKind::Date)) {
                bool whole = false;
                row.values[i] = fromDatabase(i, textOfHead(query.value(i), &whole));
                // The row is appended after this loop, so rows.size() is the index it is about to
                // get.
                if (whole)
                    longTexts.emplace_back(rows.size(), i);
            } else {
                row.values[i] = fromDatabase(i, query.value(i));
            }
        }
        row.rowId = query.value(n).toLongLong();
        row.version = query.value(n + 1).toLongLong();
        if (m_table == &tables::stock) {
            row.registerLast = std::array<qint64, 2>{query.value(n + 2).toLongLong(), query.value(n + 3).toLongLong()};
            // Remembers the transaction in which the counts were read. 0 stands for a read outside
            // a transaction, which registerLastFor() does not accept as current.
            row.readIn = m_connection.inTransaction() ? m_connection.transactionSerial() : 0;
        }
        rows.push_back(std::move(row));
    }
    // Finishing the statement ends its read snapshot at once.
    m_connection.finish(query);
    for (const auto &[r, i] : longTexts)
        rows[r].values[i] = fromDatabase(i, sqliteWholeText(m_connection, Connection::quoted(m_table->name),
                                                            Connection::qualified(m_table->name, m_table->columns[i].name),
                                                            Connection::qualified(m_table->name, rowIdColumn), rows[r].rowId));
    return rows;
}

void TableSession::fetchFirst()
{
    // Starts with a block of one row, so a caller that wants nothing but the first row does not
    // pay for more.
    m_blockSize = 1;
    if (const AheadRow *a = ahead(Lookup::Kind::First)) {
        standOn(*a);
        // The block grows as after a read of the first row.
        m_blockSize = std::min(m_blockSize * 8, maxBlock);
        return;
    }
    // The smallest 64-bit number serves as the key before the first row, so the same statement
    // reads the start and the rest of a walk.
    if (fetchAfter(std::numeric_limits<qint64>::min()))
        m_state = State::OnRow;
    else
        m_state = State::AtEnd;
}

// Replaces m_rows but leaves m_state to the caller, which has to set AtEnd when this returns
// false. Asking by the last identity instead of an offset keeps the place when rows before it are
// deleted meanwhile.
bool TableSession::fetchAfter(qint64 rowId)
{
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT ?")
                                             .arg(selectList(), Connection::quoted(m_table->name),
                                                  Connection::quoted(rowIdColumn)));
    q.bindValue(0, QVariant(qlonglong(rowId)));
    q.bindValue(1, QVariant(qlonglong(m_blockSize)));
    m_connection.exec(q);
    m_rows = readRows(q);
    // A walk reads ahead in growing blocks: one row when only the first is wanted,
    // many when the table is being walked.
    m_blockSize = std::min(m_blockSize * 8, maxBlock);
    return !m_rows.empty();
}

// Brings a value into the one form its column kind is held in, or throws. get() therefore returns
// the converted value before it is saved: a text '12' set on an Integer column reads back as the
// number 12.
QVariant TableSession::toStored(int ordinal, const QVariant &value) const
{
    const ColumnDef &col = m_table->columns[ordinal];
    if (isNull(value))
        return QVariant();
    // Builds the error and leaves the throw to the caller. The places that pass on a given text
    // cut it to 80 characters, so a long one does not fill the message.
    const auto refuse = [&](const QString &shown) -> StoreError {
        return StoreError(QStringLiteral("Cannot store the value '%1' in column %2: the column holds %3")
                              .arg(shown, m_table->qualifiedColumn(ordinal),
                                   col.kind == ColumnKind::Integer ? QStringLiteral("whole numbers")
                                   : col.kind == ColumnKind::Real  ? QStringLiteral("numbers")
                                                                   : QStringLiteral("dates")));
    };
    // Tested before the kinds are told apart, so it holds for number and date columns too. Half of
    // a surrogate pair has no UTF-8 form and would not come back from the database as it was
    // entered.
    if (value.typeId() == QMetaType::QString && hasLoneSurrogate(value.toString()))
        throw RefusedValueError(QStringLiteral("The text for %1 holds a broken character (half of a surrogate pair), "
                                               "which cannot be stored. Nothing was saved.")
                                    .arg(m_table->qualifiedColumn(ordinal)));
    switch (col.kind) {
    case ColumnKind::Text:
        if (value.typeId() == QMetaType::QDate)
            return dateText(value.toDate());
        // Whole numbers are written from 64 bits and not by way of a double, which would turn
        // 9007199254740993 into 9007199254740992.
        if (isNumberValue(value))
            return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                       ? numberText(value.toDouble())
                       : QString::number(value.toLongLong());
        return value.toString();
    case ColumnKind::Integer:
    case ColumnKind::Real: {
        double v = 0;
        if (isNumberValue(value)) {
            v = value.toDouble();
            // Whole numbers for an Integer column are compared in 64 bits. Other numbers, and
            // whole numbers for a Real column, go on as doubles.
            if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
                if (col.kind == ColumnKind::Integer) {
                    const qlonglong n = value.toLongLong();
                    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                        throw refuse(QString::number(n));
                    return QVariant(qlonglong(n));
                }
            }
        } else if (value.typeId() == QMetaType::QString) {
            const auto parsed = parseNumber(value.toString());
            if (!parsed)
                throw refuse(value.toString().left(80));
            v = *parsed;
        } else {
            throw refuse(value.toString().left(80));
        }
        if (!std::isfinite(v))
            throw refuse(numberText(v));
        if (col.kind == ColumnKind::Integer) {
            // A double 12.0 is stored as 12, while 2.5 and 2147483648.0 are refused: nothing is
            // rounded or cut to fit.
            if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0)
                throw refuse(value.typeId() == QMetaType::QString ? value.toString().left(80) : numberText(v));
            return QVariant(qlonglong(v));
        }
        // Minus zero compares equal to 0.0, so this stores it as plain zero and it cannot show up
        // later as '-0'.
        return QVariant(v == 0.0 ? 0.0 : v);
    }
    case ColumnKind::Date: {
        QDate d;
        if (value.typeId() == QMetaType::QDate)
            d = value.toDate();
        else if (value.typeId() == QMetaType::QDateTime)
            d = value.toDateTime().date();
        else if (value.typeId() == QMetaType::QString)
            d = QDate::fromString(value.toString(), QStringLiteral("yyyy-MM-dd"));
        // A text has to be a complete yyyy-MM-dd here, stricter than when reading. The year limits
        // keep dates within the four digits of that form, in which SQLite stores them.
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            throw refuse(value.toString().left(80));
        return QVariant(d);
    }
    }
    return QVariant();
}

QVariant TableSession::fromDatabase(int ordinal, const QVariant &raw) const
{
    return valueFromDatabase(m_table->columns[ordinal].kind, raw);
}

// A null is bound with the type of its column, so the parameter has a type even without a value.
// SQLite gets dates as text, 5 March 2024 as '2024-03-05', which valueFromDatabase() turns back
// into a date.
QVariant TableSession::bindable(int ordinal, const QVariant &stored) const
{
    const ColumnKind kind = m_table->columns[ordinal].kind;
    const bool sqlite = m_connection.backend() != Backend::PostgreSQL;
    if (isNull(stored)) {
        switch (kind) {
        case ColumnKind::Integer:
            return QVariant(QMetaType(QMetaType::LongLong));
        case ColumnKind::Real:
            return QVariant(QMetaType(QMetaType::Double));
        case ColumnKind::Text:
            return QVariant(QMetaType(QMetaType::QString));
        case ColumnKind::Date:
            return sqlite ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QMetaType(QMetaType::QDate));
        }
    }
    if (kind == ColumnKind::Date && sqlite)
        return QVariant(stored.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    return stored;
}

std::optional<std::array<qint64, 2>> TableSession::registerLastFor(const Row &row)
{
    if (m_table != &tables::stock)
        return std::nullopt;
    // Read with the row in this very transaction, under its write lock, the
    // counts are those stored now; otherwise they are read again here.
    if (row.registerLast && row.readIn != 0 && row.readIn == m_connection.transactionSerial())
        return row.registerLast;
    // A stock row read in transaction 7 and written in transaction 7 has returned above; written
    // in transaction 8 it comes here, because another counter may have added register lines in
    // between. Both counts come from one statement.
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1").arg(registerLastSelect().join(QLatin1Char(','))));
    m_connection.exec(q);
    std::array<qint64, 2> last{0, 0};
    if (q.next())
        last = {q.value(0).toLongLong(), q.value(1).toLongLong()};
    m_connection.finish(q);
    return last;
}

// Works on a deleted row too, as current() does. On a row whose insert is deferred it sends the
// waiting writes, so asking for the identity early gives up the saving.
qint64 TableSession::rowIdentity()
{
    requireTable();
    if (m_adding)
        throw StoreError(QStringLiteral("Operation is not allowed on a row that has not been stored"));
    return identityOf(current());
}

// Behaves like find() with the row identity as the key: the cursor ends on the row or, if there is
// none, at the end, and moveNext() goes on from there.
bool TableSession::findRow(qint64 rowId)
{
    requireTable();
    discardEdits();
    m_blockSize = 1;
    if (const AheadRow *a = ahead(Lookup::Kind::Row, -1, QVariant(qlonglong(rowId)))) {
        standOn(*a);
        return !m_rows.empty();
    }
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                             .arg(selectList(), Connection::quoted(m_table->name),
                                                  Connection::qualified(m_table->name, rowIdColumn)));
    q.bindValue(0, QVariant(qlonglong(rowId)));
    m_connection.exec(q);
    m_rows = readRows(q);
    m_state = m_rows.empty() ? State::AtEnd : State::OnRow;
    m_blockSize = 1;
    return !m_rows.empty();
}

// Proposes the number after the last row's, which is normally also the largest: 41 in the last row
// gives 42. Only if 42 is already in use is the whole column looked at. The cursor is moved and
// unsaved edits are dropped, so call this before addNew().
qlonglong TableSession::nextNumber()
{
    requireTable();
    moveLast();
    if (m_state == State::AtEnd)
        return 1;
    // A number the 32-bit range cannot hold is refused by the caller, never
    // wrapped round: a last row of 9223372036854775807 leaves no next number.
    constexpr qlonglong noneLeft = qlonglong(std::numeric_limits<qint32>::max()) + 1;
    const std::optional<qint32> next = numberAfter(get(0));
    if (!next)
        return noneLeft;
    // With rows 90, 42, 41 in this order the last row proposes 42, which is found here; the
    // largest is 90, so the result is 91.
    if (!find(0, double(*next)))
        return *next;
    // The table's numbers are out of order (a table made by hand): a second row
    // with the same number could never be found, so the largest one counts.
    const std::optional<double> largest = largestNumber();
    // Takes the cursor off the row that find() stood on, so that it is not left on a duplicate by
    // accident.
    moveFirst();
    // find() met the number although the largest one counted is lower or missing, so the number
    // after it is taken. The sum is made in 64 bits, where 2147483647 + 1 does not overflow.
    if (!largest || *largest < double(*next))
        return qlonglong(*next) + 1;
    // A fraction is cut down first: a largest number of 57.5 gives 57 and then 58, which is still
    // above it.
    const std::optional<qint32> afterLargest = numberAfter(QVariant(std::floor(*largest)));
    return afterLargest ? *afterLargest : noneLeft;
}

// Looks at the first column, the one nextNumber() counts in, and gives nothing if it holds no
// usable number. The cursor's rows and state are not touched.
std::optional<double> TableSession::largestNumber()
{
    // Compared as numbers whatever the column's declared type: a column held
    // as text orders '9' after '10'.
    const QString column = Connection::qualified(m_table->name, m_table->columns[0].name);
    const QString table = Connection::quoted(m_table->name);
    const auto value = [this](const QString &sql) -> std::optional<double> {
        const QVariant v = m_connection.scalar(sql);
        if (isNull(v))
            return std::nullopt;
        return numberOf(v);
    };
    if (m_connection.backend() == Backend::SQLite) {
        // Numbers sort below texts, so a numeric MAX (from the index) has no
        // text in the column above it; otherwise texts that hold a whole
        // number as the program writes it count with the numbers.
        QSqlQuery &q = m_connection.prepared(
            QStringLiteral("SELECT typeof(m), m FROM (SELECT MAX(%1) AS m FROM %2)").arg(column, table));
        // The type comes back with the maximum, so the usual case of a column holding numbers is
        // settled by this one statement.
        m_connection.exec(q);
        const QString type = q.next() ? q.value(0).toString() : QString();
        const QVariant m = q.value(1);
        m_connection.finish(q);
        if (type == QLatin1String("integer") || type == QLatin1String("real"))
            return numberOf(m);
        // The remaining type is 'null': the table is empty or the column holds nothing but nulls.
        if (type != QLatin1String("text") && type != QLatin1String("blob"))
            return std::nullopt;
        // A text counts if it survives the way to a number and back: '42' does, while '042' comes
        // back as '42' and 'abc' as '0', so both are left out.
        return value(QStringLiteral("SELECT MAX(CASE WHEN typeof(%1) IN ('integer', 'real') THEN %1 "
                                    "WHEN typeof(%1) = 'text' AND CAST(CAST(%1 AS INTEGER) AS TEXT) = %1 THEN CAST(%1 AS INTEGER) END) FROM %2")
                         .arg(column, table));
    }
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT MAX(%1) FROM %2").arg(column, table));
    m_connection.exec(q);
    const QVariant m = q.next() ? q.value(0) : QVariant();
    m_connection.finish(q);
    if (isNull(m))
        return std::nullopt;
    // Any other result means a text column. The pattern below takes at most 18 digits, which fit a
    // bigint, so the cast cannot fail on a long run of digits.
    if (isNumberValue(m))
        return numberOf(m);
    // A column of a text type: its whole numbers, as numbers.
    return value(QStringLiteral("SELECT MAX(CASE WHEN CAST(%1 AS text) ~ '^-{0,1}[0-9]{1,18}$' THEN CAST(CAST(%1 AS text) AS bigint) END) FROM %2")
                     .arg(column, table));
}

// Saves trips to the server by asking for several cursor positions at once. The answers are kept
// in m_ahead in the form in which moveLast(), find(), findRow() and the first read look for them,
// so the calls that follow need no change.
void TableSession::readAhead(const std::vector<Lookup> &lookups)
{
    // The former answers go even when nothing new is read. On SQLite the method ends here, and the
    // cursor's own statements do the work.
    m_ahead.clear();
    if (m_connection.backend() != Backend::PostgreSQL)
        return;
    if (!m_connection.isOpen())
        throw StoreError(QStringLiteral("The connection to the data source \"%1\" is not open").arg(m_connection.dataSource()));
    // Each lookup becomes one or two parts, each a LEFT JOIN of its table on
    // the identity of the row that the cursor's own statement would read, so
    // that the statement gives one row however many parts find nothing.
    struct Part
    {
        const TableDef *table;
        Lookup::Kind kind;
        int ordinal = -1;
        QVariant key = QVariant(); // bound: a row identity or a number
        int from = -1;    // a number held by an earlier part's row,
        int fromOrdinal = -1;
        bool plusOne = false; // + 1
    };
    std::vector<Part> parts;
    std::vector<int> partOf; // the part of each lookup (-1: none, the cursor reads nothing for it)
    for (const Lookup &l : lookups) {
        requireColumns(m_connection, *l.table);
        // Noted before the part is added, so it is the index the part will get. A next-number
        // lookup adds two parts and this names the first, the last row, so a later lookup that
        // refers to it takes its value from that row.
        partOf.push_back(int(parts.size()));
        switch (l.kind) {
        case Lookup::Kind::First:
        case Lookup::Kind::Last:
            parts.push_back({l.table, l.kind});
            break;
        case Lookup::Kind::Row:
            parts.push_back({l.table, l.kind, -1, l.key});
            break;
        case Lookup::Kind::Number:
            if (l.ordinal < 0 || l.ordinal >= l.table->columnCount())
                throw StoreError(QStringLiteral("Item cannot be found in the collection (column %1 of table %2)")
                                     .arg(l.ordinal).arg(QLatin1String(l.table->name)));
            if (l.from >= 0) {
                // Only an earlier lookup can be referred to. This lookup's own entry is already in
                // partOf, hence the - 1: the third lookup has three entries and may name 0 or 1. A
                // source without a part gives -1, which drops this lookup too.
                const int from = l.from < int(partOf.size()) - 1 ? partOf[size_t(l.from)] : -1;
                // A lookup that cannot be joined is left out without an error; the cursor sends
                // its own statement when it gets there.
                if (from < 0 || l.fromOrdinal < 0 || l.fromOrdinal >= parts[size_t(from)].table->columnCount())
                    partOf.back() = -1;
                else
                    parts.push_back({l.table, l.kind, l.ordinal, QVariant(), from, l.fromOrdinal});
            } else if (const auto bound = numberToFind(l.table->columns[l.ordinal].kind, l.key.toDouble())) {
                parts.push_back({l.table, l.kind, l.ordinal, *bound});
            } else {
                partOf.back() = -1; // find() answers that without a statement
            }
            break;
        case Lookup::Kind::NextNumber:
            parts.push_back({l.table, Lookup::Kind::Last});
            // These two parts are the reads nextNumber() makes: the last row, then a search for
            // its number plus one. parts.size() - 1 is worked out before this part is added and so
            // names the last-row part just above.
            parts.push_back({l.table, Lookup::Kind::Number, numberColumn, QVariant(), int(parts.size()) - 1, numberColumn, true});
            break;
        }
    }
    if (parts.empty())
        return;

    const auto alias = [](size_t i) { return QStringLiteral("\"a%1\"").arg(i); };
    // Names a column of another part's joined table. SQL lets a join condition see only the tables
    // joined before it, which is why `from` has to be an earlier part.
    const auto keyOf = [&](const Part &p) {
        const QString column = alias(size_t(p.from)) + QLatin1Char('.') + Connection::quoted(parts[size_t(p.from)].table->columns[p.fromOrdinal].name);
        // In 64 bits, and only for a number whose next one the 32-bit range
        // holds (nextNumber() looks for no other): a last row of the largest
        // bigint would make the sum fail.
        return p.plusOne ? QStringLiteral("CASE WHEN %1 >= -2147483649 AND %1 < 2147483647 THEN CAST(%1 AS bigint) + 1 END").arg(column)
                         : column;
    };
    // The result is laid out in three stretches: for each part its columns, row identity and
    // version; then the compared number of each part that takes it from another; then the two
    // register counts if a stock row is among them. The reading loops below follow the same order.
    QStringList select, joins;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part &p = parts[i];
        const QString table = Connection::quoted(p.table->name), rowId = Connection::quoted(rowIdColumn);
        for (const ColumnDef &c : p.table->columns)
            select << alias(i) + QLatin1Char('.') + Connection::quoted(c.name);
        select << alias(i) + QLatin1Char('.') + rowId << alias(i) + QLatin1Char('.') + Connection::quoted(rowVersionColumn);
        QString which;
        switch (p.kind) {
        case Lookup::Kind::First:
            which = QStringLiteral("(SELECT %1 FROM %2 ORDER BY %1 LIMIT 1)").arg(rowId, table);
            break;
        case Lookup::Kind::Last:
            which = QStringLiteral("(SELECT %1 FROM %2 ORDER BY %1 DESC LIMIT 1)").arg(rowId, table);
            break;
        case Lookup::Kind::Row:
            which = QStringLiteral("?");
            break;
        case Lookup::Kind::Number:
        case Lookup::Kind::NextNumber:
            // The same choice as in find(), the lowest row_id among equal numbers, so an answer
            // read ahead is the row the cursor would have read itself.
            which = QStringLiteral("(SELECT %1 FROM %2 WHERE %3 = %4 ORDER BY %1 LIMIT 1)")
                        .arg(rowId, table, Connection::quoted(p.table->columns[p.ordinal].name),
                             p.from >= 0 ? keyOf(p) : QStringLiteral("?"));
            break;
        }
        joins << QStringLiteral("LEFT JOIN %1 AS %2 ON %2.%3 = %4").arg(table, alias(i), rowId, which);
    }
    // The number each part that takes it from another compared with.
    for (const Part &p : parts)
        if (p.from >= 0)
            select << keyOf(p);
    // A stock row read ahead comes with the register's last counts, as the
    // cursor's own read of it (see registerLastFor).
    const bool stockAhead = std::any_of(parts.begin(), parts.end(), [](const Part &p) { return p.table == &tables::stock; });
    if (stockAhead)
        select << registerLastSelect();
    // The inner SELECT 1 supplies the single row that the joins hang on, even if none of them
    // finds a match.
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1 FROM (SELECT 1) AS \"one\" %2")
                                             .arg(select.join(QLatin1Char(',')), joins.join(QLatin1Char(' '))));
    // The marks stand in the joins in the order of the parts, at most one for each, so counting up
    // over the parts binds each key to its own mark. First, Last and derived parts have no mark
    // and are passed over.
    int bound = 0;
    for (const Part &p : parts)
        if (p.from < 0 && p.key.isValid())
            q.bindValue(bound++, p.key);
    m_connection.exec(q);
    if (!q.next()) {
        m_connection.finish(q);
        throw StoreError(QStringLiteral("The data source gave no row for a statement that always gives one"));
    }
    int column = 0;
    for (const Part &p : parts) {
        const int n = p.table->columnCount();
        AheadRow a{p.table, p.kind, p.ordinal, p.key, std::nullopt};
        // A null identity means the join matched nothing. The entry is kept without a row, because
        // knowing that there is none also saves a statement.
        if (!isNull(q.value(column + n))) {
            Row row;
            row.values.resize(n);
            for (int i = 0; i < n; ++i)
                row.values[i] = valueFromDatabase(p.table->columns[i].kind, q.value(column + i));
            row.rowId = q.value(column + n).toLongLong();
            row.version = q.value(column + n + 1).toLongLong();
            a.row = std::move(row);
        }
        column += n + 2;
        m_ahead.push_back(std::move(a));
    }
    // m_ahead has one entry for each part in the same order, so i fits both. The key becomes the
    // number the server really compared with, which ahead() needs to recognise the question.
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].from >= 0)
            m_ahead[i].key = q.value(column++);
    if (stockAhead) {
        const std::array<qint64, 2> last{q.value(column).toLongLong(), q.value(column + 1).toLongLong()};
        // The counts are the same for the whole statement, so each stock row found gets them, with
        // the transaction they were read in.
        for (AheadRow &a : m_ahead)
            if (a.table == &tables::stock && a.row) {
                a.row->registerLast = last;
                a.row->readIn = m_connection.inTransaction() ? m_connection.transactionSerial() : 0;
            }
    }
    m_connection.finish(q);
}

// Finds the stored answer to exactly this question about the open table, or null if the cursor has
// to ask itself. An entry without a row is an answer as well. The pointer is good until m_ahead
// changes.
const TableSession::AheadRow *TableSession::ahead(Lookup::Kind kind, int ordinal, const QVariant &key) const
{
    for (const AheadRow &a : m_ahead) {
        if (a.table != m_table || a.kind != kind || a.ordinal != ordinal)
            continue;
        switch (kind) {
        case Lookup::Kind::First:
        case Lookup::Kind::Last:
            return &a;
        case Lookup::Kind::Row:
            if (a.key.toLongLong() == key.toLongLong())
                return &a;
            break;
        case Lookup::Kind::Number:
        case Lookup::Kind::NextNumber:
            // Only where the statement compared with the very number asked
            // for: a number taken from another row may be something else
            // (a null, a fraction) that find() would not have looked for.
            if (!isNull(a.key) && isNumberValue(a.key) && a.key.toDouble() == key.toDouble())
                return &a;
            break;
        }
    }
    return nullptr;
}

// Copies the row and leaves the entry in place, so the same answer can serve again after the
// cursor has moved away.
void TableSession::standOn(const AheadRow &ahead)
{
    m_rows.clear();
    if (ahead.row)
        m_rows.push_back(*ahead.row);
    m_state = m_rows.empty() ? State::AtEnd : State::OnRow;
}

// Drops the table's answers as a whole, since one write can change which row is first or last or
// holds a number. Answers about other tables stay.
void TableSession::forgetAheadOfTable()
{
    std::erase_if(m_ahead, [this](const AheadRow &a) { return a.table == m_table; });
}

} // namespace cylidex
