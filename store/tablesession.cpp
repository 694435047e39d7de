#include "store/tablesession.h"

#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/textread.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QSqlRecord>
#include <QStringList>
#include <cmath>
#include <limits>
#include <optional>

namespace cylidex {

namespace {
constexpr int maxBlock = 1024;

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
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
    const TableDef *t = tableByName(name);
    if (!t)
        throw StoreError(QStringLiteral("Invalid object name '%1': no such table").arg(name));
    if (!m_connection.isOpen())
        throw StoreError(QStringLiteral("The connection to the data source \"%1\" is not open").arg(m_connection.dataSource()));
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

void TableSession::settle()
{
    requireTable();
    if (m_state == State::FirstPending)
        fetchFirst();
}

void TableSession::discardEdits()
{
    m_adding = false;
    m_newRow.clear();
    m_edits.clear();
}

bool TableSession::atEnd()
{
    requireTable();
    if (m_adding)
        return false;
    settle();
    return m_state == State::AtEnd;
}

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
    settle();
    if (m_state == State::AtEnd)
        throw StoreError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted (table %1)")
                             .arg(QLatin1String(m_table->name)));
    if (m_rows.size() > 1) {
        m_rows.pop_front();
        return;
    }
    const qint64 after = m_rows.front().rowId;
    if (!fetchAfter(after)) {
        m_rows.clear();
        m_state = State::AtEnd;
    }
}

void TableSession::moveLast()
{
    requireTable();
    discardEdits();
    QSqlQuery &q = m_connection.prepared(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 DESC LIMIT 1")
                                             .arg(selectList(), Connection::quoted(m_table->name),
                                                  Connection::quoted(rowIdColumn)));
    m_connection.exec(q);
    m_rows = readRows(q);
    m_state = m_rows.empty() ? State::AtEnd : State::OnRow;
    m_blockSize = 1;
}

bool TableSession::find(int ordinal, double number)
{
    requireTable();
    discardEdits();
    if (ordinal < 0 || ordinal >= m_table->columnCount())
        throw StoreError(QStringLiteral("Item cannot be found in the collection (column %1 of table %2)")
                             .arg(ordinal).arg(QLatin1String(m_table->name)));
    const ColumnKind kind = m_table->columns[ordinal].kind;
    m_rows.clear();
    m_blockSize = 1;
    if (kind == ColumnKind::Integer || kind == ColumnKind::Real) {
        QVariant bound;
        if (kind == ColumnKind::Integer) {
            // No whole-number column holds 2.5 or a number beyond its 32-bit range.
            if (!std::isfinite(number) || number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0) {
                m_state = State::AtEnd;
                return false;
            }
            bound = QVariant(qlonglong(number));
        } else {
            if (!std::isfinite(number)) {
                m_state = State::AtEnd;
                return false;
            }
            bound = QVariant(number);
        }
        QSqlQuery &q = m_connection.prepared(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4 LIMIT 1")
                .arg(selectList(), Connection::quoted(m_table->name),
                     Connection::quoted(m_table->columns[ordinal].name), Connection::quoted(rowIdColumn)));
        q.bindValue(0, bound);
        m_connection.exec(q);
        m_rows = readRows(q);
        m_state = m_rows.empty() ? State::AtEnd : State::OnRow;
        return !m_rows.empty();
    }
    // Text and date columns never equal a number.
    m_state = State::AtEnd;
    return false;
}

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
    const QVariant stored = toStored(ordinal, value);
    if (m_adding) {
        m_newRow[ordinal] = stored;
        return;
    }
    Row &row = current();
    if (row.deleted)
        throw StoreError(QStringLiteral("The current row of table %1 has been deleted").arg(QLatin1String(m_table->name)));
    m_edits[ordinal] = stored;
}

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
        for (const ColumnDef &c : m_table->columns) {
            cols << Connection::quoted(c.name);
            marks << QStringLiteral("?");
        }
        const bool returning = m_connection.backend() == Backend::PostgreSQL;
        QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(Connection::quoted(m_table->name), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        if (returning)
            sql += QStringLiteral(" RETURNING ") + Connection::quoted(rowIdColumn);
        QSqlQuery &q = m_connection.prepared(sql);
        for (int i = 0; i < m_table->columnCount(); ++i)
            q.bindValue(i, bindable(i, m_newRow[i]));
        // On SQLite storing a row takes two statements; one transaction keeps
        // them whole (it joins the caller's transaction when there is one).
        std::optional<Transaction> both;
        if (!m_connection.inTransaction())
            both.emplace(m_connection);
        m_connection.exec(q);
        // The SQLite driver returns no rows from RETURNING; its own function
        // gives this connection's last row identity instead.
        QSqlQuery &idQuery = returning ? q : m_connection.prepared(QStringLiteral("SELECT last_insert_rowid()"));
        if (!returning) {
            m_connection.finish(q);
            m_connection.exec(idQuery);
        }
        if (!idQuery.next()) {
            m_connection.finish(idQuery);
            throw StoreError(QStringLiteral("The data source did not return the new row of table %1").arg(QLatin1String(m_table->name)));
        }
        Row row;
        row.rowId = idQuery.value(0).toLongLong();
        row.version = 0;
        row.values = m_newRow;
        m_connection.finish(idQuery);
        if (both)
            both->commit();
        discardEdits();
        m_rows.clear();
        m_rows.push_back(std::move(row));
        m_state = State::OnRow;
        m_blockSize = 1;
        return;
    }
    if (m_edits.empty())
        return;
    Row &row = current();
    // Every write holds the writer's lock, also a single one.
    std::optional<Transaction> own;
    if (!m_connection.inTransaction())
        own.emplace(m_connection);
    QStringList assignments;
    for (const auto &[ordinal, value] : m_edits)
        assignments << Connection::quoted(m_table->columns[ordinal].name) + QStringLiteral(" = ?");
    assignments << QStringLiteral("%1 = %1 + 1").arg(Connection::quoted(rowVersionColumn));
    QSqlQuery &q = m_connection.prepared(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4 = ?")
                                             .arg(Connection::quoted(m_table->name), assignments.join(QStringLiteral(", ")),
                                                  Connection::quoted(rowIdColumn), Connection::quoted(rowVersionColumn)));
    int i = 0;
    for (const auto &[ordinal, value] : m_edits)
        q.bindValue(i++, bindable(ordinal, value));
    q.bindValue(i++, QVariant(qlonglong(row.rowId)));
    q.bindValue(i++, QVariant(qlonglong(row.version)));
    m_connection.exec(q);
    const int affected = q.numRowsAffected();
    m_connection.finish(q);
    if (affected != 1)
        throw StoreError(QStringLiteral("The row of table %1 was changed or deleted since it was read").arg(QLatin1String(m_table->name)));
    if (own)
        own->commit();
    for (const auto &[ordinal, value] : m_edits)
        row.values[ordinal] = value;
    ++row.version;
    m_edits.clear();
}

void TableSession::deleteRow()
{
    requireTable();
    if (m_adding)
        throw StoreError(QStringLiteral("Operation is not allowed on a row that has not been stored"));
    Row &row = current();
    if (row.deleted)
        throw StoreError(QStringLiteral("The current row of table %1 has been deleted").arg(QLatin1String(m_table->name)));
    m_edits.clear();
    std::optional<Transaction> own;
    if (!m_connection.inTransaction())
        own.emplace(m_connection);
    QSqlQuery &q = m_connection.prepared(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                                             .arg(Connection::quoted(m_table->name), Connection::quoted(rowIdColumn),
                                                  Connection::quoted(rowVersionColumn)));
    q.bindValue(0, QVariant(qlonglong(row.rowId)));
    q.bindValue(1, QVariant(qlonglong(row.version)));
    m_connection.exec(q);
    const int affected = q.numRowsAffected();
    m_connection.finish(q);
    if (affected != 1)
        throw StoreError(QStringLiteral("The row of table %1 was changed or deleted since it was read").arg(QLatin1String(m_table->name)));
    if (own)
        own->commit();
    row.deleted = true;
}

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
    cols << Connection::qualified(m_table->name, rowIdColumn) << Connection::qualified(m_table->name, rowVersionColumn);
    return cols.join(QLatin1Char(','));
}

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
                if (whole)
                    longTexts.emplace_back(rows.size(), i);
            } else {
                row.values[i] = fromDatabase(i, query.value(i));
            }
        }
        row.rowId = query.value(n).toLongLong();
        row.version = query.value(n + 1).toLongLong();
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
    m_blockSize = 1;
    if (fetchAfter(std::numeric_limits<qint64>::min()))
        m_state = State::OnRow;
    else
        m_state = State::AtEnd;
}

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

QVariant TableSession::toStored(int ordinal, const QVariant &value) const
{
    const ColumnDef &col = m_table->columns[ordinal];
    if (isNull(value))
        return QVariant();
    const auto refuse = [&](const QString &shown) -> StoreError {
        return StoreError(QStringLiteral("Cannot store the value '%1' in column %2: the column holds %3")
                              .arg(shown, m_table->qualifiedColumn(ordinal),
                                   col.kind == ColumnKind::Integer ? QStringLiteral("whole numbers")
                                   : col.kind == ColumnKind::Real  ? QStringLiteral("numbers")
                                                                   : QStringLiteral("dates")));
    };
    switch (col.kind) {
    case ColumnKind::Text:
        if (value.typeId() == QMetaType::QDate)
            return dateText(value.toDate());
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
            if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0)
                throw refuse(value.typeId() == QMetaType::QString ? value.toString().left(80) : numberText(v));
            return QVariant(qlonglong(v));
        }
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
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            throw refuse(value.toString().left(80));
        return QVariant(d);
    }
    }
    return QVariant();
}

QVariant TableSession::fromDatabase(int ordinal, const QVariant &raw) const
{
    if (isNull(raw))
        return QVariant();
    switch (m_table->columns[ordinal].kind) {
    case ColumnKind::Text:
        return raw.toString();
    case ColumnKind::Integer:
        if (isNumberValue(raw))
            return QVariant(qlonglong(raw.toLongLong()));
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
        const QDate d = QDate::fromString(raw.toString().left(10), QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    }
    return QVariant();
}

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

qint64 TableSession::rowIdentity()
{
    requireTable();
    if (m_adding)
        throw StoreError(QStringLiteral("Operation is not allowed on a row that has not been stored"));
    return current().rowId;
}

bool TableSession::findRow(qint64 rowId)
{
    requireTable();
    discardEdits();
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

qlonglong TableSession::nextNumber()
{
    requireTable();
    moveLast();
    if (m_state == State::AtEnd)
        return 1;
    const QVariant last = get(0);
    const qlonglong next = isNull(last) ? 1 : qlonglong(numberOf(last)) + 1;
    if (!find(0, double(next)))
        return next;
    // The table's numbers are out of order (a table made by hand): a second row
    // with the same number could never be found, so the largest one counts.
    const std::optional<double> largest = largestNumber();
    moveFirst();
    qlonglong after = next;
    if (largest && *largest >= double(next))
        after = *largest >= 9.0e18 ? qlonglong(9.0e18) : qlonglong(std::floor(*largest));
    return after + 1;
}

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
        m_connection.exec(q);
        const QString type = q.next() ? q.value(0).toString() : QString();
        const QVariant m = q.value(1);
        m_connection.finish(q);
        if (type == QLatin1String("integer") || type == QLatin1String("real"))
            return numberOf(m);
        if (type != QLatin1String("text") && type != QLatin1String("blob"))
            return std::nullopt;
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
    if (isNumberValue(m))
        return numberOf(m);
    // A column of a text type: its whole numbers, as numbers.
    return value(QStringLiteral("SELECT MAX(CASE WHEN CAST(%1 AS text) ~ '^-{0,1}[0-9]{1,18}$' THEN CAST(CAST(%1 AS text) AS bigint) END) FROM %2")
                     .arg(column, table));
}

} // namespace cylidex
