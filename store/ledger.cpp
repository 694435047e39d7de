#include "store/ledger.h"

#include "store/faultinjection.h"
#include "store/ledgerschema.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "store/values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringList>
#include <QSysInfo>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace cylidex {

namespace {

QString &hostOverride()
{
    static QString host;
    return host;
}

const QString passwordSet = QStringLiteral("set");
const QString passwordChanged = QStringLiteral("changed");

QString opText(LoggedRow::Op op)
{
    switch (op) {
    case LoggedRow::Op::Added: return QStringLiteral("add");
    case LoggedRow::Op::Changed: return QStringLiteral("change");
    case LoggedRow::Op::Deleted: return QStringLiteral("delete");
    case LoggedRow::Op::Rows: return QStringLiteral("rows");
    }
    return QString();
}

std::optional<LoggedRow::Op> opOf(const QString &text)
{
    for (LoggedRow::Op op : {LoggedRow::Op::Added, LoggedRow::Op::Changed, LoggedRow::Op::Deleted, LoggedRow::Op::Rows})
        if (opText(op) == text)
            return op;
    return std::nullopt;
}

QJsonValue jsonOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(v.toString());
}

QVariant fromJson(const QJsonValue &v)
{
    if (v.isString())
        return QVariant(v.toString());
    if (v.isDouble())
        return QVariant(numberText(v.toDouble()));
    return QVariant();
}

// A typed null, as the driver needs one for a parameter.
QVariant nullOf(QMetaType::Type type)
{
    return QVariant(QMetaType(type));
}

QVariant bigint(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return nullOf(QMetaType::LongLong);
    return QVariant(qlonglong(v.toLongLong()));
}

QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? nullOf(QMetaType::QString) : QVariant(s);
}

// A change of the stock column `ordinal` (its reason filled in when written).
StockLine stockChange(int ordinal, qint64 before, qint64 after, bool first)
{
    StockLine s;
    s.ctype = ordinal == col::stock::domestic ? QStringLiteral("Domestic") : QStringLiteral("Commercial");
    s.before = before;
    s.after = after;
    s.first = first;
    return s;
}

QVariant datedText(QDate d)
{
    return d.isValid() ? QVariant(dateText(d)) : nullOf(QMetaType::QString);
}

// The record number of a row: column 0 of consumer, booking and delivery.
QVariant numberOfRow(const TableDef &table, const QVector<QVariant> &values)
{
    if (!table.indexedNumber || values.isEmpty())
        return QVariant();
    const QVariant &n = values[numberColumn];
    return isNumberValue(n) ? QVariant(qlonglong(n.toLongLong())) : QVariant();
}

const QString ledgerTime = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
const QString serverTime = QStringLiteral("to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");

struct LogLine
{
    QString action;
    QVariant conNo, bookId, delId;
    QString changes;
};

// The statements of a transaction's ledger lines: register lines and at
// most one log line. PostgreSQL: one statement, the register's INSERT (each
// line with its check against the register's last count) as a
// data-modifying part of the log's INSERT, so that the lines cost no round
// trip of their own; SQLite: the register's lines and the log line, each
// one INSERT.
void writeLines(Connection &c, const std::vector<StockLine> &stock, const std::optional<LogLine> &log)
{
    if (stock.empty() && !log)
        return;
    const QString host = counterHost();
    QVariantList values;
    QString sql;
    if (c.backend() == Backend::PostgreSQL) {
        QStringList parts;
        parts << QStringLiteral("\"now\" AS (SELECT %1 AS \"at\")").arg(serverTime);
        if (!stock.empty()) {
            QStringList rows;
            int n = 0;
            for (const StockLine &s : stock) {
                rows << QStringLiteral("(%1, CAST(? AS text), CAST(? AS bigint), CAST(? AS bigint), CAST(? AS text), CAST(? AS bigint), "
                                       "CAST(? AS text), CAST(? AS text), CAST(? AS integer), CAST(? AS integer))")
                            .arg(++n);
                values << s.ctype << qlonglong(s.before) << qlonglong(s.after) << s.why << bigint(s.delId) << textOrNull(s.reference)
                       << datedText(s.dated) << qlonglong(s.first ? 1 : 0) << qlonglong(s.checkOnly ? 0 : 1);
            }
            parts << QStringLiteral("\"x\" (\"n\", \"ctype\", \"before\", \"after\", \"why\", \"del_id\", \"reference\", \"dated\", \"first\", "
                                    "\"line\") AS (VALUES %1)")
                         .arg(rows.join(QStringLiteral(", ")));
            const QString insert = QStringLiteral(
                "INSERT INTO \"stock_register\" (\"at\", \"host\", \"login\", \"ctype\", \"change\", \"count_after\", \"why\", \"del_id\", "
                "\"reference\", \"dated\") "
                "SELECT t.\"at\", CAST(? AS text), CAST(current_user AS text), s.\"ctype\", s.\"change\", s.\"count_after\", s.\"why\", "
                "s.\"del_id\", s.\"reference\", s.\"dated\" FROM \"now\" t, ("
                "SELECT CASE WHEN x.\"ctype\" = 'Domestic' THEN 0 ELSE 1 END AS \"k\", x.\"ctype\", x.\"before\" - l.\"last\" AS \"change\", "
                "x.\"before\" AS \"count_after\", "
                "CAST('%1' AS text) AS \"why\", CAST(NULL AS bigint) AS \"del_id\", CAST(NULL AS text) AS \"reference\", "
                "CAST(NULL AS text) AS \"dated\" "
                "FROM \"x\" x CROSS JOIN LATERAL (SELECT coalesce((SELECT r.\"count_after\" FROM \"stock_register\" r "
                "WHERE r.\"ctype\" = x.\"ctype\" ORDER BY r.\"row_id\" DESC LIMIT 1), 0) AS \"last\") l "
                "WHERE x.\"first\" = 1 AND l.\"last\" <> x.\"before\" "
                "UNION ALL SELECT 10 + x.\"n\", x.\"ctype\", x.\"after\" - x.\"before\", x.\"after\", x.\"why\", x.\"del_id\", x.\"reference\", "
                "x.\"dated\" "
                "FROM \"x\" x WHERE x.\"line\" = 1) s ORDER BY s.\"k\"")
                                       .arg(why::foundChanged);
            values << host;
            if (log)
                parts << QStringLiteral("\"r\" AS (%1)").arg(insert);
            else
                sql = QStringLiteral("WITH %1 %2").arg(parts.join(QStringLiteral(", ")), insert);
        }
        if (log) {
            sql = QStringLiteral("WITH %1 INSERT INTO \"edit_log\" (\"at\", \"host\", \"login\", \"action\", \"con_no\", \"book_id\", \"del_id\", \"changes\") "
                                 "SELECT t.\"at\", CAST(? AS text), CAST(current_user AS text), CAST(? AS text), CAST(? AS bigint), "
                                 "CAST(? AS bigint), CAST(? AS bigint), CAST(? AS text) FROM \"now\" t")
                      .arg(parts.join(QStringLiteral(", ")));
            values << host << log->action << bigint(log->conNo) << bigint(log->bookId) << bigint(log->delId) << log->changes;
        }
    } else {
        // SQLite: the register's lines, then the log line, each into its
        // table. The store knows the register's last counts (it reads them
        // with the stock row), so every register line is decided here. (A
        // single statement through a view with an INSTEAD OF trigger measured
        // three to four times slower: the driver prepares a statement again
        // for every execution, and the trigger's program with it; and on
        // SQLite a statement costs no round trip.)
        QStringList rows;
        QVariantList lineValues;
        for (const StockLine &s : stock) {
            if (s.checkOnly)
                continue;
            rows << QStringLiteral("(%1, ?, NULL, ?, ?, ?, ?, %2, %3, %4)")
                        .arg(ledgerTime, s.delId.isValid() && !s.delId.isNull() ? QStringLiteral("?") : QStringLiteral("NULL"),
                             s.reference.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("?"),
                             s.dated.isValid() ? QStringLiteral("?") : QStringLiteral("NULL"));
            lineValues << host << s.ctype << qlonglong(s.after - s.before) << qlonglong(s.after) << s.why;
            if (s.delId.isValid() && !s.delId.isNull())
                lineValues << qlonglong(s.delId.toLongLong());
            if (!s.reference.isEmpty())
                lineValues << s.reference;
            if (s.dated.isValid())
                lineValues << dateText(s.dated);
        }
        if (!rows.isEmpty()) {
            QSqlQuery &q = c.prepared(QStringLiteral("INSERT INTO \"stock_register\" (\"at\", \"host\", \"login\", \"ctype\", \"change\", \"count_after\", "
                                                     "\"why\", \"del_id\", \"reference\", \"dated\") VALUES %1")
                                          .arg(rows.join(QStringLiteral(", "))));
            for (int i = 0; i < lineValues.size(); ++i)
                q.bindValue(i, lineValues[i]);
            c.exec(q);
            c.finish(q);
        }
        if (!log)
            return;
        sql = QStringLiteral("INSERT INTO \"edit_log\" (\"at\", \"host\", \"login\", \"action\", \"con_no\", \"book_id\", \"del_id\", \"changes\") "
                             "VALUES (%1, ?, NULL, ?, ?, ?, ?, ?)")
                  .arg(ledgerTime);
        values << host << log->action << bigint(log->conNo) << bigint(log->bookId) << bigint(log->delId) << log->changes;
    }
    // The statement of the transaction that needs no answer: it goes with the
    // transaction's other writes, just before the COMMIT.
    QSqlQuery &q = c.prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    c.exec(q);
    c.finish(q);
}

} // namespace

QString ledgerTimeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime ledgerTimeOf(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    if (!t.isValid())
        return QDateTime();
    t.setTimeZone(QTimeZone::utc());
    return t;
}

qint64 stockCount(const QVariant &value)
{
    const double n = numberOf(value);
    if (!std::isfinite(n))
        return 0;
    if (n >= 9.0e18)
        return qint64(9.0e18);
    if (n <= -9.0e18)
        return qint64(-9.0e18);
    return qint64(n);
}

QVariant loggedValue(ColumnKind kind, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (kind) {
    case ColumnKind::Text:
        return QVariant(value.toString());
    case ColumnKind::Integer:
        if (isNumberValue(value))
            return QVariant(QString::number(value.toLongLong()));
        return QVariant(value.toString());
    case ColumnKind::Real:
        if (isNumberValue(value))
            return QVariant(numberText(value.toDouble()));
        return QVariant(value.toString());
    case ColumnKind::Date:
        if (value.typeId() == QMetaType::QDate)
            return QVariant(dateText(value.toDate()));
        return QVariant(value.toString());
    }
    return QVariant();
}

QString changesText(const std::vector<LoggedRow> &rows)
{
    QJsonArray out;
    for (const LoggedRow &r : rows) {
        QJsonObject o;
        o.insert(QStringLiteral("t"), r.tableName);
        if (r.number.isValid() && !r.number.isNull())
            o.insert(QStringLiteral("n"), QJsonValue(double(r.number.toLongLong())));
        o.insert(QStringLiteral("op"), opText(r.op));
        QJsonArray cols;
        for (const auto &[name, before, after] : r.columns)
            cols.append(QJsonArray{name, jsonOf(before), jsonOf(after)});
        o.insert(QStringLiteral("c"), cols);
        out.append(o);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

std::vector<LoggedRow> changesFromText(const QString &text)
{
    std::vector<LoggedRow> rows;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return rows;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        LoggedRow r;
        r.tableName = o.value(QStringLiteral("t")).toString();
        r.table = tableByName(r.tableName);
        if (o.value(QStringLiteral("n")).isDouble())
            r.number = QVariant(qlonglong(o.value(QStringLiteral("n")).toDouble()));
        r.op = opOf(o.value(QStringLiteral("op")).toString()).value_or(LoggedRow::Op::Changed);
        for (const QJsonValue &c : o.value(QStringLiteral("c")).toArray()) {
            const QJsonArray triple = c.toArray();
            r.columns.emplace_back(triple.at(0).toString(), fromJson(triple.at(1)), fromJson(triple.at(2)));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<EditLogPart> editLogParts(const QString &changes)
{
    std::vector<EditLogPart> parts;
    for (const LoggedRow &row : changesFromText(changes)) {
        if (row.columns.empty())
            parts.push_back({row.tableName, row.number, QString(), QVariant(), QVariant()});
        for (const auto &[column, before, after] : row.columns)
            parts.push_back({row.tableName, row.number, column, before, after});
    }
    return parts;
}

QString counterText(const QString &host, const QString &login)
{
    return login.isEmpty() ? host : QStringLiteral("%1 (%2)").arg(host, login);
}

QString counterHost()
{
    if (!hostOverride().isEmpty())
        return hostOverride();
    static const QString host = QSysInfo::machineHostName();
    return host;
}

void setCounterHostForTesting(const QString &host)
{
    hostOverride() = host;
}

void PendingLedger::setAction(const QString &action, const QString &stockReason)
{
    m_action = action;
    m_reason = stockReason;
}

void PendingLedger::setReceipt(const QString &reference, QDate dated)
{
    m_reference = reference;
    m_dated = dated;
}

void PendingLedger::noteRow(LoggedRow row, const QVector<QVariant> &values)
{
    if (m_rows.empty()) {
        m_rowsAction = m_action;
        m_rowsReason = m_reason;
        m_rowsReference = m_reference;
        m_rowsDated = m_dated;
    }
    // The numbers the line is found by: the consumer, the booking and the
    // delivery the action touched (the first of each).
    const auto note = [&](QVariant &into, int ordinal) {
        if ((into.isValid() && !into.isNull()) || ordinal >= values.size())
            return;
        const QVariant &v = values[ordinal];
        if (isNumberValue(v))
            into = QVariant(qlonglong(v.toLongLong()));
    };
    if (row.table == &tables::consumer) {
        note(m_conNo, col::consumer::con_no);
    } else if (row.table == &tables::booking) {
        note(m_bookId, col::booking::book_id);
        note(m_conNo, col::booking::con_no);
    } else if (row.table == &tables::delivery) {
        note(m_delId, col::delivery::del_id);
        note(m_bookId, col::delivery::book_id);
        note(m_conNo, col::delivery::con_no);
    }
    m_rows.push_back(std::move(row));
}

void PendingLedger::added(const TableDef &table, const QVector<QVariant> &values, const RegisterCounts &registerLast)
{
    LoggedRow row;
    row.table = &table;
    row.tableName = QString::fromLatin1(table.name);
    row.op = LoggedRow::Op::Added;
    row.number = numberOfRow(table, values);
    for (int i = 0; i < table.columnCount() && i < values.size(); ++i) {
        if (&table == &tables::password) {
            // A password is never kept here, in any form: only that it was set.
            row.columns.emplace_back(QString::fromLatin1(table.columns[i].name), QVariant(), QVariant(passwordSet));
            continue;
        }
        const QVariant after = loggedValue(table.columns[i].kind, values[i]);
        if (after.isValid())
            row.columns.emplace_back(QString::fromLatin1(table.columns[i].name), QVariant(), after);
    }
    if (&table == &tables::stock) {
        // A new stock row: each count from none (0).
        for (int i : {int(col::stock::domestic), int(col::stock::commercial)})
            if (i < values.size())
                noteStock(i, 0, stockCount(values[i]), registerLast);
    }
    noteRow(std::move(row), values);
}

void PendingLedger::noteStock(int ordinal, qint64 before, qint64 after, const RegisterCounts &registerLast)
{
    StockLine line = stockChange(ordinal, before, after, true);
    line.checkOnly = after == before;
    for (const StockLine &s : m_stock)
        line.first = line.first && s.ctype != line.ctype;
    if (registerLast && line.first) {
        // The register's last count is known: a difference is a line of its
        // own, found changed, and nothing is left to compare in the write.
        const qint64 last = (*registerLast)[ordinal == col::stock::domestic ? 0 : 1];
        if (last != before) {
            StockLine found = stockChange(ordinal, last, before, false);
            found.why = why::foundChanged;
            m_stock.push_back(found);
        }
        line.first = false;
    }
    if (line.checkOnly && !line.first)
        return;
    m_stock.push_back(line);
}

void PendingLedger::changed(const TableDef &table, const QVector<QVariant> &before, const std::vector<std::pair<int, QVariant>> &after,
                            const RegisterCounts &registerLast)
{
    LoggedRow row;
    row.table = &table;
    row.tableName = QString::fromLatin1(table.name);
    row.op = LoggedRow::Op::Changed;
    QVector<QVariant> values = before;
    bool stockChanged[2] = {false, false};
    for (const auto &[ordinal, value] : after) {
        if (ordinal < 0 || ordinal >= table.columnCount() || ordinal >= before.size())
            continue;
        values[ordinal] = value;
        if (before[ordinal] == value && before[ordinal].isNull() == value.isNull())
            continue;
        const QString name = QString::fromLatin1(table.columns[ordinal].name);
        if (&table == &tables::password) {
            row.columns.emplace_back(name, QVariant(), QVariant(passwordChanged));
            continue;
        }
        row.columns.emplace_back(name, loggedValue(table.columns[ordinal].kind, before[ordinal]),
                                 loggedValue(table.columns[ordinal].kind, value));
        if (&table == &tables::stock) {
            noteStock(ordinal, stockCount(before[ordinal]), stockCount(value), registerLast);
            stockChanged[ordinal == col::stock::domestic ? 0 : 1] = true;
        }
    }
    // A write of the stock row checks both counts against the register, so
    // that a hand edit of the count it leaves is found as soon as the other.
    if (&table == &tables::stock) {
        for (int ordinal : {int(col::stock::domestic), int(col::stock::commercial)}) {
            if (!stockChanged[ordinal == col::stock::domestic ? 0 : 1] && ordinal < before.size())
                noteStock(ordinal, stockCount(before[ordinal]), stockCount(before[ordinal]), registerLast);
        }
    }
    row.number = numberOfRow(table, values);
    noteRow(std::move(row), values);
}

void PendingLedger::deleted(const TableDef &table, const QVector<QVariant> &values, const RegisterCounts &registerLast)
{
    LoggedRow row;
    row.table = &table;
    row.tableName = QString::fromLatin1(table.name);
    row.op = LoggedRow::Op::Deleted;
    row.number = numberOfRow(table, values);
    for (int i = 0; i < table.columnCount() && i < values.size(); ++i) {
        if (&table == &tables::password)
            continue;
        const QVariant before = loggedValue(table.columns[i].kind, values[i]);
        if (before.isValid())
            row.columns.emplace_back(QString::fromLatin1(table.columns[i].name), before, QVariant());
    }
    if (&table == &tables::stock) {
        for (int i : {int(col::stock::domestic), int(col::stock::commercial)})
            if (i < values.size())
                noteStock(i, stockCount(values[i]), 0, registerLast);
    }
    noteRow(std::move(row), values);
}

void PendingLedger::write(Connection &connection)
{
    if (m_rows.empty() || faultinjection::ledgerOff()) {
        clear();
        return;
    }
    LogLine log;
    // Every write of the forms names its action; a write made without one
    // (a tool's own use of the store) is still recorded.
    log.action = m_rowsAction.isEmpty() ? QStringLiteral("(no action named)") : m_rowsAction;
    log.conNo = m_conNo;
    log.bookId = m_bookId;
    log.delId = m_delId;
    log.changes = changesText(m_rows);
    // The register's lines say why, and carry the delivery the cylinders
    // left with or came back from.
    std::vector<StockLine> stock = m_stock;
    for (StockLine &s : stock) {
        if (s.why == why::foundChanged)
            continue;
        s.why = m_rowsReason.isEmpty() ? (m_rowsAction.isEmpty() ? QStringLiteral("changed") : QStringLiteral("changed by ") + m_rowsAction)
                                       : m_rowsReason;
        s.reference = m_rowsReference;
        s.dated = m_rowsDated;
        if (m_rowsReason == why::delivered || m_rowsReason == why::returned)
            s.delId = m_delId;
    }
    // A count found changed is recorded before the changes this write makes,
    // domestic before commercial; the changes follow in the order made.
    const auto rank = [](const StockLine &s) {
        if (s.why == why::foundChanged || s.checkOnly)
            return s.ctype == QLatin1String("Domestic") ? 0 : 1;
        return 2;
    };
    std::stable_sort(stock.begin(), stock.end(), [&](const StockLine &a, const StockLine &b) { return rank(a) < rank(b); });
    // Cleared first: a failure of the statement rolls the transaction back.
    clear();
    writeLines(connection, stock, log);
}

void PendingLedger::clear()
{
    m_rows.clear();
    m_stock.clear();
    m_conNo = m_bookId = m_delId = QVariant();
    m_rowsAction.clear();
    m_rowsReason.clear();
    m_rowsReference.clear();
    m_rowsDated = QDate();
}

EditLogAction::EditLogAction(TableSession &session, const QString &action, const QString &stockReason)
    : EditLogAction(session.connection(), action, stockReason)
{
}

EditLogAction::EditLogAction(Connection &connection, const QString &action, const QString &stockReason)
    : m_connection(connection)
{
    PendingLedger &l = m_connection.ledger();
    m_previousAction = l.action();
    m_previousReason = l.stockReason();
    m_previousReference = l.reference();
    m_previousDated = l.dated();
    l.setAction(action, stockReason);
    l.setReceipt(QString(), QDate());
}

EditLogAction::~EditLogAction()
{
    PendingLedger &l = m_connection.ledger();
    l.setAction(m_previousAction, m_previousReason);
    l.setReceipt(m_previousReference, m_previousDated);
}

void EditLogAction::setReceipt(const QString &reference, QDate dated)
{
    m_connection.ledger().setReceipt(reference, dated);
}

void writeRegisterLines(Connection &connection, const QList<StockLine> &lines)
{
    writeLines(connection, std::vector<StockLine>(lines.begin(), lines.end()), std::nullopt);
}

void writeToolLine(Connection &connection, const QString &action, const QList<std::pair<QString, qlonglong>> &rows)
{
    std::vector<LoggedRow> logged;
    for (const auto &[table, count] : rows) {
        LoggedRow r;
        r.tableName = table;
        r.table = tableByName(table);
        r.op = LoggedRow::Op::Rows;
        r.columns.emplace_back(QStringLiteral("rows"), QVariant(), QVariant(QString::number(count)));
        logged.push_back(std::move(r));
    }
    LogLine log;
    log.action = action;
    log.changes = changesText(logged);
    writeLines(connection, {}, log);
}

} // namespace cylidex
