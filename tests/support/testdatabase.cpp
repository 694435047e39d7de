/*
 * Gives the tests a real database over ODBC: a SQLite file in a temporary folder or, when the
 * environment names a port, a PostgreSQL server. The constructor writes the driver and data source
 * settings, points the ODBC environment variables at them and creates the missing tables, all
 * before a test connects. Tests then seed and read rows through helpers that share one connection,
 * opened when first needed, and reset() brings settings, rows and unique indexes back between
 * tests. An error while setting up or resetting ends the process, while a failing statement in
 * exec() or rows() only fails the running test.
 */
#include "tests/support/testdatabase.h"

#include "store/adoption.h"
#include "store/ledgerschema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QRegularExpression>
#include <QTextStream>
#include <QtTest>

#include <dlfcn.h>

namespace cylidex::test {

namespace {

// qFatal ends the process, so callers need no path for going on after a failure.
void fail(const QString &what)
{
    qFatal("test database: %s", qPrintable(what));
}

// Values are bound by position from 0, so their order must follow the question marks in the
// statement.
void bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
}

} // namespace

// Built on the first call and kept until the process ends, when the temporary folder goes with it.
// For PostgreSQL the constructor reads the application's file path, so the application object must
// exist by then.
TestDatabase &TestDatabase::instance()
{
    static TestDatabase db;
    return db;
}

TestDatabase::TestDatabase()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    if (!m_dir->isValid())
        fail(QStringLiteral("no temporary folder"));
    // The PostgreSQL driver falls back to its installed settings when a
    // process's last connection closes, and with CommLog=1 there (Debian's
    // default) writes one line to a /tmp/psqlodbc_*.log file of its own; the
    // drivers' installed settings with the log off are given here instead.
    QFile installed(QStringLiteral("/etc/odbcinst.ini"));
    // If the installed file cannot be read, ODBCSYSINI stays unset and unixODBC looks where it
    // normally does.
    if (installed.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(installed.readAll());
        // The m option makes ^ and $ match at each line, so every CommLog line is replaced; a
        // driver section without one is left as it is.
        text.replace(QRegularExpression(QStringLiteral("(?im)^\\s*CommLog\\s*=.*$")), QStringLiteral("CommLog=0"));
        QFile own(m_dir->filePath(QStringLiteral("odbcinst.ini")));
        if (own.open(QIODevice::WriteOnly)) {
            own.write(text.toUtf8());
            own.close();
            // The variable names a folder, not a file, and unixODBC looks in it for odbcinst.ini,
            // so the copy has to bear that name.
            qputenv("ODBCSYSINI", m_dir->path().toLocal8Bit());
        }
    }
    m_postgres = qEnvironmentVariableIsSet("CYLIDEX_TEST_PG_PORT");
    if (m_postgres) {
        // A database of this test executable's own, so that executables may run in parallel.
        QString name = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
        // Only a-z, 0-9 and the underscore remain, so the name can stand between the double quotes
        // of CREATE DATABASE: "tst-values" becomes t_tst_values.
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
        m_pgDatabase = QStringLiteral("t_") + name;
        // This first file defines only the administrative entry, because the tests' own database
        // may not exist yet. The full set of entries replaces it further down.
        QFile ini(m_dir->filePath(QStringLiteral("odbc.ini")));
        const QString port = qEnvironmentVariable("CYLIDEX_TEST_PG_PORT");
        const QString host = qEnvironmentVariable("CYLIDEX_TEST_PG_HOST", QStringLiteral("127.0.0.1"));
        const QString user = qEnvironmentVariable("CYLIDEX_TEST_PG_USER", QStringLiteral("postgres"));
        if (!ini.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write odbc.ini"));
        // The temporary stream is destroyed at the end of the statement, which flushes its text to
        // the file before close().
        QTextStream(&ini) << "[pgadmin]\nDriver=PostgreSQL Unicode\nCommLog=0\nServername=" << host << "\nPort=" << port
                          << "\nDatabase=postgres\nUsername=" << user << "\n" << tlsSettings();
        ini.close();
        qputenv("ODBCINI", ini.fileName().toLocal8Bit());
        {
            // The connection goes to the server's postgres database, since one cannot connect to a
            // database that is still to be created. The block closes it before the settings
            // change.
            Connection admin(QStringLiteral("pgadmin"));
            try {
                admin.open();
                // PostgreSQL has no CREATE DATABASE IF NOT EXISTS, so the catalogue is asked first
                // and a database left by an earlier run is used again.
                QSqlQuery &q = admin.prepared(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
                q.bindValue(0, m_pgDatabase);
                admin.exec(q);
                const bool exists = q.next();
                // The answer is already read; finishing the query releases its result before the
                // connection runs the next statement.
                q.finish();
                if (!exists)
                    admin.execDirect(QStringLiteral("CREATE DATABASE \"%1\"").arg(m_pgDatabase));
                // A test that makes the database read-only undoes it as it ends;
                // one that died before does not leave the next run read-only.
                admin.execDirect(QStringLiteral("ALTER DATABASE \"%1\" RESET default_transaction_read_only").arg(m_pgDatabase));
            } catch (const StoreError &e) {
                fail(e.text());
            }
        }
    }
    writeOdbcIni(standardIni());
    try {
        Connection c;
        c.open();
        createMissingTables(c);
    } catch (const StoreError &e) {
        fail(e.text());
    }
}

// Returns lines to append to a PostgreSQL entry, or nothing when neither the argument nor the
// environment names a certificate file; a given authority wins over the environment. With
// verify-full the server's certificate must also match the host name in the entry.
QString TestDatabase::tlsSettings(const QString &authority)
{
    const QString file = authority.isEmpty() ? qEnvironmentVariable("CYLIDEX_TEST_PG_SSLROOTCERT") : authority;
    if (file.isEmpty())
        return {};
    return QStringLiteral("SSLmode=verify-full\npqopt=sslrootcert=%1\n").arg(file);
}

// Both variables are needed: a certificate without a port means SQLite, where there is nothing to
// encrypt.
bool TestDatabase::usesTls()
{
    return qEnvironmentVariableIsSet("CYLIDEX_TEST_PG_PORT") && !qEnvironmentVariable("CYLIDEX_TEST_PG_SSLROOTCERT").isEmpty();
}

QString TestDatabase::standardIni() const
{
    // The stream appends straight to this string, so it can be returned without a flush.
    QString s;
    QTextStream out(&s);
    if (m_postgres) {
        const QString server = QStringLiteral("Driver=PostgreSQL Unicode\nCommLog=0\nServername=%1\nPort=%2\n")
                                   .arg(qEnvironmentVariable("CYLIDEX_TEST_PG_HOST", QStringLiteral("127.0.0.1")),
                                        qEnvironmentVariable("CYLIDEX_TEST_PG_PORT"));
        const QString user = qEnvironmentVariable("CYLIDEX_TEST_PG_USER", QStringLiteral("postgres"));
        // The search path is set on each connection, so table names without a schema are looked
        // for in dbo.
        out << "[gas]\n" << server << "Database=" << m_pgDatabase << "\nUsername=" << user
            << "\nConnSettings=SET search_path TO dbo\nProtocol=7.4-1\nUseServerSidePrepare=0\n" << tlsSettings();
        out << "[pgadmin]\n" << server << "Database=postgres\nUsername=" << user << "\n" << tlsSettings();
        // The same server through entries that cannot reach it: one that
        // trusts another authority, one that asks for no encryption.
        if (usesTls()) {
            out << "[gas-other-authority]\n" << server << "Database=" << m_pgDatabase << "\nUsername=" << user << "\n"
                << tlsSettings(QStringLiteral(CYLIDEX_TEST_SOURCE_DIR "/tests/support/other-authority.crt"));
            out << "[gas-plaintext]\n" << server << "Database=" << m_pgDatabase << "\nUsername=" << user << "\nSSLmode=disable\n";
        }
    } else {
        // With write-ahead logging, readers can go on while another connection writes; the tests'
        // own connection shares this file with the ones under test.
        out << "[gas]\nDriver=SQLite3\nDatabase=" << sqliteFile()
            << "\nJournalMode=WAL\nSyncPragma=FULL\nStepAPI=1\nBigInt=1\nTimeout=3000\n";
    }
    // Data sources that cannot be reached, for the tests of a start without a
    // database (unixODBC reads the ini file once per process, so they are
    // defined from the start).
    out << "[gas-unopenable]\nDriver=SQLite3\nDatabase=" << m_dir->filePath(QStringLiteral("no/such/folder/gas.db")) << "\n";
    out << "[gas-stopped]\nDriver=PostgreSQL Unicode\nCommLog=0\nServername=127.0.0.1\nPort=1\nDatabase=gas\nUsername=postgres\n";
    return s;
}

QString TestDatabase::sqliteFile() const
{
    return m_dir->filePath(QStringLiteral("gas.db"));
}

// The path follows the counter: after the first writeOdbcIni() it is odbc-1.ini, after the second
// odbc-2.ini.
QString TestDatabase::odbcIniPath() const
{
    return m_dir->filePath(QStringLiteral("odbc-%1.ini").arg(m_iniGeneration));
}

QString TestDatabase::folder() const
{
    return m_dir->path();
}

void TestDatabase::writeOdbcIni(const QString &contents)
{
    // unixODBC caches what it read of an ini file, so every change is a new file.
    ++m_iniGeneration;
    // The counter has already gone up, so this opens the new file and the older ones stay
    // untouched.
    QFile ini(odbcIniPath());
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write odbc.ini"));
    ini.write(contents.toUtf8());
    ini.close();
    qputenv("ODBCINI", odbcIniPath().toLocal8Bit());
    // unixODBC keeps what it read of the ini files for the life of the process.
    if (void *lib = dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
        // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise
        // there is no cache to clear. The function is looked up by name and skipped when the
        // library does not export it.
        if (auto clear = reinterpret_cast<int (*)()>(dlsym(lib, "__clear_ini_cache")))
            clear();
        // Gives back the reference dlopen took; the library stays loaded for those already using
        // it.
        dlclose(lib);
    }
}

void TestDatabase::restoreOdbcIni()
{
    writeOdbcIni(standardIni());
}

// Opens the tests' own connection on first use and again after closeCheck(). The reference is
// valid only until closeCheck(), so it should not be kept.
Connection &TestDatabase::check()
{
    if (!m_check) {
        m_check = std::make_unique<Connection>();
        try {
            m_check->open();
        } catch (const StoreError &e) {
            m_check.reset();
            fail(e.text());
        }
    }
    return *m_check;
}

// For tests that need this connection out of the way. The next helper that touches the database
// opens it again.
void TestDatabase::closeCheck()
{
    m_check.reset();
}

Backend TestDatabase::backend()
{
    return check().backend();
}

void TestDatabase::reset()
{
    // The settings come first because check() may have to open a connection, which must find the
    // standard entries and not those of the last test.
    restoreOdbcIni();
    try {
        // Rows go before the indexes return: duplicates a test inserted while the indexes were
        // gone would make the creation of a unique index fail.
        emptyAllTables(check());
        if (m_uniqueDropped) {
            addUniqueNumberIndexes(check());
            Connection::forgetCatalogue();
            m_uniqueDropped = false;
        }
    } catch (const StoreError &e) {
        fail(e.text());
    }
}

void TestDatabase::dropUniqueIndexes()
{
    // Set before the first drop, so that reset() rebuilds the indexes even if only some were
    // dropped.
    m_uniqueDropped = true;
    for (const TableDef *t : allTables())
        if (t->indexedNumber)
            exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(uniqueIndexName(*t)));
}

// Drops the copied tables with their rows and makes them anew. IF EXISTS allows for tables the
// test has already removed.
void TestDatabase::rebuildTables()
{
    for (const TableDef *t : copiedTables())
        exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(t->name)));
    Connection c;
    c.open();
    createMissingTables(c);
}

void TestDatabase::exec(const QString &sql, const QVariantList &values)
{
    // The program's connections keep the index names they read: a test that
    // makes or drops one has them read again.
    static const QRegularExpression schemaStatement(QStringLiteral("^\\s*(CREATE|DROP|ALTER)\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
    // Only the first word is looked at, so INSERT and DELETE keep the remembered index names.
    if (schemaStatement.match(sql).hasMatch())
        Connection::forgetCatalogue();
    Connection &c = check();
    QSqlQuery q(c.database());
    q.prepare(sql);
    bindAll(q, values);
    // qFail marks the running test as failed but returns here, so the calling test goes on to its
    // next line.
    if (!q.exec())
        QTest::qFail(qPrintable(QStringLiteral("SQL failed: %1: %2").arg(sql, q.lastError().text())), __FILE__, __LINE__);
}

QList<QVariantList> TestDatabase::rows(const QString &sql, const QVariantList &values)
{
    Connection &c = check();
    QList<QVariantList> out;
    {
        QSqlQuery q(c.database());
        q.setForwardOnly(true);
        // Numeric columns arrive as doubles, so tests can compare them with numbers. It has to be
        // set before the query runs.
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        q.prepare(sql);
        bindAll(q, values);
        if (!q.exec()) {
            QTest::qFail(qPrintable(QStringLiteral("SQL failed: %1: %2").arg(sql, q.lastError().text())), __FILE__, __LINE__);
            return out;
        }
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
    }
    return out;
}

// The result is a null variant for no row, for a NULL in the first cell and for a failed statement
// alike.
QVariant TestDatabase::scalar(const QString &sql, const QVariantList &values)
{
    const auto r = rows(sql, values);
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

qlonglong TestDatabase::count(const char *table)
{
    // A table name cannot be bound as a parameter, so it is placed in the text as a quoted
    // identifier.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table))).toLongLong();
}

// SQLite has no date type, so it gets text such as 2026-02-03, whose alphabetical order is also
// the order of the dates; PostgreSQL gets a real date.
QVariant TestDatabase::date(QDate d)
{
    return isPostgres() ? QVariant(d) : QVariant(d.toString(QStringLiteral("yyyy-MM-dd")));
}

// Writes the copied tables as text, so that two states can be compared as strings. The rows are
// ordered by row_id because without an order equal contents could give different texts.
QString TestDatabase::dump()
{
    QString out;
    for (const TableDef *def : copiedTables()) {
        const char *t = def->name;
        out += QLatin1String(t) + QStringLiteral(":\n");
        // A missing table is noted in the text instead of failing the test on the SELECT, so its
        // absence shows in a comparison.
        if (!tableExists(check(), *def)) {
            out += QStringLiteral("(no such table)\n");
            continue;
        }
        for (const QVariantList &row : rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"row_id\"").arg(QLatin1String(t)))) {
            QStringList cells;
            // NULL is spelled out to keep it apart from an empty text, and dates are written alike
            // whether they arrive as dates or as text. A row of 41, NULL and 3 February 2026
            // becomes 41|NULL|2026-02-03.
            for (const QVariant &v : row)
                cells << (v.isNull() ? QStringLiteral("NULL") : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
            out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

void TestDatabase::addConsumer(int conNo, const QString &fname, const QString &ctype, const QString &lastbook,
                               const QString &cstat, const QString &aline2, QDate doc)
{
    // The values follow the column list, not the parameters: doc is the last parameter but goes in
    // before lastbook. The surname, first address line, pin and phone are the same for each
    // consumer.
    exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\",\"doc\","
                        "\"lastbook\",\"ctype\",\"cstat\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
         {qlonglong(conNo), fname, QStringLiteral("Verma"), QStringLiteral("12 Gandhi Nagar"), aline2, QStringLiteral("244901"),
          QStringLiteral("9412345678"), date(doc), lastbook, ctype, cstat});
}

void TestDatabase::addBooking(int bookId, int conNo, QDate dob, int noc, const QString &stat)
{
    // Writes the booking row alone; the consumer's lastbook stays as it was, so a test that needs
    // both to agree sets both.
    exec(QStringLiteral("INSERT INTO \"booking\" (\"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\") VALUES (?,?,?,?,?)"),
         {qlonglong(bookId), qlonglong(conNo), date(dob), qlonglong(noc), stat});
}

void TestDatabase::addDelivery(int delId, int bookId, QDate dod, int conNo, int noc, double price)
{
    // Writes the delivery row alone, without changing the stock or the booking's stat.
    exec(QStringLiteral("INSERT INTO \"delivery\" (\"del_id\",\"book_id\",\"dod\",\"con_no\",\"noc\",\"price\") VALUES (?,?,?,?,?,?)"),
         {qlonglong(delId), qlonglong(bookId), date(dod), qlonglong(conNo), qlonglong(noc), price});
}

// Clearing the table first leaves exactly one row, however often this is called. Either value may
// be null, to test a count that was never filled in.
void TestDatabase::setStock(const QVariant &domestic, const QVariant &commercial)
{
    exec(QStringLiteral("DELETE FROM \"stock\""));
    exec(QStringLiteral("INSERT INTO \"stock\" (\"domestic\",\"commercial\") VALUES (?,?)"), {domestic, commercial});
}

void TestDatabase::setRate(const QVariant &domestic, const QVariant &commercial)
{
    exec(QStringLiteral("DELETE FROM \"rate\""));
    exec(QStringLiteral("INSERT INTO \"rate\" (\"domestic\",\"commercial\") VALUES (?,?)"), {domestic, commercial});
}

void TestDatabase::setPassword(const QVariant &pwd)
{
    exec(QStringLiteral("DELETE FROM \"password\""));
    // A null variant carries no type, so it is replaced by a null of type string, which tells the
    // driver how to bind it.
    exec(QStringLiteral("INSERT INTO \"password\" (\"pwd\") VALUES (?)"), {pwd.isNull() ? QVariant(QMetaType(QMetaType::QString)) : pwd});
}

} // namespace cylidex::test

namespace cylidex::test {

// Tests reach the cells by position, so the column order is part of the contract: 1 is the change,
// 2 the count after it and 4 the del_id. Lines come in row_id order.
QList<QVariantList> TestDatabase::registerLines()
{
    return rows(QStringLiteral("SELECT \"ctype\", \"change\", \"count_after\", \"why\", \"del_id\", \"reference\", \"dated\" "
                               "FROM \"stock_register\" ORDER BY \"row_id\""));
}

// Read by position like registerLines(): 0 is the action, 6 the changes and 7 the time in at. A
// new column belongs at the end, or these positions shift.
QList<QVariantList> TestDatabase::logLines()
{
    return rows(QStringLiteral("SELECT \"action\", \"host\", \"login\", \"con_no\", \"book_id\", \"del_id\", \"changes\", \"at\" "
                               "FROM \"edit_log\" ORDER BY \"row_id\""));
}

} // namespace cylidex::test
