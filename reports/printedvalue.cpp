/*
 * Turns stored values into the text a report prints. Dates take the caller's format, strings can
 * first be tried as dates, and whatever is not a date falls through to displayText.
 */
#include "reports/printedvalue.h"

#include "store/values.h"

namespace cylidex {

// Copies the format and widens each unquoted run of y: "dd/MM/yy" becomes "dd/MM/yyyy", while a y
// inside quotes is literal text and stays.
QString fourDigitYearFormat(const QString &format)
{
    QString out;
    out.reserve(format.size() + 2);
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted; // '' inside or outside quotes toggles twice: a literal quote
            out += c;
            ++i;
            continue;
        }
        if (quoted || c != QLatin1Char('y')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < format.size() && format.at(i + run) == QLatin1Char('y'))
            ++run;
        // "yy" (and any other run but "yyyy") is a year field: print it whole.
        out += QLatin1String("yyyy");
        i += run;
    }
    return out;
}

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
    // A null date variant skips the date format and goes to displayText.
    if (value.typeId() == QMetaType::QDate && !value.isNull())
        return printedDate(value.toDate(), dateFormat, locale);
    return displayText(value);
}

QString printedDateOrText(const QVariant &value, const QString &dateFormat, const QLocale &locale)
{
    // Only strings are parsed here; one that does not read as a date is printed as ordinary text.
    if (value.typeId() == QMetaType::QString) {
        const QDate d = parseDateText(value.toString());
        if (d.isValid())
            return printedDate(d, dateFormat, locale);
    }
    return printedText(value, dateFormat, locale);
}

} // namespace cylidex
