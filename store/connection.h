#pragma once

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <vector>
#include <optional>

namespace cylidex {

class PendingLedger;

enum class Backend { SQLite, PostgreSQL, Other };

// One named ODBC connection to a data source, opened by the data source's name
// with empty credentials. It keeps its prepared statements for reuse, turns every
// driver failure into StoreError and counts transactions so that nested guards
// join the outermost one.
class Connection
{
public:
    explicit Connection(QString dataSource = QStringLiteral("gas"));
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the connection, taking one this process keeps open from an
    // earlier Connection to the same PostgreSQL data source when there is one.
    void open();
    // Rolls back an unfinished transaction and lets the connection go; a
    // healthy one to a PostgreSQL server is kept open for the next Connection
    // to the data source.
    void close();
    // How many connections to a data source are kept open for reuse (they
    // close when the application object goes).
    static int idleConnectionCount(const QString &dataSource = QStringLiteral("gas"));
    bool isOpen() const { return m_open; }
    Backend backend() const { return m_backend; }
    const QString &dataSource() const { return m_dataSource; }
    QSqlDatabase database() const;

    // A prepared, forward-only statement for this SQL text, made once per connection.
    QSqlQuery &prepared(const QString &sql);
    // Executes a prepared statement with its bound values; throws StoreError on failure.
    void exec(QSqlQuery &query);
    // Lets the result of an executed statement go, ending the statement, so
    // that the connection reads fresh data next; use it instead of
    // QSqlQuery::finish() for statements of this connection.
    void finish(QSqlQuery &query);
    // The first column of the first row of a prepared statement with these
    // bound values, or an invalid QVariant when it gives no row; throws
    // StoreError on failure.
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // Executes SQL text that carries no values (schema statements); throws on failure.
    void execDirect(const QString &sql);

    // Starts a writing transaction: it holds the database's write lock (SQLite)
    // or the program's writer lock (PostgreSQL) from its start to its end, so
    // that what it reads is what is stored while it writes. Another counter's
    // writing transaction is waited for in short tries, with the observer of
    // the current LockWaitScope told between them (lockwait.h); a wait beyond
    // writeLockWaitMs() throws BusyError with nothing written. Any later
    // statement of the transaction that meets a lock held by anyone (a row
    // or table lock from another program, a deadlock) rolls everything back
    // and throws BusyError too, within what is left of the same bound.
    void begin();
    // Starts a reading transaction instead: one consistent snapshot of every
    // table (SQLite: a deferred transaction, whose first read fixes what it
    // sees; PostgreSQL: REPEATABLE READ, READ ONLY). It takes no write lock, so
    // counters go on writing meanwhile. Ended by commit() or rollback().
    void beginSnapshot();
    // Commits; a commit that waits for readers past writeLockWaitMs() rolls
    // back and throws BusyError.
    void commit();
    void rollback();
    // How long a writer waits for the lock (about 30 s; CYLIDEX_WRITE_WAIT_MS
    // sets it for tests).
    static int writeLockWaitMs();
    bool inTransaction() const { return m_depth > 0; }
    // Which transaction is in progress: a number that changes with every
    // transaction begun (0 before the first).
    quint64 transactionSerial() const { return m_serial; }

    // The edit log and register lines of the transaction in progress: the
    // writes of a TableSession add to them, and commit() writes them in one
    // statement just before the COMMIT; a rollback drops them.
    PendingLedger &ledger();

    // What a write sent later gives back, once it has been sent.
    struct DeferredResult
    {
        bool sent = false;
        QVariant value; // Expect::Returning: the first column of the row it returned
    };
    enum class Expect {
        OneRow,    // the write must change exactly one row, or the transaction fails
        Returning, // the write returns one row (an INSERT ... RETURNING)
        Nothing,   // the write's rows are not counted (the ledger's lines)
    };
    // Whether writes wait to travel together: inside a writing transaction
    // on a server, where each message costs a round trip. On SQLite every
    // statement runs at once.
    bool defersWrites() const { return m_writing && m_backend == Backend::PostgreSQL; }
    // Queues a write of the open writing transaction (defersWrites()). The
    // queued writes travel as one message with the next statement that needs
    // an answer, or with the commit, in their order; a write that breaks its
    // expectation fails the whole message, so nothing of it is stored.
    // `table` names the table in the failure's text.
    std::shared_ptr<const DeferredResult> defer(const QString &sql, const QVariantList &values, Expect expect, const char *table);
    // Sends the queued writes now.
    void sendDeferred() { sendDeferred(false); }

    // Quotes an identifier from the fixed schema for SQL text.
    static QString quoted(const char *identifier);
    // A column named with its table ("consumer"."cstat"): a name SQLite cannot
    // take for a text literal when the column is missing.
    static QString qualified(const char *table, const char *column);

    // Whether the columns of a table were checked on this connection (the
    // check runs once per connection and table; see schemacheck.h).
    bool schemaChecked(const QString &key) const { return m_checkedTables.contains(key); }
    void setSchemaChecked(const QString &key) { m_checkedTables.insert(key); }

    // Whether the database holds an index of this name (on PostgreSQL in the
    // schema "dbo"). The names are read in one statement the first time a
    // connection is asked and kept with it, also while a connection to a
    // server waits for its next user: the program itself never makes or
    // drops an index. A schema statement (execDirect) or a rollback on this
    // connection reads them again at the next question.
    bool hasIndex(const QString &name);
    // Makes every connection of the process read the index names again (for
    // tests that make or drop an index on another connection).
    static void forgetCatalogue();

private:
    [[noreturn]] void fail(const QString &context, const QString &driverText) const;
    // Opens a new ODBC connection under m_name and learns its backend.
    void connectNew();
    void connectDriver(bool shortDriverWait);
    // After the first statement on a kept connection failed: when running it
    // again cannot do anything twice, replaces the connection by a new one
    // (its statements and transaction made again) and returns true.
    bool reconnectAfterFailure(const QString &sql);
    // Executes SQL text without values, with the same second chance.
    void runText(const QString &sql, const QString &context);
    void startWriting();
    // SQLite: PRAGMA optimize, as a connection closes.
    void optimizeBeforeClose();
    // Commits or rolls back the transaction begun by startWriting(); false with
    // m_endError set when the data source refused.
    bool endTransaction(bool commit);
    // The queued writes as one message, with the COMMIT when `commit`; on
    // failure the transaction is rolled back and the error thrown.
    void sendDeferred(bool commit);
    // A statement of this connection failed: a lock held by another program
    // or counter inside a writing transaction rolls it back and throws
    // BusyError; anything else is a failure of the data source.
    [[noreturn]] void failed(const QSqlQuery &query, const QString &context);
    bool metLock(const QSqlQuery &query) const;
    // SQLite: how long one statement waits for another connection's lock.
    void setBusyTimeout(int ms);

    QString m_dataSource;
    QString m_name;
    bool m_open = false;
    mutable bool m_failed = false;
    Backend m_backend = Backend::Other;
    int m_depth = 0;
    quint64 m_serial = 0;
    bool m_sqlTransaction = false; // begun with BEGIN IMMEDIATE, ended by statement
    bool m_driverTransaction = false; // the driver's own transaction (autocommit off)
    bool m_unanswered = false; // a kept connection that has run no statement since it was taken
    bool m_writing = false;    // the open transaction is a writing one
    QElapsedTimer m_writingSince;
    qint64 m_lockWaitedMs = 0; // how long the open writing transaction waited for its lock
    bool m_endBusy = false;    // the last endTransaction() met a lock
    bool m_endCancelled = false; // ... and the clerk gave up waiting for it
    QString m_endError;
    struct Deferred
    {
        QString sql;
        QVariantList values;
        Expect expect;
        std::shared_ptr<DeferredResult> result;
    };
    std::vector<Deferred> m_deferred;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    QSet<QString> m_checkedTables;
    std::unique_ptr<PendingLedger> m_ledger;
    // The index names read on this connection, and the process's catalogue
    // generation they were read in.
    std::optional<QSet<QString>> m_indexNames;
    quint64 m_catalogueGeneration = 0;
};

} // namespace cylidex
