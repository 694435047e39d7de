#include "store/connection.h"

#include "store/faultinjection.h"
#include "store/ledger.h"
#include "store/lockwait.h"
#include "store/storeerror.h"
#include "store/values.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include <sql.h>
#include <sqlext.h>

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
// The key is the program's own ("CYLX"), in the 64-bit advisory lock space.
// It is tried in short waits rather than waited for, so that the program
// runs between the tries: each try asks for it at once and then up to ? more
// times 5 ms apart on the server (about 50 ms in all), so that a lock let go
// passes on within milliseconds, not a round trip of the client later. Each
// try also bounds every later lock wait of the transaction (a row or table
// lock of another program) by what is left of the writer's bound.
const QString pgTryWriteLock = QStringLiteral(
    "SELECT set_config('lock_timeout', ?, true), CASE WHEN pg_try_advisory_xact_lock(1129925720) THEN true "
    "ELSE EXISTS (SELECT 1 FROM generate_series(1, ?) WHERE CASE WHEN pg_sleep(0.005) IS NULL THEN false "
    "ELSE pg_try_advisory_xact_lock(1129925720) END) END");
constexpr int pgTryWaits = 10; // of 5 ms

// How long the program runs between two tries for the write lock, and how
// long one SQLite try may wait in the driver (which tries twice): short, so
// that the window is never held for long.
constexpr int lockPollMs = 5;
constexpr int sqliteTryMs = 20;

// SQLite reports another connection's write lock as busy or locked (its
// result codes 5 and 6, with extended codes in the higher bits).
bool isBusy(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    if (ok && ((code & 0xff) == 5 || (code & 0xff) == 6))
        return true;
    const QString text = e.text();
    return text.contains(QLatin1String("database is locked")) || text.contains(QLatin1String("database is busy"));
}

// The SQLSTATE of the first diagnostic record a failed statement left.
// psqlODBC gives every error the native code 1, which is all QODBC reports;
// the SQLSTATE is the server's own code for what happened.
QString sqlState(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    if (!result)
        return QString();
    const QVariant handle = result->handle();
    // QODBC hands its statement handle over as a SQLHANDLE, a void pointer.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && handle.metaType() != QMetaType::fromType<void *>()))
        return QString();
    SQLHANDLE statement = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!statement)
        return QString();
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, state, &native, nullptr, 0, &length)))
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char *>(state));
}

// PostgreSQL: a lock wait that passed the transaction's lock_timeout
// (lock_not_available), or a deadlock with another session.
bool isLockState(const QString &state)
{
    return state == QLatin1String("55P03") || state == QLatin1String("40P01");
}

// The text of the failure a deferred write that changed no row gives: the
// server refuses to turn it into a number, so the message fails whole.
QString changedRowText(const char *table)
{
    return QStringLiteral("The row of table %1 was changed or deleted since it was read").arg(QLatin1String(table));
}

// Data sources found to be SQLite in this process: their connections are
// opened with the driver's own busy wait at 1 ms (it would otherwise wait its
// Timeout, twice, before a statement fails, whatever the program's bound),
// and the program waits by its own rule instead.
QSet<QString> &sqliteSources()
{
    static QSet<QString> sources;
    return sources;
}

// How long a SQLite statement outside the write lock's tries waits for
// another connection (a reader meeting a commit without write-ahead
// logging): the driver tries twice, so about the writer's bound in all.
int sqliteStatementWaitMs()
{
    return std::max(1000, Connection::writeLockWaitMs() / 2);
}

QString errorText(const QSqlError &e)
{
    QString text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown error of the data source");
    return text;
}

// A connection the server refused for want of TLS, or a server that could
// not prove it is the office's: said in words, before the driver's text.
QString connectFailureText(const QString &driverText)
{
    QString why;
    if (driverText.contains(QLatin1String("certificate verify failed")))
        why = QStringLiteral("The server could not prove that it is the office's server: its certificate is not signed by the certificate "
                             "authority that the data source names (pqopt=sslrootcert in its entry). Nothing was sent to it.");
    else if (driverText.contains(QLatin1String("does not match host name")))
        why = QStringLiteral("The server could not prove that it is the office's server: its certificate does not name the address that the "
                             "data source uses (Servername in its entry). Nothing was sent to it.");
    else if (driverText.contains(QLatin1String("root certificate file")))
        why = QStringLiteral("The file of the certificate authority that the data source names (pqopt=sslrootcert in its entry) is missing "
                             "or cannot be read, so the server cannot be checked.");
    else if (driverText.contains(QLatin1String("no pg_hba.conf entry")) && driverText.contains(QLatin1String("no encryption")))
        why = QStringLiteral("The server takes encrypted connections only: the data source entry needs SSLmode=verify-full and the office's "
                             "certificate authority (pqopt=sslrootcert=FILE), as cylidex-server prints them.");
    return why.isEmpty() ? driverText : why + QLatin1Char('\n') + driverText;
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

PendingLedger &Connection::ledger()
{
    if (!m_ledger)
        m_ledger = std::make_unique<PendingLedger>();
    return *m_ledger;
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
    const bool sqlite = sqliteSources().contains(m_dataSource);
    connectDriver(sqlite);
    if (m_backend == Backend::SQLite && !sqlite) {
        // Found to be SQLite only now: opened again with the driver's wait
        // cut short (see sqliteSources()), once per process.
        sqliteSources().insert(m_dataSource);
        {
            QSqlDatabase db = database();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        connectDriver(true);
    }
    if (m_backend == Backend::SQLite)
        setBusyTimeout(sqliteStatementWaitMs());
}

void Connection::connectDriver(bool shortDriverWait)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    // Connect by data source name (QODBC makes it "DSN=name"); QODBC asks for
    // ODBC 2 unless told. An attribute after the name overrides the entry's.
    db.setDatabaseName(shortDriverWait ? m_dataSource + QStringLiteral(";Timeout=1") : m_dataSource);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
    if (!db.open(QString(), QString())) {
        const QString text = connectFailureText(errorText(db.lastError()));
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
    if (m_ledger)
        m_ledger->clear();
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
    // A text with half of a surrogate pair has no UTF-8 form: SQLite would
    // store broken bytes and PostgreSQL another character. Refused before
    // anything is sent, whichever path bound it.
    for (const QVariant &v : query.boundValues())
        if (v.typeId() == QMetaType::QString && hasLoneSurrogate(v.toString()))
            throw RefusedValueError(QStringLiteral("A text to be stored holds a broken character (half of a surrogate pair), "
                                                   "which cannot be stored. Nothing was saved."));
    faultinjection::beforeStatement(query.lastQuery());
    faultinjection::record(query.lastQuery(), query.boundValues());
    // Writes queued before this statement go first, in the same order.
    if (!m_deferred.empty())
        sendDeferred(false);
    if (!query.exec()) {
        const QString sql = query.lastQuery();
        const QVariantList values = query.boundValues();
        if (metLock(query) || !reconnectAfterFailure(sql))
            failed(query, sql);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        if (!query.exec())
            failed(query, sql);
    }
    m_unanswered = false;
}

bool Connection::metLock(const QSqlQuery &query) const
{
    if (!m_writing || m_depth == 0)
        return false;
    if (m_backend == Backend::SQLite)
        return isBusy(query.lastError());
    if (m_backend == Backend::PostgreSQL)
        return isLockState(sqlState(query));
    return false;
}

void Connection::failed(const QSqlQuery &query, const QString &context)
{
    if (metLock(query)) {
        // Another program's lock, or a deadlock with it: no failure of the
        // data source. Nothing of the transaction stays.
        m_depth = 0;
        endTransaction(false);
        throw BusyError();
    }
    fail(context, errorText(query.lastError()));
}

std::shared_ptr<const Connection::DeferredResult> Connection::defer(const QString &sql, const QVariantList &values, Expect expect,
                                                                    const char *table)
{
    if (!defersWrites())
        throw StoreError(QStringLiteral("A write can wait for the commit only inside a writing transaction on a server"));
    // As exec(): a text with half of a surrogate pair is refused before anything is queued.
    for (const QVariant &v : values)
        if (v.typeId() == QMetaType::QString && hasLoneSurrogate(v.toString()))
            throw RefusedValueError(QStringLiteral("A text to be stored holds a broken character (half of a surrogate pair), "
                                                   "which cannot be stored. Nothing was saved."));
    faultinjection::beforeStatement(sql);
    faultinjection::record(sql, values);
    auto result = std::make_shared<DeferredResult>();
    QString text = sql;
    if (expect == Expect::OneRow) {
        // The server itself checks that the write changed its one row: a
        // count of another size makes a text that cannot be a number, so the
        // message fails and nothing of it (nor the COMMIT after it) is done.
        text = QStringLiteral("WITH \"written\" AS (%1 RETURNING 1) SELECT CAST(CASE WHEN COUNT(*) = 1 THEN '1' ELSE '%2' END AS integer) "
                              "FROM \"written\"")
                   .arg(sql, changedRowText(table));
    }
    m_deferred.push_back({text, values, expect, result});
    return result;
}

void Connection::sendDeferred(bool commit)
{
    std::vector<Deferred> writes = std::exchange(m_deferred, {});
    if (writes.empty() && !commit)
        return;
    // The lock timeout first: what is left of the bound since the
    // transaction began, so that all of a writer's waits stay within it.
    QStringList texts{QStringLiteral("SELECT set_config('lock_timeout', ?, true)")};
    QVariantList values{QStringLiteral("%1ms").arg(std::max<qint64>(1, writeLockWaitMs() - m_writingSince.elapsed()))};
    for (const Deferred &w : writes) {
        texts << w.sql;
        values += w.values;
    }
    if (commit)
        texts << QStringLiteral("COMMIT");
    QSqlQuery &q = prepared(texts.join(QStringLiteral("; ")));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) {
        // Nothing of the message was done: the whole transaction goes.
        const bool lock = metLock(q);
        QString text = errorText(q.lastError());
        static const QRegularExpression changed(QStringLiteral("The row of table \\w+ was changed or deleted since it was read"));
        if (const QRegularExpressionMatch m = changed.match(text); m.hasMatch())
            text = m.captured(0);
        m_depth = 0;
        endTransaction(false);
        if (lock)
            throw BusyError();
        fail(texts.join(QStringLiteral("; ")), text);
    }
    // One result per statement, in order: the lock timeout's, then each write's.
    bool answered = true;
    for (const Deferred &w : writes) {
        answered = answered && q.nextResult();
        if (!answered)
            break;
        if (w.expect == Expect::Returning) {
            if (!q.next()) {
                answered = false;
                break;
            }
            w.result->value = q.value(0);
        }
        w.result->sent = true;
    }
    while (answered && q.nextResult()) {
    }
    q.finish();
    if (!answered) {
        m_depth = 0;
        endTransaction(false);
        fail(texts.join(QStringLiteral("; ")), QStringLiteral("The data source did not answer every statement of a write"));
    }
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
    if (!m_deferred.empty())
        sendDeferred(false);
    QSqlQuery q(database());
    if (!q.exec(sql)) {
        if (metLock(q))
            failed(q, context);
        const QString text = errorText(q.lastError());
        q = QSqlQuery();
        if (!reconnectAfterFailure(sql))
            fail(context, text);
        QSqlQuery again(database());
        if (!again.exec(sql))
            failed(again, context);
    }
    m_unanswered = false;
}

void Connection::begin()
{
    if (m_depth == 0) {
        ++m_serial;
        if (m_ledger)
            m_ledger->clear();
        faultinjection::beforeStatement(QStringLiteral("begin transaction"));
        faultinjection::record(QStringLiteral("BEGIN"), {});
        m_writingSince.start();
        startWriting();
        m_writing = true;
    }
    ++m_depth;
}

void Connection::beginSnapshot()
{
    if (m_depth > 0)
        throw StoreError(QStringLiteral("A reading snapshot cannot start inside another transaction"));
    ++m_serial;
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

void Connection::setBusyTimeout(int ms)
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms)))
        fail(QStringLiteral("PRAGMA busy_timeout"), errorText(q.lastError()));
    while (q.next()) {
    }
}

void Connection::startWriting()
{
    QSqlDatabase db = database();
    m_lockWaitedMs = 0;
    if (m_backend == Backend::SQLite) {
        // The driver's own transactions start deferred: one that reads and then
        // writes fails at once when another connection wrote in between. BEGIN
        // IMMEDIATE takes the write lock first, so that the reads that decide
        // see what is stored. Another counter's transaction is waited for in
        // short tries (the program runs between them) within the bound; past
        // it the counter gives up with nothing written.
        setBusyTimeout(sqliteTryMs);
        try {
            LockWait wait(writeLockWaitMs());
            for (;;) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                    m_sqlTransaction = true;
                    break;
                }
                if (!isBusy(q.lastError()))
                    fail(QStringLiteral("begin transaction"), errorText(q.lastError()));
                if (!wait.pause(lockPollMs))
                    throw BusyError();
            }
            // The short tries stay for the transaction: what it may still
            // wait for (its COMMIT meeting readers) is waited for the same way.
            m_lockWaitedMs = wait.waitedMs();
        } catch (...) {
            if (m_sqlTransaction)
                endTransaction(false);
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(sqliteStatementWaitMs()));
            while (q.next()) {
            }
            throw;
        }
        return;
    }
    if (!db.transaction())
        fail(QStringLiteral("begin transaction"), errorText(db.lastError()));
    m_driverTransaction = true;
    if (m_backend != Backend::PostgreSQL)
        return;
    try {
        QSqlQuery &lock = prepared(pgTryWriteLock);
        faultinjection::beforeStatement(lock.lastQuery());
        faultinjection::record(lock.lastQuery(), {QStringLiteral("%1ms").arg(writeLockWaitMs()), pgTryWaits});
        LockWait wait(writeLockWaitMs());
        for (;;) {
            // Each try also bounds every later lock wait of the transaction
            // by what is left of the bound, and waits no longer than that.
            const qint64 left = wait.leftMs();
            const QString timeout = QStringLiteral("%1ms").arg(left);
            const int waits = int(std::clamp<qint64>((left - 1) / 5, 0, pgTryWaits));
            lock.bindValue(0, timeout);
            lock.bindValue(1, waits);
            bool done = lock.exec();
            // A kept connection whose session the server ended meanwhile is
            // replaced, with its transaction begun again, and the lock asked
            // for there.
            if (!done && reconnectAfterFailure(pgTryWriteLock)) {
                lock.bindValue(0, timeout);
                lock.bindValue(1, waits);
                done = lock.exec();
            }
            m_unanswered = false;
            // Trying the lock cannot fail on a server that answers.
            if (!done)
                fail(QStringLiteral("begin transaction"), errorText(lock.lastError()));
            // A boolean comes as text ("1", or "t" or "-1" under other
            // settings of the driver) or as a number; QVariant takes "f" for true.
            const QString answer = lock.next() ? lock.value(1).toString().toLower() : QString();
            const bool granted = answer == QLatin1String("1") || answer == QLatin1String("-1") || answer == QLatin1String("t")
                                 || answer == QLatin1String("true");
            finish(lock);
            if (granted)
                break;
            if (!wait.pause(lockPollMs))
                throw BusyError();
        }
        m_lockWaitedMs = wait.waitedMs();
    } catch (...) {
        endTransaction(false);
        throw;
    }
}

bool Connection::endTransaction(bool commit)
{
    const bool writing = m_writing;
    m_writing = false;
    m_endBusy = false;
    m_endCancelled = false;
    // Writes not sent yet are let go: nothing of them was done.
    m_deferred.clear();
    if (m_sqlTransaction) {
        // A COMMIT that meets readers of a database without write-ahead
        // logging waits for them; the transaction stays open meanwhile, and
        // the COMMIT is tried again in short tries, within what the wait for
        // the write lock left of the bound.
        bool done = false;
        {
            LockWait wait(std::max<qint64>(1, writeLockWaitMs() - m_lockWaitedMs));
            for (;;) {
                QSqlQuery q(database());
                if (q.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"))) {
                    done = true;
                    break;
                }
                m_endError = errorText(q.lastError());
                m_endBusy = isBusy(q.lastError());
                // Only a writer's COMMIT has anyone to wait for.
                if (!commit || !m_endBusy || !writing)
                    break;
                try {
                    if (!wait.pause(lockPollMs))
                        break;
                } catch (const WaitCancelled &) {
                    m_endCancelled = true;
                    break;
                }
            }
        }
        if (writing) {
            QSqlQuery q(database());
            q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(sqliteStatementWaitMs()));
            while (q.next()) {
            }
        }
        m_sqlTransaction = false;
        if (done)
            return true;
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
        // The transaction's edit log and register lines go with its writes.
        if (m_ledger && !m_ledger->empty())
            m_ledger->write(*this);
        faultinjection::beforeStatement(QStringLiteral("commit"));
        faultinjection::record(QStringLiteral("COMMIT"), {});
    } catch (...) {
        rollback();
        throw;
    }
    if (!m_deferred.empty()) {
        // The queued writes and the COMMIT travel as one message; on failure
        // the transaction has been rolled back and the error thrown.
        sendDeferred(true);
        m_depth = 0;
        // The server ended the transaction with the message: the driver,
        // which follows the server's transaction state, sends nothing more.
        endTransaction(true);
        return;
    }
    m_depth = 0;
    if (!endTransaction(true)) {
        // Readers that kept the database past the bound, or the clerk gave
        // up waiting for them: rolled back, nothing stored.
        if (m_endCancelled)
            throw WaitCancelled();
        if (m_endBusy)
            throw BusyError();
        fail(QStringLiteral("commit"), m_endError);
    }
}

void Connection::rollback()
{
    if (m_ledger)
        m_ledger->clear();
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
