#include "store/connection.h"

#include "store/faultinjection.h"
#include "store/storeerror.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <atomic>
#include <map>
#include <vector>

namespace cylidex {

namespace {
QAtomicInt connectionCounter;
// Moved on by Connection::forgetCatalogue(): index names read before are read again.
std::atomic<quint64> catalogueGeneration{1};

QString newName()
{
    return QStringLiteral("cylidex-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
}

// Connections to a PostgreSQL server that a Connection let go of, kept open
// for the next one to the same data source with their prepared statements: a
// form opens its connections when it loads, and connecting to a server costs
// far more than all the statements of a load (tens of milliseconds, and the
// server's new session learns the tables and types again). A SQLite
// connection costs little to open and is not kept: a new one also follows a
// data source that was changed to name another file.
struct IdleConnection
{
    QString name;
    Backend backend;
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;
    QSet<QString> checkedTables;
    std::optional<QSet<QString>> indexNames;
    quint64 catalogueGeneration;
};
constexpr size_t idlePerDataSource = 4;

std::map<QString, std::vector<IdleConnection>> &idleConnections()
{
    static std::map<QString, std::vector<IdleConnection>> idle;
    return idle;
}

void closeIdle(IdleConnection &c)
{
    c.statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(c.name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(c.name);
}

// Kept connections close when the application object goes, before the
// driver manager does.
bool closesWithApplication = false;

void closeAllIdleAtExit()
{
    closesWithApplication = false;
    for (auto &[source, list] : idleConnections())
        for (IdleConnection &c : list)
            closeIdle(c);
    idleConnections().clear();
}

// The one lock every writing transaction of the program holds on a
// PostgreSQL server until its end: writers follow one another, as they do on
// SQLite, so that what a writer reads after taking it is what is stored.
// The key is the program's own ("CYLX"), in the 64-bit advisory lock space;
// the wait for it is bounded by the transaction's lock_timeout.
const QString pgWriteLock = QStringLiteral("SELECT set_config('lock_timeout', ?, true), pg_advisory_xact_lock(1129925720)");

// SQLite reports another connection's write lock as busy or locked.
bool isBusy(const QString &text)
{
    return text.contains(QLatin1String("database is locked")) || text.contains(QLatin1String("database is busy"))
           || text.contains(QLatin1String("(5)")) || text.contains(QLatin1String("(6)"));
}

// Whether the server still answers on this connection: a writer lock that
// was not granted within the bound leaves a healthy connection, a server
// that went away does not.
bool answers(const QSqlDatabase &db)
{
    QSqlQuery probe(db);
    return probe.exec(QStringLiteral("SELECT 1")) && probe.next();
}

QString errorText(const QSqlError &e)
{
    QString text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown error of the data source");
    return text;
}
} // namespace

int Connection::writeLockWaitMs()
{
    // CYLIDEX_WRITE_WAIT_MS shortens the wait for tests of a counter that
    // holds the lock; anything but a whole number of 1 ms to 1 hour is ignored.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("CYLIDEX_WRITE_WAIT_MS", &ok);
    return ok && ms > 0 && ms <= 3600000 ? ms : 30000;
}

Connection::Connection(QString dataSource)
    : m_dataSource(std::move(dataSource)), m_name(newName())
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
    auto &idle = idleConnections()[m_dataSource];
    if (!idle.empty()) {
        // Taken without asking the server first whether the session still
        // lives (a round trip before every form): its first statement finds
        // out, and one that found it ended runs again on a new connection.
        IdleConnection c = std::move(idle.back());
        idle.pop_back();
        m_name = c.name;
        m_backend = c.backend;
        m_statements = std::move(c.statements);
        m_checkedTables = std::move(c.checkedTables);
        m_indexNames = std::move(c.indexNames);
        m_catalogueGeneration = c.catalogueGeneration;
        m_failed = false;
        m_unanswered = true;
        m_open = true;
        return;
    }
    connectNew();
    m_open = true;
}

void Connection::connectNew()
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
    case QSqlDriver::PostgreSQL: {
        m_backend = Backend::PostgreSQL;
        // The session's one setting, once when it opens: no compiling of a
        // statement to machine code. The server decides on it by a
        // statement's estimated cost, and the day book's figures of a year,
        // read in one statement, cost enough for it to spend 0.6 s compiling
        // a statement that then reads in 0.15 s (measured at a million
        // consumers). A server that cannot take it is used as it is.
        QSqlQuery setting(db);
        setting.exec(QStringLiteral("SET jit = off"));
        break;
    }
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

bool Connection::reconnectAfterFailure(const QString &sql)
{
    if (!m_unanswered)
        return false;
    m_unanswered = false;
    // Outside a transaction a write may have been done before its answer was
    // lost; a read, or anything inside a transaction (which ended with the
    // session), is safe to run again.
    if (!m_driverTransaction && !sql.startsWith(QLatin1String("SELECT")))
        return false;
    // The statements are made again in place on the new connection, so that
    // every reference to them stays good.
    for (const auto &q : std::as_const(m_statements))
        *q = QSqlQuery();
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name = newName();
    m_failed = true; // not kept should the new one fail too
    connectNew();
    m_failed = false;
    QSqlDatabase db = database();
    for (auto it = m_statements.cbegin(); it != m_statements.cend(); ++it) {
        QSqlQuery &q = *it.value();
        q = QSqlQuery(db);
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!q.prepare(it.key()))
            fail(it.key(), errorText(q.lastError()));
    }
    if (m_driverTransaction && !db.transaction())
        fail(QStringLiteral("begin transaction"), errorText(db.lastError()));
    return true;
}

void Connection::close()
{
    if (!m_open)
        return;
    if (m_depth > 0) {
        if (!endTransaction(false))
            m_failed = true;
        m_depth = 0;
    }
    m_open = false;
    m_unanswered = false;
    auto &idle = idleConnections()[m_dataSource];
    if (m_backend == Backend::PostgreSQL && !m_failed && idle.size() < idlePerDataSource && QCoreApplication::instance()) {
        // Every statement ends first, so that the kept connection holds no
        // snapshot of the tables and no lock.
        for (const auto &q : std::as_const(m_statements))
            if (q->isActive())
                finish(*q);
        if (!closesWithApplication) {
            qAddPostRoutine(closeAllIdleAtExit);
            closesWithApplication = true;
        }
        idle.push_back({m_name, m_backend, std::move(m_statements), std::move(m_checkedTables), std::move(m_indexNames),
                        m_catalogueGeneration});
        m_statements.clear();
        m_checkedTables.clear();
        m_indexNames.reset();
        m_name = newName();
        return;
    }
    // Every statement goes before the connection closes, or the driver keeps
    // unfinished statements and their handles.
    m_statements.clear();
    m_checkedTables.clear();
    m_indexNames.reset();
    if (m_backend == Backend::SQLite && !m_failed)
        optimizeBeforeClose();
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void Connection::optimizeBeforeClose()
{
    // SQLite keeps no statistics of its own: PRAGMA optimize gathers those
    // of a table whose indexes this connection's statements used, when the
    // table has none or has grown much since; otherwise it does nothing. The
    // limit keeps such a gathering to a few hundred rows of each index, and
    // a zero busy timeout lets a closing connection give it up at once when
    // another counter is writing. Whatever it meets is left for the next one.
    QSqlDatabase db = database();
    for (const char *sql : {"PRAGMA busy_timeout = 0", "PRAGMA analysis_limit = 400", "PRAGMA optimize"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql)))
            return;
        while (q.next()) {
        }
    }
}

int Connection::idleConnectionCount(const QString &dataSource)
{
    const auto it = idleConnections().find(dataSource);
    return it == idleConnections().end() ? 0 : int(it->second.size());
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
    if (!query.exec()) {
        const QString sql = query.lastQuery();
        const QString text = errorText(query.lastError());
        const QVariantList values = query.boundValues();
        if (!reconnectAfterFailure(sql))
            fail(sql, text);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        if (!query.exec())
            fail(sql, errorText(query.lastError()));
    }
    m_unanswered = false;
}

QVariant Connection::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    exec(q);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    finish(q);
    return v;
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
    // A schema statement may make or drop an index.
    m_indexNames.reset();
    runText(sql, sql);
}

void Connection::runText(const QString &sql, const QString &context)
{
    QSqlQuery q(database());
    if (!q.exec(sql)) {
        const QString text = errorText(q.lastError());
        q = QSqlQuery();
        if (!reconnectAfterFailure(sql))
            fail(context, text);
        QSqlQuery again(database());
        if (!again.exec(sql))
            fail(context, errorText(again.lastError()));
    }
    m_unanswered = false;
}

void Connection::begin()
{
    if (m_depth == 0) {
        faultinjection::beforeStatement(QStringLiteral("begin transaction"));
        faultinjection::record(QStringLiteral("BEGIN"), {});
        startWriting();
    }
    ++m_depth;
}

void Connection::beginSnapshot()
{
    if (m_depth > 0)
        throw StoreError(QStringLiteral("A reading snapshot cannot start inside another transaction"));
    faultinjection::beforeStatement(QStringLiteral("begin transaction"));
    faultinjection::record(QStringLiteral("BEGIN"), {});
    QSqlDatabase db = database();
    if (m_backend == Backend::SQLite) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN DEFERRED")))
            fail(QStringLiteral("begin transaction"), errorText(q.lastError()));
        m_sqlTransaction = true;
    } else {
        if (!db.transaction())
            fail(QStringLiteral("begin transaction"), errorText(db.lastError()));
        m_driverTransaction = true;
        if (m_backend == Backend::PostgreSQL) {
            try {
                runText(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), QStringLiteral("begin transaction"));
            } catch (...) {
                endTransaction(false);
                throw;
            }
        }
    }
    m_depth = 1;
}

void Connection::startWriting()
{
    QSqlDatabase db = database();
    if (m_backend == Backend::SQLite) {
        // The driver's own transactions start deferred: one that reads and then
        // writes fails at once when another connection wrote in between. BEGIN
        // IMMEDIATE takes the write lock first, so that the reads that decide
        // see what is stored; another counter's transaction is waited for, up
        // to the busy timeout of the data source each time, then tried again.
        // Past the bound the counter gives up with nothing written.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                m_sqlTransaction = true;
                return;
            }
            const QString text = errorText(q.lastError());
            if (!isBusy(text))
                fail(QStringLiteral("begin transaction"), text);
            if (waited.elapsed() >= writeLockWaitMs())
                throw BusyError();
            QThread::msleep(20);
        }
    }
    if (!db.transaction())
        fail(QStringLiteral("begin transaction"), errorText(db.lastError()));
    m_driverTransaction = true;
    if (m_backend == Backend::PostgreSQL) {
        try {
            QSqlQuery &lock = prepared(pgWriteLock);
            const QString timeout = QStringLiteral("%1ms").arg(writeLockWaitMs());
            lock.bindValue(0, timeout);
            faultinjection::beforeStatement(lock.lastQuery());
            faultinjection::record(lock.lastQuery(), lock.boundValues());
            bool locked = lock.exec();
            QString text = locked ? QString() : errorText(lock.lastError());
            // A kept connection whose session the server ended meanwhile is
            // replaced, with its transaction begun again, and the lock asked
            // for there.
            if (!locked && reconnectAfterFailure(pgWriteLock)) {
                lock.bindValue(0, timeout);
                locked = lock.exec();
                if (!locked)
                    text = errorText(lock.lastError());
            }
            m_unanswered = false;
            if (!locked) {
                lock.finish();
                endTransaction(false);
                // The statement itself cannot fail on a server that answers:
                // its lock was not granted within the lock timeout.
                if (answers(database()))
                    throw BusyError();
                fail(QStringLiteral("begin transaction"), text);
            }
            finish(lock);
        } catch (const BusyError &) {
            throw;
        } catch (...) {
            endTransaction(false);
            throw;
        }
    }
}

bool Connection::endTransaction(bool commit)
{
    if (m_sqlTransaction) {
        // A COMMIT that meets readers of a database without write-ahead
        // logging waits for them; the transaction stays open meanwhile, and
        // the COMMIT is tried again within the usual bound.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QSqlQuery q(database());
            if (q.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"))) {
                m_sqlTransaction = false;
                return true;
            }
            m_endError = errorText(q.lastError());
            if (!commit || !isBusy(m_endError) || waited.elapsed() >= writeLockWaitMs())
                break;
            QThread::msleep(20);
        }
        m_sqlTransaction = false;
        if (commit) {
            QSqlQuery undo(database());
            undo.exec(QStringLiteral("ROLLBACK"));
        }
        return false;
    }
    QSqlDatabase db = database();
    m_driverTransaction = false;
    if (commit ? db.commit() : db.rollback())
        return true;
    m_endError = errorText(db.lastError());
    if (commit)
        db.rollback();
    return false;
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
    m_depth = 0;
    if (!endTransaction(true)) {
        // Readers that kept the database past the bound: rolled back, nothing stored.
        if (m_backend == Backend::SQLite && isBusy(m_endError))
            throw BusyError();
        fail(QStringLiteral("commit"), m_endError);
    }
}

void Connection::rollback()
{
    if (m_depth == 0)
        return;
    m_depth = 0;
    // An index made inside the transaction is gone again.
    m_indexNames.reset();
    endTransaction(false);
}

bool Connection::hasIndex(const QString &name)
{
    if (!m_indexNames || m_catalogueGeneration != catalogueGeneration.load()) {
        const quint64 generation = catalogueGeneration.load();
        QSqlQuery &q = prepared(m_backend == Backend::PostgreSQL
                                    ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 'dbo'")
                                    : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
        exec(q);
        QSet<QString> names;
        while (q.next())
            names.insert(q.value(0).toString());
        finish(q);
        m_indexNames = std::move(names);
        m_catalogueGeneration = generation;
    }
    return m_indexNames->contains(name);
}

void Connection::forgetCatalogue()
{
    catalogueGeneration.fetch_add(1);
}

QString Connection::quoted(const char *identifier)
{
    return QLatin1Char('"') + QString::fromLatin1(identifier) + QLatin1Char('"');
}

QString Connection::qualified(const char *table, const char *column)
{
    return quoted(table) + QLatin1Char('.') + quoted(column);
}

void Connection::fail(const QString &, const QString &driverText) const
{
    // A connection that failed is not kept for another Connection.
    m_failed = true;
    throw StoreError(driverText);
}

} // namespace cylidex
