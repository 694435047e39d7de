#include "store/connection.h"

#include "store/faultinjection.h"
#include "store/storeerror.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>

namespace cylidex {

namespace {
QAtomicInt connectionCounter;

QString errorText(const QSqlError &e)
{
    QString text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown error of the data source");
    return text;
}
} // namespace

Connection::Connection(QString dataSource)
    : m_dataSource(std::move(dataSource)),
      m_name(QStringLiteral("cylidex-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Connection::~Connection()
{
    close();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::open()
{
    if (m_open)
        return;
    faultinjection::beforeStatement(QStringLiteral("connect to %1").arg(m_dataSource));
    faultinjection::record(QStringLiteral("CONNECT"), {m_dataSource});
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        // Connect by data source name (SQLConnect); QODBC asks for ODBC 2 unless told.
        db.setDatabaseName(m_dataSource);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
        if (!db.open(QString(), QString())) {
            const QString text = errorText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw StoreError(text);
        }
        switch (db.driver()->dbmsType()) {
        case QSqlDriver::PostgreSQL:
            m_backend = Backend::PostgreSQL;
            break;
        case QSqlDriver::SQLite:
            m_backend = Backend::SQLite;
            break;
        default: {
            QSqlQuery probe(db);
            if (probe.exec(QStringLiteral("SELECT sqlite_version()")))
                m_backend = Backend::SQLite;
            else if (probe.exec(QStringLiteral("SELECT version()")))
                m_backend = Backend::PostgreSQL;
            else
                m_backend = Backend::Other;
        }
        }
    }
    m_open = true;
}

void Connection::close()
{
    if (!m_open)
        return;
    if (m_depth > 0) {
        QSqlDatabase db = database();
        db.rollback();
        m_depth = 0;
    }
    // Every statement goes before the connection closes, or the driver keeps
    // unfinished statements and their handles.
    m_statements.clear();
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_open = false;
}

QSqlQuery &Connection::prepared(const QString &sql)
{
    if (!m_open)
        throw StoreError(QStringLiteral("The connection to the data source \"%1\" is not open").arg(m_dataSource));
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        auto q = std::make_shared<QSqlQuery>(database());
        q->setForwardOnly(true);
        q->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!q->prepare(sql))
            fail(sql, errorText(q->lastError()));
        it = m_statements.insert(sql, q);
    }
    return *it.value();
}

void Connection::exec(QSqlQuery &query)
{
    faultinjection::beforeStatement(query.lastQuery());
    faultinjection::record(query.lastQuery(), query.boundValues());
    if (!query.exec())
        fail(query.lastQuery(), errorText(query.lastError()));
}

void Connection::finish(QSqlQuery &query)
{
    // The SQLite driver does not end a statement without parameters whose
    // result is let go before its end. Left so, it keeps the connection
    // reading an old snapshot of the tables, stops the connection from
    // creating or dropping a table, and, run again outside a transaction,
    // reports no rows. Reading the rest of the result ends it; every
    // statement that may be left so reads a row or a few.
    if (m_backend == Backend::SQLite && query.isActive() && query.boundValues().isEmpty()) {
        while (query.next()) {
        }
    }
    query.finish();
}

void Connection::execDirect(const QString &sql)
{
    if (!m_open)
        throw StoreError(QStringLiteral("The connection to the data source \"%1\" is not open").arg(m_dataSource));
    faultinjection::beforeStatement(sql);
    faultinjection::record(sql, {});
    QSqlQuery q(database());
    if (!q.exec(sql))
        fail(sql, errorText(q.lastError()));
}

void Connection::begin()
{
    if (m_depth == 0) {
        faultinjection::beforeStatement(QStringLiteral("begin transaction"));
        faultinjection::record(QStringLiteral("BEGIN"), {});
        QSqlDatabase db = database();
        if (!db.transaction())
            fail(QStringLiteral("begin transaction"), errorText(db.lastError()));
    }
    ++m_depth;
}

void Connection::commit()
{
    if (m_depth == 0)
        return;
    if (m_depth > 1) {
        --m_depth;
        return;
    }
    try {
        faultinjection::beforeStatement(QStringLiteral("commit"));
        faultinjection::record(QStringLiteral("COMMIT"), {});
    } catch (...) {
        rollback();
        throw;
    }
    QSqlDatabase db = database();
    if (!db.commit()) {
        const QString text = errorText(db.lastError());
        db.rollback();
        m_depth = 0;
        fail(QStringLiteral("commit"), text);
    }
    m_depth = 0;
}

void Connection::rollback()
{
    if (m_depth == 0)
        return;
    m_depth = 0;
    QSqlDatabase db = database();
    db.rollback();
}

QString Connection::quoted(const char *identifier)
{
    return QLatin1Char('"') + QString::fromLatin1(identifier) + QLatin1Char('"');
}

void Connection::fail(const QString &, const QString &driverText) const
{
    throw StoreError(driverText);
}

} // namespace cylidex
