#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace cylidex {

// The leading number of a text: blanks anywhere are skipped; an optional sign,
// digits, at most one decimal point and an optional exponent are read up to the
// first character that cannot continue the number. Empty or non-numeric text
// gives 0. A number too large for a double gives +/- infinity.
double leadingNumber(QStringView text);

// Rounds to the nearest whole number, a half going to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Empty when the result does not fit a
// 32-bit signed integer (or the value is not a number).
std::optional<qint32> roundToInt32(double value);

// The leading number of a text, rounded into the 32-bit range; empty when out of range.
std::optional<qint32> leadingWholeNumber(QStringView text);

// The record number that follows a row's number (a column value): its whole
// part plus one, 1 after an empty column. Empty when that number lies outside
// the 32-bit range the program keeps record numbers in (or the value holds no
// finite number): the next number is then refused, never wrapped round.
std::optional<qint32> numberAfter(const QVariant &last);

// Whether a text holds half of a surrogate pair on its own: such a text has no
// UTF-8 form, and a database would store it broken or as another character.
bool hasLoneSurrogate(QStringView text);

// Plain decimal text: no grouping, a full stop, no trailing zeros, no exponent,
// at most 15 significant digits. 14 -> "14", 13.80 -> "13.8".
QString numberText(double value);

// The blanks that may surround a number written as text: space, tab, line
// feed, vertical tab, form feed and carriage return, the ones that SQLite's
// and PostgreSQL's own conversions of a text to a number skip. Any other
// space (a no-break space, an ideographic space) makes a text no number, so
// that a value the set-up tool judges a number is one that both databases
// convert, to the same number. The SQL that converts trims exactly these.
inline constexpr char numberBlanks[] = " \t\n\v\f\r";
bool isNumberBlank(QChar c);

// Strict reading of a whole text as a number, as a database converts a text it
// is given for a number column: optional surrounding number blanks, sign,
// digits, one decimal point, exponent. Empty when the text is anything else.
std::optional<double> parseNumber(QStringView text);

// The same strict reading, exact: the whole number the text writes
// ("7", " 7 ", "7.000", "70e-1", "-0"), or empty when it writes a fraction
// ("7.5", "7.0000000000000000001"), a number beyond 64 bits, or no number.
std::optional<qint64> parseWholeNumber(QStringView text);

// The fixed, locale-independent text a date is written as in a text column
// (consumer.lastbook): yyyy-MM-dd.
QString dateText(QDate date);

// Reads a date written in a text column: the fixed form above, or the slash form
// month/day/year that older rows hold ("11/11/2005" is 11 November 2005).
// An invalid QDate when the text is neither.
QDate parseDateText(QStringView text);

// The usual text form of a column value as the forms and reports show it:
// numbers as number text, dates in the system's short date format, null as "".
QString displayText(const QVariant &value);

// Exact, case-sensitive comparison of a column value with a word; null equals nothing.
bool equalsText(const QVariant &value, QStringView word);

// Numeric comparison of a column value with a number; null equals nothing.
bool equalsNumber(const QVariant &value, double number);

// A column value as a number: numbers as they are, text by its leading number, null as 0.
double numberOf(const QVariant &value);

// Whether a value as the driver returns it holds a number (of any width)
// rather than text.
bool isNumberValue(const QVariant &value);

// Whether a stored value is a price a delivery may be charged at: a finite
// number greater than 0 (a missing, empty, zero, negative, NaN or infinite
// rate would store a delivery at no price or below).
bool isPrice(const QVariant &value);

// A date format with every year field widened to four digits ("dd/MM/yy"
// becomes "dd/MM/yyyy"); a format that already has "yyyy" is returned as it
// is, and quoted literal text is left alone. A two-digit year would put a
// date typed as 15/01/99 into 2099, and print 1926 and 2026 alike. The date
// pickers and the printed dates both use it.
QString fourDigitYearFormat(const QString &format);

} // namespace cylidex
