#pragma once

#include "reports/engine/rowsource.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/tablereads.h"

#include <memory>

namespace cylidex {

// A whole-table command of the data environment: every row and every column of
// one table, named with its owner ("dbo"."consumer"), in natural order. Rows
// are read by key ranges on the table's row identity, each read one bound
// statement, so that a page costs the same however long the table is.
class ReportCommand : public RowSource
{
public:
    ReportCommand(QString name, QString recordset, const TableDef &table, std::shared_ptr<Connection> connection);

    // The command's name ("Consumer"), its recordset ("rsConsumer") and the table
    // object it names ("dbo"."consumer").
    const QString &name() const { return m_name; }
    const QString &recordset() const { return m_recordset; }
    QString tableObject() const;
    const TableDef &table() const { return m_table; }

    QStringList columns() const override;
    void snapshot() override;
    QVector<qint64> keys(qint64 afterKey, int limit) override;
    QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) override;

private:
    QString m_name;
    QString m_recordset;
    const TableDef &m_table;
    std::shared_ptr<Connection> m_connection;
    TableReads m_reads;
    qint64 m_lastKey = beforeFirst;
    bool m_snapshot = false;
};

} // namespace cylidex
