#pragma once

#include "store/schema.h"

#include <QVariant>

namespace cylidex {

// One row that TableSession::readAhead() reads together with others, named
// as the cursor's own reads name it: the first or last row of a table, the
// row of an identity, the first row whose column holds a number (as find()),
// or what nextNumber() reads.
struct Lookup
{
    enum class Kind { First, Last, Row, Number, NextNumber };

    Kind kind;
    const TableDef *table;
    int ordinal = -1; // Number: the column compared
    QVariant key = QVariant(); // Row: the row identity; Number: the number, unless it comes from another lookup
    int from = -1;    // Number: the lookup (its place in the list) whose row holds the number,
    int fromOrdinal = -1; // in this column of its table

    static Lookup first(const TableDef &table) { return {Kind::First, &table}; }
    static Lookup last(const TableDef &table) { return {Kind::Last, &table}; }
    static Lookup row(const TableDef &table, qint64 rowId) { return {Kind::Row, &table, -1, QVariant(qlonglong(rowId))}; }
    static Lookup number(const TableDef &table, int ordinal, double value) { return {Kind::Number, &table, ordinal, QVariant(value)}; }
    // The number that column `fromOrdinal` of lookup `from`'s row holds, as
    // read in the same statement (a booking's consumer, say).
    static Lookup numberIn(const TableDef &table, int ordinal, int from, int fromOrdinal)
    {
        return {Kind::Number, &table, ordinal, QVariant(), from, fromOrdinal};
    }
    // The last row, and the first row that holds the last row's number + 1.
    static Lookup nextNumber(const TableDef &table) { return {Kind::NextNumber, &table}; }
};

} // namespace cylidex
