#pragma once

#include "reports/engine/rowsource.h"

namespace cylidex {

// Rows held in memory, keyed 1, 2, 3... For reports whose values are set by
// code (no rows at all) and for checking layouts.
class MemoryRowSource : public RowSource
{
public:
    explicit MemoryRowSource(QStringList columns = {}, QVector<QVector<QVariant>> rows = {});

    void append(const QVector<QVariant> &values) { m_rows.push_back(values); }

    QStringList columns() const override { return m_columns; }
    void snapshot() override { m_visible = m_rows.size(); }
    QVector<qint64> keys(qint64 afterKey, int limit) override;
    QVector<ReportRow> rows(qint64 fromKey, qint64 beforeKey, int limit) override;

    // How many rows the last keys() and rows() calls returned, summed: a report
    // that reads only what it shows keeps this small.
    qint64 rowsRead() const { return m_rowsRead; }

private:
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    qsizetype m_visible = 0;
    qint64 m_rowsRead = 0;
};

} // namespace cylidex
