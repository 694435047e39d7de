#pragma once

#include "tests/support/testdatabase.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

namespace cylidex::test {

// A second counter's writing transaction, held open for a while on a
// connection of its own in another thread (a connection belongs to the thread
// that made it), as another copy of the program in the middle of a handler;
// or, with reading, a reader's transaction (a backup) that has read a table.
class HeldWriteLock
{
public:
    // Writing (the write lock and the stock row, as a delivery in the middle
    // of its writes), Reading, or LockOnly: the write lock, no row yet.
    enum class Kind { Writing, Reading, LockOnly };
    explicit HeldWriteLock(int holdMs, bool reading = false) : HeldWriteLock(holdMs, reading ? Kind::Reading : Kind::Writing) {}
    HeldWriteLock(int holdMs, Kind kind)
    {
        const bool reading = kind == Kind::Reading;
        const bool writesRow = kind == Kind::Writing;
        m_thread = std::thread([this, holdMs, reading, writesRow] {
            const QString name = QStringLiteral("holder");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
                db.setDatabaseName(QStringLiteral("gas"));
                db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
                if (db.open()) {
                    QSqlQuery q(db);
                    const bool pg = TestDatabase::instance().isPostgres();
                    bool ok = false;
                    if (reading) {
                        ok = q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT COUNT(*) FROM \"consumer\"")) && q.next();
                        q.finish();
                    } else if (pg) {
                        ok = db.transaction() && q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(1129925720)"));
                        while (q.next()) {
                        }
                        // The stock row is written too, as a delivery would.
                        ok = ok && (!writesRow || q.exec(QStringLiteral("UPDATE \"stock\" SET \"domestic\" = \"domestic\" - 1, "
                                                                        "\"row_version\" = \"row_version\" + 1")));
                    } else {
                        ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"))
                             && (!writesRow || q.exec(QStringLiteral("UPDATE \"stock\" SET \"domestic\" = \"domestic\" - 1, "
                                                                     "\"row_version\" = \"row_version\" + 1")));
                    }
                    m_ok = ok;
                    m_held = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                    if (pg && !reading)
                        db.commit();
                    else
                        q.exec(QStringLiteral("COMMIT"));
                }
                m_held = true;
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        while (!m_held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HeldWriteLock() { m_thread.join(); }
    bool ok() const { return m_ok; }

private:
    std::thread m_thread;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_ok{false};
};

} // namespace cylidex::test
