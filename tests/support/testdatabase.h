#pragma once

#include "store/connection.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

namespace cylidex::test {

// The database behind "gas" for one test executable. It writes its own ODBCINI
// in a temporary folder (never the user's data sources) and points "gas" at a
// SQLite file, or, when scripts/test runs the PostgreSQL pass
// (CYLIDEX_TEST_PG_PORT set), at a database of its own on that server.
// reset() gives each test case an empty database with all six tables.
class TestDatabase
{
public:
    static TestDatabase &instance();

    // Empties all six tables and restarts their row identities (and puts back
    // the unique number indexes when a test dropped them).
    void reset();
    // Drops the unique number indexes of consumer, booking and delivery, for
    // tests that store one number twice on purpose, as tables made by hand or
    // by other software may hold them.
    void dropUniqueIndexes();
    // Drops the six tables and the ledger's two and makes them again as the
    // set-up tool does, for tests that change a table's columns.
    void rebuildTables();
    Backend backend();
    bool isPostgres() const { return m_postgres; }
    // Whether the PostgreSQL pass connects over TLS, verifying the server
    // with the authority CYLIDEX_TEST_PG_SSLROOTCERT names, as a counter does.
    static bool usesTls();
    // The lines of a server entry that ask for TLS with the server verified
    // by `authority` (the test server's own when empty); none without TLS.
    static QString tlsSettings(const QString &authority = {});

    // A connection of the test's own, to check the tables beside the forms.
    Connection &check();
    // Closes the checking connection (for tests that make the data source go away).
    void closeCheck();

    void exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    qlonglong count(const char *table);

    // A date as the database takes it in a bound value.
    QVariant date(QDate d);

    // All rows of the six tables and the ledger's two, hidden columns
    // included, as text: two dumps are equal exactly when nothing was written
    // in between.
    QString dump();
    // The stock register in the order of writing: ctype, change, count_after,
    // why, del_id, reference, dated.
    QList<QVariantList> registerLines();
    // The edit log in the order of writing: action, host, login, con_no,
    // book_id, del_id, changes, at.
    QList<QVariantList> logLines();

    // Row helpers for fixtures (each appends one row in natural order).
    void addConsumer(int conNo, const QString &fname = QStringLiteral("Asha"), const QString &ctype = QStringLiteral("Domestic"),
                     const QString &lastbook = QStringLiteral("No"), const QString &cstat = QStringLiteral("Active"),
                     const QString &aline2 = QStringLiteral("Near Post Office"), QDate doc = QDate(2020, 1, 15));
    void addBooking(int bookId, int conNo, QDate dob, int noc = 1, const QString &stat = QStringLiteral("Not delivered"));
    void addDelivery(int delId, int bookId, QDate dod, int conNo, int noc, double price);
    void setStock(const QVariant &domestic, const QVariant &commercial);
    void setRate(const QVariant &domestic, const QVariant &commercial);
    void setPassword(const QVariant &pwd);

    // The ODBCINI file in use, and the folder it lives in.
    QString odbcIniPath() const;
    QString folder() const;
    // Rewrites the ODBCINI so that "gas" is missing or points elsewhere; restore() undoes it.
    void writeOdbcIni(const QString &contents);
    void restoreOdbcIni();
    QString sqliteFile() const;

private:
    TestDatabase();
    QString standardIni() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_postgres = false;
    int m_iniGeneration = 0;
    bool m_uniqueDropped = false;
    QString m_pgDatabase;
    std::unique_ptr<Connection> m_check;
};

} // namespace cylidex::test
