/*
 * Turns column values into the text the reports print: dates, and texts that parse as dates, end
 * in printedDate, and everything else in displayText.
 */
#include "reports/engine/printedvalue.h"

#include "store/values.h"

namespace cylidex {

QString printedDateFormat(const QLocale &locale)
{
    return fourDigitYearFormat(locale.dateFormat(QLocale::ShortFormat));
}

QString printedDate(QDate date, const QString &format, const QLocale &locale)
{
    return locale.toString(date, format);
}

QString printedText(const QVariant &value, const QString &dateFormat, const QLocale &locale)
{
    // A null date skips the formatting and goes to displayText like any other null.
    if (value.typeId() == QMetaType::QDate && !value.isNull())
        return printedDate(value.toDate(), dateFormat, locale);
    return displayText(value);
}

QString printedDateOrText(const QVariant &value, const QString &dateFormat, const QLocale &locale)
{
    if (value.typeId() == QMetaType::QString) {
        const QDate d = parseDateText(value.toString());
        if (d.isValid())
            return printedDate(d, dateFormat, locale);
    }
    return printedText(value, dateFormat, locale);
}

} // namespace cylidex
