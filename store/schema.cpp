/*
 * Defines the six tables as constant data and offers lookups over them. The column arrays fix
 * names, kinds and order, and the static_asserts tie each position to the col:: ordinals, so a
 * reordered column stops the build instead of shifting the values a form reads. The TableDef
 * objects refer to these arrays, and one list of pointers serves both allTables() and
 * tableByName().
 */
#include "store/schema.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace cylidex {

namespace {
using K = ColumnKind;

constexpr std::array<ColumnDef, 11> consumerColumns{{
    {"con_no", K::Integer}, {"fname", K::Text}, {"lname", K::Text}, {"aline1", K::Text},
    {"aline2", K::Text}, {"pin", K::Text}, {"phone", K::Text}, {"doc", K::Date},
    {"lastbook", K::Text}, {"ctype", K::Text}, {"cstat", K::Text}}};
constexpr std::array<ColumnDef, 5> bookingColumns{{
    {"book_id", K::Integer}, {"con_no", K::Integer}, {"dob", K::Date}, {"noc", K::Integer},
    {"stat", K::Text}}};
constexpr std::array<ColumnDef, 6> deliveryColumns{{
    {"del_id", K::Integer}, {"book_id", K::Integer}, {"dod", K::Date}, {"con_no", K::Integer},
    {"noc", K::Integer}, {"price", K::Real}}};
constexpr std::array<ColumnDef, 2> stockColumns{{{"domestic", K::Integer}, {"commercial", K::Integer}}};
constexpr std::array<ColumnDef, 2> rateColumns{{{"domestic", K::Real}, {"commercial", K::Real}}};
constexpr std::array<ColumnDef, 1> passwordColumns{{{"pwd", K::Text}}};
// Whether a table's columns are exactly these, each at the ordinal its name in
// col:: gives.
template <std::size_t N>
constexpr bool namedAt(const std::array<ColumnDef, N> &columns,
                       std::initializer_list<std::pair<int, std::string_view>> names)
{
    // Catches a column added to the array but not to the list of names, which the loop alone would
    // let pass.
    if (names.size() != N)
        return false;
    // The range is tested before the array is indexed, so a wrong ordinal gives false rather than
    // an access outside the array.
    for (const auto &[ordinal, name] : names)
        if (ordinal < 0 || std::size_t(ordinal) >= N || std::string_view(columns[std::size_t(ordinal)].name) != name)
            return false;
    return true;
}

namespace c = col::consumer;
static_assert(namedAt(consumerColumns, {{c::con_no, "con_no"}, {c::fname, "fname"}, {c::lname, "lname"},
                                        {c::aline1, "aline1"}, {c::aline2, "aline2"}, {c::pin, "pin"},
                                        {c::phone, "phone"}, {c::doc, "doc"}, {c::lastbook, "lastbook"},
                                        {c::ctype, "ctype"}, {c::cstat, "cstat"}}));
namespace b = col::booking;
static_assert(namedAt(bookingColumns, {{b::book_id, "book_id"}, {b::con_no, "con_no"}, {b::dob, "dob"},
                                       {b::noc, "noc"}, {b::stat, "stat"}}));
namespace d = col::delivery;
static_assert(namedAt(deliveryColumns, {{d::del_id, "del_id"}, {d::book_id, "book_id"}, {d::dod, "dod"},
                                        {d::con_no, "con_no"}, {d::noc, "noc"}, {d::price, "price"}}));
static_assert(namedAt(stockColumns, {{col::stock::domestic, "domestic"}, {col::stock::commercial, "commercial"}}));
static_assert(namedAt(rateColumns, {{col::rate::domestic, "domestic"}, {col::rate::commercial, "commercial"}}));
static_assert(namedAt(passwordColumns, {{col::password::pwd, "pwd"}}));
} // namespace

namespace tables {
// The last value says whether column 0 is a record number; createMissingTables() builds a number
// index only where it is true.
const TableDef consumer{"consumer", consumerColumns, true};
const TableDef booking{"booking", bookingColumns, true};
const TableDef delivery{"delivery", deliveryColumns, true};
const TableDef stock{"stock", stockColumns, false};
const TableDef rate{"rate", rateColumns, false};
const TableDef password{"password", passwordColumns, false};
} // namespace tables

namespace {
// This order is the one allTables() hands out, so table creation, the set-up report and the bound
// names of the catalogue queries follow it.
const std::array<const TableDef *, 6> all{&tables::consumer, &tables::booking, &tables::delivery,
                                          &tables::stock,    &tables::rate,    &tables::password};
}

QString TableDef::qualifiedColumn(int ordinal) const
{
    // The ordinal must lie between 0 and columnCount() - 1. Ordinal 4 of booking gives
    // booking.stat, without quotes.
    return QString::fromLatin1(name) + QLatin1Char('.') + QString::fromLatin1(columns[ordinal].name);
}

std::span<const TableDef *const> allTables()
{
    return all;
}

const TableDef *tableByName(QStringView name)
{
    // The comparison is case-sensitive: "Booking" finds nothing.
    for (const TableDef *t : all)
        if (name == QLatin1String(t->name))
            return t;
    return nullptr;
}

} // namespace cylidex
