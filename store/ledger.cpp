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

QVariant fromJson(const QJsonValue &v)
{
    if (v.isString())
        return QVariant(v.toString());
    if (v.isDouble())
        return QVariant(numberText(v.toDouble()));
    return QVariant();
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


// The record number of a row: column 0 of consumer, booking and delivery.
QVariant numberOfRow(const TableDef &table, const QVector<QVariant> &values)
{
    if (!table.indexedNumber || values.isEmpty())
        return QVariant();
    const QVariant &n = values[numberColumn];
    return isNumberValue(n) ? QVariant(qlonglong(n.toLongLong())) : QVariant();
}

const QString ledgerTime = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
// The server's clock at the statement's start: one time for every line of it.
const QString serverTime = QStringLiteral("to_char(statement_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");

struct LogLine
{
    QString action;
    QVariant conNo, bookId, delId;
    QString changes;
};

// The statements of a transaction's ledger lines: register lines (each one
// decided by the store, which read the register's last counts with the
// stock row) and at most one log line. PostgreSQL: one statement, the
// register's INSERT a data-modifying part of the log's, so that the lines
// cost no round trip of their own; SQLite: an INSERT into each table (the
// driver prepares every statement again at each execution, and the single
// statement that wrote both tables through a view and its trigger measured
// three to four times slower; on SQLite a statement costs no round trip).
void writeLines(Connection &c, const std::vector<StockLine> &stock, const std::optional<LogLine> &log)
{
    const bool pg = c.backend() == Backend::PostgreSQL;
    const QString host = counterHost();
    // When and who: the server's clock and login role on PostgreSQL, the PC's clock on SQLite.
    const QString at = pg ? serverTime : ledgerTime;
    const QString login = pg ? QStringLiteral("CAST(current_user AS text)") : QStringLiteral("NULL");
    const auto run = [&c](const QString &sql, const QVariantList &values) {
        // The statement of the transaction that needs no answer: it goes with
        // the transaction's other writes, just before the COMMIT, in the same
        // message as the COMMIT on a server.
        if (c.defersWrites()) {
            c.defer(sql, values, Connection::Expect::Nothing, "edit_log");
            return;
        }
        QSqlQuery &q = c.prepared(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        c.exec(q);
        c.finish(q);
    };

    // Only values are bound; an empty value or a constant of the program's
    // own stands in the text, so that a line binds only what it carries.
    QStringList rows;
    QVariantList registerValues;
    const auto value = [](QVariantList &values, const QVariant &v, const QString &cast) {
        if (!v.isValid() || v.isNull())
            return QStringLiteral("NULL");
        values << v;
        return cast.isEmpty() ? QStringLiteral("?") : QStringLiteral("CAST(? AS %1)").arg(cast);
    };
    const QString text = pg ? QStringLiteral("text") : QString(), whole = pg ? QStringLiteral("bigint") : QString();
    for (const StockLine &s : stock) {
        if (s.checkOnly)
            continue;
        QStringList cells{at, value(registerValues, host, text), login};
        cells << value(registerValues, s.ctype, text) << value(registerValues, qlonglong(s.after - s.before), whole)
              << value(registerValues, qlonglong(s.after), whole) << value(registerValues, s.why, text)
              << value(registerValues, s.delId.isValid() && !s.delId.isNull() ? QVariant(qlonglong(s.delId.toLongLong())) : QVariant(), whole)
              << value(registerValues, s.reference.isEmpty() ? QVariant() : QVariant(s.reference), text)
              << value(registerValues, s.dated.isValid() ? QVariant(dateText(s.dated)) : QVariant(), text);
        rows << QLatin1Char('(') + cells.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    const QString registerInsert = rows.isEmpty() ? QString()
                                                  : QStringLiteral("INSERT INTO \"stock_register\" (\"at\", \"host\", \"login\", \"ctype\", \"change\", "
                                                                   "\"count_after\", \"why\", \"del_id\", \"reference\", \"dated\") VALUES %1")
                                                        .arg(rows.join(QStringLiteral(", ")));
    QString logInsert;
    QVariantList logValues;
    if (log) {
        QStringList cells{at, value(logValues, host, text), login};
        cells << value(logValues, log->action, text) << value(logValues, log->conNo, whole) << value(logValues, log->bookId, whole)
              << value(logValues, log->delId, whole) << value(logValues, log->changes, text);
        logInsert = QStringLiteral("INSERT INTO \"edit_log\" (\"at\", \"host\", \"login\", \"action\", \"con_no\", \"book_id\", \"del_id\", "
                                   "\"changes\") VALUES (%1)")
                        .arg(cells.join(QStringLiteral(", ")));
    }
    if (pg && !registerInsert.isEmpty() && !logInsert.isEmpty()) {
        run(QStringLiteral("WITH \"lines\" AS (%1) %2").arg(registerInsert, logInsert), registerValues + logValues);
        return;
    }
    if (!registerInsert.isEmpty())
        run(registerInsert, registerValues);
    if (!logInsert.isEmpty())
        run(logInsert, logValues);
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

namespace {

// A JSON string of a text: quotes, backslashes and control characters
// escaped; a lone half of a surrogate pair (which no form lets through)
// becomes the replacement character, so that the text stays valid JSON.
void appendJsonString(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

void appendJsonValue(QString &out, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        out += QLatin1String("null");
    else
        appendJsonString(out, v.toString());
}

} // namespace

QString changesText(const std::vector<LoggedRow> &rows)
{
    // Written by hand rather than through QJsonDocument: it is made with every
    // write, and this is several times quicker; changesFromText reads it.
    QString out;
    out.reserve(256);
    out += QLatin1Char('[');
    for (size_t r = 0; r < rows.size(); ++r) {
        const LoggedRow &row = rows[r];
        if (r > 0)
            out += QLatin1Char(',');
        out += QLatin1String("{\"t\":");
        appendJsonString(out, row.tableName);
        if (row.number.isValid() && !row.number.isNull())
            out += QLatin1String(",\"n\":") + QString::number(row.number.toLongLong());
        out += QLatin1String(",\"op\":\"") + opText(row.op) + QLatin1String("\",\"c\":[");
        for (size_t i = 0; i < row.columns.size(); ++i) {
            const auto &[name, before, after] = row.columns[i];
            if (i > 0)
                out += QLatin1Char(',');
            out += QLatin1Char('[');
            appendJsonString(out, name);
            out += QLatin1Char(',');
            appendJsonValue(out, before);
            out += QLatin1Char(',');
            appendJsonValue(out, after);
            out += QLatin1Char(']');
        }
        out += QLatin1String("]}");
    }
    out += QLatin1Char(']');
    return out;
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
            r.number = QVariant(qlonglong(o.value(QStringLiteral("n")).toInteger()));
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
        // A new stock row: each count from none (0), each type with a line
        // of its own, a count of 0 too, so that the register knows both
        // types from the row's start.
        for (int i : {int(col::stock::domestic), int(col::stock::commercial)})
            if (i < values.size())
                noteStock(i, 0, stockCount(values[i]), registerLast, true);
    }
    noteRow(std::move(row), values);
}

void PendingLedger::noteStock(int ordinal, qint64 before, qint64 after, const RegisterCounts &registerLast, bool always)
{
    StockLine line = stockChange(ordinal, before, after, true);
    line.checkOnly = after == before && !always;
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
    if (always)
        line.first = false;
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
