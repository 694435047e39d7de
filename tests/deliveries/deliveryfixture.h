#pragma once

#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

namespace cylidex::test {

inline TestDatabase &db()
{
    return TestDatabase::instance();
}

inline const QDate bookedOn{2026, 3, 2};
inline const QDate deliveredOn{2026, 3, 9};

// Two consumers, one of each type, a booking for each, stock and rates.
//   consumer 1 Asha, Domestic; booking 1: 2 cylinders
//   consumer 2 Ravi, Commercial; booking 2: 3 cylinders
inline void standardFixture(const QString &ctype1 = QStringLiteral("Domestic"))
{
    db().addConsumer(1, QStringLiteral("Asha"), ctype1);
    db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Commercial"), QStringLiteral("No"), QStringLiteral("Active"),
                     QString());
    db().addBooking(1, 1, bookedOn, 2);
    db().addBooking(2, 2, bookedOn, 3);
    db().setStock(10, 10);
    db().setRate(350, 500);
}

inline QString bookingStatus(int bookId)
{
    return db().scalar(QStringLiteral("SELECT \"stat\" FROM \"booking\" WHERE \"book_id\" = ?"), {qlonglong(bookId)}).toString();
}

inline QVariantList stockRow()
{
    const auto rows = db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\" ORDER BY \"row_id\""));
    return rows.isEmpty() ? QVariantList() : rows.first();
}

inline QDate dateOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

inline QString text(TestApp &app, FormId form, const char *name)
{
    if (auto *box = app.control<QLineEdit>(form, name))
        return box->text();
    if (auto *combo = app.control<QComboBox>(form, name))
        return combo->currentText();
    QTest::qFail(name, __FILE__, __LINE__);
    return {};
}

// Opens a form through its menu item's search prompt.
inline void openThroughPrompt(TestApp &app, const char *menuItem, int number)
{
    app.ui.answer(QString::number(number));
    app.trigger(menuItem);
}

// The named controls in the order Tab visits them, starting at the first.
inline QStringList tabOrder(QWidget *first, const QStringList &names)
{
    QStringList seen;
    QWidget *w = first;
    for (int i = 0; i < 400 && seen.size() < names.size(); ++i, w = w->nextInFocusChain())
        if (names.contains(w->objectName()) && !seen.contains(w->objectName()))
            seen << w->objectName();
    return seen;
}

// The open (visible) preview window named `name` shown last, or nullptr. A
// window just closed lingers until the event loop deletes it.
inline QWidget *reportWindow(TestApp &app, const QString &name)
{
    QWidget *found = nullptr;
    for (QWidget *w : app.main().reportWindows())
        if (w->objectName() == name && w->isVisible())
            found = w;
    return found;
}

} // namespace cylidex::test
