#pragma once

#include "reports/engine/reportcommand.h"
#include "store/connection.h"

#include <QString>
#include <memory>

namespace cylidex {

// DataEnvironment1: the list reports' own connection to the data source,
// Connection1, and one whole-table command per table (Consumer, Booking,
// Delivery). The connection string is read for its Data Source, and the
// connection is opened by that data source name. On SQLite, whose tables have
// no owner, the connection attaches its own database file as "dbo" so that the
// commands' names "dbo"."consumer" resolve; on PostgreSQL the tables live in
// schema dbo.
class DataEnvironment
{
public:
    static QString standardConnectionString(const QString &dataSource = QStringLiteral("gas"));

    explicit DataEnvironment(QString connectionString = standardConnectionString());
    ~DataEnvironment();
    DataEnvironment(const DataEnvironment &) = delete;
    DataEnvironment &operator=(const DataEnvironment &) = delete;

    const QString &name() const { return m_name; }
    const QString &connectionString() const { return m_connectionString; }
    // The value of the connection string's "Data Source" (empty when it has none).
    static QString dataSourceOf(const QString &connectionString);

    // Opens Connection1; throws StoreError when the data source cannot be reached.
    void open();
    bool isOpen() const { return m_connection1->isOpen(); }
    Connection &connection1() { return *m_connection1; }

    // The command of that name ("Consumer", "Booking", "Delivery"), or nullptr.
    // It shares Connection1 and keeps it open for as long as it lives.
    std::shared_ptr<ReportCommand> command(const QString &name) const;

private:
    QString m_name = QStringLiteral("DataEnvironment1");
    QString m_connectionString;
    std::shared_ptr<Connection> m_connection1;
    std::shared_ptr<ReportCommand> m_consumer;
    std::shared_ptr<ReportCommand> m_booking;
    std::shared_ptr<ReportCommand> m_delivery;
};

} // namespace cylidex
