#pragma once

#include <QString>
#include <QStringView>
#include <span>

namespace cylidex {

enum class ColumnKind { Integer, Real, Text, Date };

struct ColumnDef
{
    const char *name;
    ColumnKind kind;
};

// One of the six tables. Column order is part of the schema: every form
// addresses columns by ordinal. The hidden columns row_id (natural order) and
// row_version (optimistic locking) follow the visible ones and no form sees them.
struct TableDef
{
    const char *name;
    std::span<const ColumnDef> columns;
    bool indexedNumber; // column 0 is a record number looked up by find()

    int columnCount() const { return int(columns.size()); }
    QString qualifiedColumn(int ordinal) const;
};

namespace tables {
extern const TableDef consumer;
extern const TableDef booking;
extern const TableDef delivery;
extern const TableDef stock;
extern const TableDef rate;
extern const TableDef password;
} // namespace tables

std::span<const TableDef *const> allTables();

// The table of that exact name, or nullptr: table names only ever come from
// this fixed list, never from outside input.
const TableDef *tableByName(QStringView name);

inline constexpr const char *rowIdColumn = "row_id";
inline constexpr const char *rowVersionColumn = "row_version";

} // namespace cylidex
