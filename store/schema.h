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

// The columns of the six tables by name, as ordinals: col::booking::stat is the
// place of booking.stat. Defined once here and checked against the table
// definitions above at compile time (schema.cpp), so that they cannot drift.
namespace col {
namespace consumer {
enum : int { con_no, fname, lname, aline1, aline2, pin, phone, doc, lastbook, ctype, cstat };
}
namespace booking {
enum : int { book_id, con_no, dob, noc, stat };
}
namespace delivery {
enum : int { del_id, book_id, dod, con_no, noc, price };
}
namespace stock {
enum : int { domestic, commercial };
}
namespace rate {
enum : int { domestic, commercial };
}
namespace password {
enum : int { pwd };
}
} // namespace col

// The record number of consumer, booking and delivery: the column the search
// prompts and the next numbers go by.
inline constexpr int numberColumn = 0;
static_assert(col::consumer::con_no == numberColumn && col::booking::book_id == numberColumn
              && col::delivery::del_id == numberColumn);
// Stock and rate keep one column per cylinder type, in the same places.
static_assert(int(col::stock::domestic) == int(col::rate::domestic)
              && int(col::stock::commercial) == int(col::rate::commercial));

inline constexpr const char *rowIdColumn = "row_id";
inline constexpr const char *rowVersionColumn = "row_version";

} // namespace cylidex
