#pragma once

#include "store/values.h"

#include <QDateEdit>
#include <QLocale>
#include <QRadioButton>
#include <QVariant>

namespace cylidex {

// Shows a consumer's cylinder type on the two option buttons: "Commercial"
// exactly selects Commercial and disables Domestic; anything else leaves
// Domestic selected and disables Commercial.
inline void showCylinderType(QRadioButton *domestic, QRadioButton *commercial, const QVariant &ctype)
{
    if (equalsText(ctype, u"Commercial")) {
        commercial->setChecked(true);
        domestic->setEnabled(false);
    } else {
        commercial->setEnabled(false);
    }
}

// Shows the pickers' dates in the system's short date format.
inline void useShortDateFormat(std::initializer_list<QDateEdit *> pickers)
{
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (QDateEdit *picker : pickers)
        picker->setDisplayFormat(format);
}

// Sets a date picker from a date column; an empty column leaves it as it was.
inline void showDate(QDateEdit *picker, const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        picker->setDate(value.toDate());
}

// The number in a field, rounded to a whole number; 0 when there is none or it
// lies outside the 32-bit range.
inline qint32 wholeNumberIn(const QString &text)
{
    return leadingWholeNumber(text).value_or(0);
}

} // namespace cylidex
