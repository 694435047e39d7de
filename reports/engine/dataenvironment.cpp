/*
 * Sets up one database connection and three table commands that share it. The constructor only
 * takes the data source name out of the connection string; nothing is connected until open() is
 * called, and command() hands out the shared commands by name.
 */
#include "reports/engine/dataenvironment.h"

#include "store/storeerror.h"
#include "store/tablereads.h"

namespace cylidex {

QString DataEnvironment::standardConnectionString(const QString &dataSource)
{
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Data Source=%1;").arg(dataSource);
}

// The initialisers rely on the order of the members: the parameter has been moved from, so the
// name is read from m_connectionString, and the commands need m_connection1 to exist already.
DataEnvironment::DataEnvironment(QString connectionString)
    : m_connectionString(std::move(connectionString)),
      m_connection1(std::make_shared<Connection>(dataSourceOf(m_connectionString))),
      m_consumer(std::make_shared<ReportCommand>(QStringLiteral("Consumer"), QStringLiteral("rsConsumer"), tables::consumer,
                                                 m_connection1)),
      m_booking(std::make_shared<ReportCommand>(QStringLiteral("Booking"), QStringLiteral("rsBooking"), tables::booking,
                                                m_connection1)),
      m_delivery(std::make_shared<ReportCommand>(QStringLiteral("Delivery"), QStringLiteral("rsDelivery"), tables::delivery,
                                                 m_connection1))
{
}

DataEnvironment::~DataEnvironment() = default;

QString DataEnvironment::dataSourceOf(const QString &connectionString)
{
    // key=value pairs separated by semicolons; keys are case-insensitive and a
    // value may be quoted.
    const QStringList parts = connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Only the first equals sign splits, so a value may itself contain one.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed();
        if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        // The length check keeps a lone quote from counting as both ends. "gas" in quotes gives
        // gas, while a value with unmatched quotes is kept as it stands.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

void DataEnvironment::open()
{
    // A repeated call ends here, so the SQLite file is not attached a second time.
    if (m_connection1->isOpen())
        return;
    if (m_connection1->dataSource().isEmpty())
        throw StoreError(QStringLiteral("The connection string of %1 names no data source").arg(m_name));
    m_connection1->open();
    if (m_connection1->backend() == Backend::SQLite)
        attachOwnFileAsDbo(*m_connection1);
}

std::shared_ptr<ReportCommand> DataEnvironment::command(const QString &name) const
{
    // Names are compared with case, unlike the keys of the connection string: "consumer" finds
    // nothing.
    for (const auto &c : {m_consumer, m_booking, m_delivery})
        if (c->name() == name)
            return c;
    return nullptr;
}

} // namespace cylidex
