#pragma once

#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QDate>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace cylidex::test {

inline TestDatabase &db()
{
    return TestDatabase::instance();
}

// A date column as read through the checking connection (text on SQLite, a date on PostgreSQL).
inline QDate asDate(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
}

// One booking row as (book_id, con_no, dob, noc, stat), in natural order.
struct BookingRow
{
    qlonglong bookId;
    qlonglong conNo;
    QDate dob;
    qlonglong noc;
    QString stat;
};

inline QList<BookingRow> bookingRows()
{
    QList<BookingRow> out;
    const auto rows = db().rows(QStringLiteral(
        "SELECT \"book_id\",\"con_no\",\"dob\",\"noc\",\"stat\" FROM \"booking\" ORDER BY \"row_id\""));
    for (const QVariantList &r : rows)
        out << BookingRow{r[0].toLongLong(), r[1].toLongLong(), asDate(r[2]), r[3].toLongLong(), r[4].toString()};
    return out;
}

inline QString lastbook(int conNo)
{
    return db().scalar(QStringLiteral("SELECT \"lastbook\" FROM \"consumer\" WHERE \"con_no\" = ?"), {qlonglong(conNo)})
        .toString();
}

// The object names among `names` in the order Tab moves through them, starting at the first.
inline QStringList tabOrder(QWidget *form, const QStringList &names)
{
    QStringList out;
    QWidget *first = form->findChild<QWidget *>(names.first());
    QWidget *w = first;
    do {
        if (names.contains(w->objectName()) && !out.contains(w->objectName()))
            out << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first && out.size() < names.size());
    return out;
}

} // namespace cylidex::test
