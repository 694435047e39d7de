/*
 * Reads one table in key ranges up to the last key noted by a snapshot, which keys() and rows()
 * take themselves if none exists, so that rows added later with higher keys stay out of the
 * report.
 */
#include "reports/engine/reportcommand.h"

namespace cylidex {

ReportCommand::ReportCommand(QString name, QString recordset, const TableDef &table, std::shared_ptr<Connection> connection)
    : m_name(std::move(name)), m_recordset(std::move(recordset)), m_table(table), m_connection(std::move(connection)),
      m_reads(*m_connection, table)
{
}

QString ReportCommand::tableObject() const
{
    return m_reads.tableObject();
}

QStringList ReportCommand::columns() const
{
    QStringList names;
    for (const ColumnDef &c : m_table.columns)
        names << QString::fromLatin1(c.name);
    return names;
}

void ReportCommand::snapshot()
{
    const qint64 last = m_reads.lastKey();
    // An empty table gets beforeFirst as its upper limit.
    m_lastKey = last == TableReads::noRows ? beforeFirst : last;
    m_snapshot = true;
}

QVector<qint64> ReportCommand::keys(qint64 afterKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    return m_reads.keys(afterKey, m_lastKey, limit);
}

QVector<ReportRow> ReportCommand::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    // beforeKey itself is left out: with m_lastKey at 90, a beforeKey of 51 reads up to 50.
    const qint64 last = std::min(m_lastKey, beforeKey == afterLast ? afterLast : beforeKey - 1);
    for (TableRow &r : m_reads.rows(fromKey, last, limit)) {
        ReportRow row;
        row.key = r.key;
        row.values = std::move(r.values);
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace cylidex
