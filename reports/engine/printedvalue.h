#pragma once

#include "store/values.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

namespace cylidex {

// How the reports print values. Dates keep the system's short date format but
// always with a four-digit year, so that a printed 01/02/26 never leaves the
// century to guess.

// The locale's short date format with a four-digit year.
QString printedDateFormat(const QLocale &locale = QLocale::system());

// A date as the reports print it, in `format` (from printedDateFormat) of `locale`.
QString printedDate(QDate date, const QString &format, const QLocale &locale = QLocale::system());

// A column value as the reports print it: dates as above, everything else in
// its usual text form (numbers as plain decimal text, null as nothing).
QString printedText(const QVariant &value, const QString &dateFormat, const QLocale &locale = QLocale::system());

// A text column that holds a date written as text (consumer.lastbook): a text
// that reads as a date prints as a date like the date columns do; any other
// text ("No") prints as stored.
QString printedDateOrText(const QVariant &value, const QString &dateFormat, const QLocale &locale = QLocale::system());

} // namespace cylidex
