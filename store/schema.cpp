#include "store/schema.h"

#include <array>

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
} // namespace

namespace tables {
const TableDef consumer{"consumer", consumerColumns, true};
const TableDef booking{"booking", bookingColumns, true};
const TableDef delivery{"delivery", deliveryColumns, true};
const TableDef stock{"stock", stockColumns, false};
const TableDef rate{"rate", rateColumns, false};
const TableDef password{"password", passwordColumns, false};
} // namespace tables

namespace {
const std::array<const TableDef *, 6> all{&tables::consumer, &tables::booking, &tables::delivery,
                                          &tables::stock,    &tables::rate,    &tables::password};
}

QString TableDef::qualifiedColumn(int ordinal) const
{
    return QString::fromLatin1(name) + QLatin1Char('.') + QString::fromLatin1(columns[ordinal].name);
}

std::span<const TableDef *const> allTables()
{
    return all;
}

const TableDef *tableByName(QStringView name)
{
    for (const TableDef *t : all)
        if (name == QLatin1String(t->name))
            return t;
    return nullptr;
}

} // namespace cylidex
