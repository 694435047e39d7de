#pragma once

#include "store/connection.h"
#include "store/schema.h"

#include <QList>
#include <QString>
#include <optional>

namespace cylidex {

// How the values of a column travel between two databases and are compared:
// as whole numbers, as doubles (the program's amounts), as texts, as dates
// of the program (yyyy-MM-dd texts), or as bytes. The program's columns go
// by their kind; a column a taken-over table keeps beyond them goes by its
// declared type in the source: a numeric travels as its exact decimal text,
// a timestamp or date as its ISO text (a timestamp with time zone in UTC,
// with its offset), bytea as bytes.
enum class CarriedForm { Whole, Double, Text, Date, Bytes };

// How one database holds a column.
struct ColumnSide
{
    QString declared; // the declared type as the database reports it (PostgreSQL: format_type)
    QString pgType;   // PostgreSQL: the type's own name (int4, numeric, timestamptz); empty on SQLite
    bool mixed = false; // SQLite: the column may hold values of any storage class (not a STRICT column of one type)
    bool strictTable = false; // SQLite: the column belongs to a STRICT table
    bool programDefinition = false; // SQLite: a column of the program's defined as the program defines it (a date's CHECK included)
};

struct StoredColumn
{
    QString name;
    ColumnSide side;
};

// One of the six tables as a connection finds it.
struct StoredTable
{
    bool exists = false;
    QList<StoredColumn> columns; // in stored order
    bool strict = false;         // SQLite: a STRICT table
    QString sql;                 // SQLite: the table's CREATE TABLE text
    bool uniqueNumber = false;   // it has the unique index on its record number

    const StoredColumn *column(const QString &name) const;
    // The columns beyond the program's and the hidden ones.
    QList<StoredColumn> extras(const TableDef &t) const;
};

StoredTable storedTable(Connection &connection, const TableDef &table);

// The form of a program's column.
CarriedForm formOfKind(ColumnKind kind);
// The form of an extra column from its side in the source; empty for a
// PostgreSQL type the tools cannot carry exactly (interval, money, arrays...).
std::optional<CarriedForm> formOfExtra(Backend backend, const ColumnSide &side);

// Why the values of an extra column cannot arrive exactly in the target's
// column, judged by the two declared types before anything is written
// ("consumer.note numeric(30,10) cannot be carried to SQLite exactly"), or
// empty. What the types allow is checked value by value as the rows arrive.
QString carryProblem(const TableDef &table, const QString &column, CarriedForm form, Backend sourceBackend, const ColumnSide &source,
                     Backend targetBackend, const ColumnSide &target);

// The CREATE TABLE statement of a SQLite table that holds exactly what
// `from` holds (a table of a SQLite or PostgreSQL database): the program's
// columns, with the program's definitions where `from` has them and its own
// types otherwise (so that an odd date or a number beyond 32 bits that the
// set-up tool reported and kept fits), the extra columns, row_id and
// row_version. Made from validated names and types, never from the text
// `from` keeps.
QString sqliteTableLike(const TableDef &table, Backend fromBackend, const StoredTable &from);

// The PostgreSQL type an extra column is made with on a PostgreSQL target,
// from its declared type where it was kept (`recorded`, as a backup records
// the source's, and `recordedBackend`); empty when no safe type is known.
QString pgTypeForExtra(Backend recordedBackend, const QString &recorded);

} // namespace cylidex
