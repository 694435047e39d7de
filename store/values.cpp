/*
 * Converts between column values, typed text, numbers and dates, with no state kept between calls.
 * Text becomes a number in two ways: a lenient reader takes whatever number the text starts with
 * and falls back to 0, while the strict readers take the whole text or return empty. The lenient
 * reader and the strict floating-point one each rebuild a clean ASCII number and pass it to one
 * shared conversion; the strict whole-number reader stays in integers so that no digit is lost.
 * Helpers that take a QVariant test for null first, then choose by the stored type, so a number
 * and a text that looks like one can be treated differently.
 */
#include "store/values.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <limits>
#include <string>

namespace cylidex {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Expects text its callers have already normalised: from_chars takes no leading '+', so both
// callers drop it. The end pointer is not checked, so characters after the number would be ignored
// silently.
double toDouble(const std::string &s)
{
    if (s.empty())
        return 0.0;
    double v = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched on overflow and underflow alike.
        const bool negative = s.front() == '-';
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string::npos && s.find('-', e) != std::string::npos;
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

} // namespace

// A state machine that only moves forward through its stages, so a second point or a second
// exponent ends the number. "1 2.5 kg" collects "12.5" and stops at 'k'; "1e" stays 1, because the
// exponent is held back until a digit follows it.
double leadingNumber(QStringView text)
{
    // Collect the characters of the number, skipping blanks wherever they stand.
    std::string num;
    enum class Stage { Sign, Int, Frac, ExpSign, Exp } stage = Stage::Sign;
    bool mantissaDigits = false;
    std::string pendingExp; // "e" or "e-" until a digit confirms the exponent
    for (QChar c : text) {
        if (isBlank(c))
            continue;
        switch (stage) {
        case Stage::Sign:
            if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
                if (c == QLatin1Char('-'))
                    num += '-';
                stage = Stage::Int;
                continue;
            }
            // Anything but a sign is already part of the number, so the same character is examined
            // again as a digit or a point.
            stage = Stage::Int;
            [[fallthrough]];
        case Stage::Int:
            if (isDigit(c)) {
                num += char(c.unicode());
                mantissaDigits = true;
                continue;
            }
            if (c == QLatin1Char('.')) {
                num += '.';
                stage = Stage::Frac;
                continue;
            }
            // An exponent may follow the whole digits directly, as in "2e3", so this case shares
            // the test below.
            [[fallthrough]];
        case Stage::Frac:
            if (stage == Stage::Frac && isDigit(c)) {
                num += char(c.unicode());
                mantissaDigits = true;
                continue;
            }
            // Without a digit before it an 'e' is just a letter: "e5" and ".e5" both give 0.
            if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && mantissaDigits) {
                pendingExp = "e";
                stage = Stage::ExpSign;
                continue;
            }
            goto done;
        case Stage::ExpSign:
            if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
                if (c == QLatin1Char('-'))
                    pendingExp += '-';
                stage = Stage::Exp;
                continue;
            }
            stage = Stage::Exp;
            [[fallthrough]];
        case Stage::Exp:
            if (isDigit(c)) {
                // The held exponent mark is written before its first digit; it is empty from then
                // on, so later digits add nothing extra.
                num += pendingExp;
                pendingExp.clear();
                num += char(c.unicode());
                continue;
            }
            goto done;
        }
    }
done:
    if (!mantissaDigits)
        return 0.0;
    if (!num.empty() && num.back() == '.')
        num.pop_back();
    if (num == "-" || num.empty())
        return 0.0;
    // "-.5" and ".5" are fine for from_chars only with a leading digit.
    std::string s = num;
    // The sign is set aside so that the zero lands between it and the point: "-.5" becomes "-0.5".
    const bool neg = !s.empty() && s.front() == '-';
    std::string body = neg ? s.substr(1) : s;
    if (!body.empty() && body.front() == '.')
        body.insert(body.begin(), '0');
    return toDouble((neg ? "-" : "") + body);
}

std::optional<qint32> roundToInt32(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // With floor the remainder is never negative, so one test serves both signs. For -2.5 the
    // floor is -3 and the remainder 0.5; -3 is odd, so it moves up to -2. For 2.5 the floor 2 is
    // even and stays.
    double r = std::floor(value);
    const double diff = value - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    // Tested after rounding, since rounding can cross the limit: 2147483647.4 fits, 2147483647.5
    // goes up to 2147483648 and is refused. The test must precede the cast, which is undefined for
    // a double out of range.
    if (r < -2147483648.0 || r > 2147483647.0)
        return std::nullopt;
    return qint32(r);
}

std::optional<qint32> leadingWholeNumber(QStringView text)
{
    // Text without a number gives 0, not empty; empty means only that the rounded number does not
    // fit.
    return roundToInt32(leadingNumber(text));
}

std::optional<qint32> numberAfter(const QVariant &last)
{
    if (!last.isValid() || last.isNull())
        return 1;
    // A whole number is read as it is stored (a double cannot hold every
    // 64-bit one), anything else by its whole part.
    if (last.typeId() == QMetaType::LongLong || last.typeId() == QMetaType::Int || last.typeId() == QMetaType::Short) {
        const qlonglong n = last.toLongLong();
        // The limits apply to n + 1, so they sit one lower than the 32-bit range: -2147483649 is
        // accepted and gives -2147483648, while 2147483647 is refused. Testing first also keeps n
        // + 1 from overflowing.
        if (n < qlonglong(std::numeric_limits<qint32>::min()) - 1 || n >= std::numeric_limits<qint32>::max())
            return std::nullopt;
        return qint32(n + 1);
    }
    // The fraction is cut off, not rounded: 7.9 gives 8, not 9. Text goes by its leading number,
    // so "12a" gives 13 and a word gives 1.
    const double v = std::trunc(numberOf(last));
    if (!std::isfinite(v) || v < double(std::numeric_limits<qint32>::min()) - 1.0 || v >= double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(qlonglong(v) + 1);
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper pair is stepped over as a unit. Any surrogate met otherwise is alone: a high
        // one at the end or before an ordinary character, or a low one with no high one before it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Also catches negative zero, which would otherwise print with a minus sign.
    if (value == 0.0)
        return QStringLiteral("0");
    // 15 significant digits in scientific form, then laid out as plain decimal.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    const bool negative = s.front() == '-';
    if (negative)
        s.erase(0, 1);
    const auto e = s.find('e');
    const int exponent = std::stoi(s.substr(e + 1));
    // Skips the character at index 1, the decimal point. For 13.8 the buffer holds
    // "1.38000000000000e+01", which leaves "138" once the zeros are gone, with exponent 1.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2); // 15 digits
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    // Three layouts follow. 0.05 has digits "5" and pointPos -1, giving "0." + "0" + "5"; 1500 has
    // "15" and 4, giving "15" + "00"; 13.8 has "138" and 2, giving "13" + "." + "8".
    const int pointPos = exponent + 1; // digits before the decimal point
    if (pointPos <= 0) {
        out = "0." + std::string(size_t(-pointPos), '0') + digits;
    } else if (size_t(pointPos) >= digits.size()) {
        out = digits + std::string(size_t(pointPos) - digits.size(), '0');
    } else {
        out = digits.substr(0, size_t(pointPos)) + "." + digits.substr(size_t(pointPos));
    }
    if (out == "0")
        return QStringLiteral("0");
    return QString::fromLatin1((negative ? "-" : "") + out);
}

bool isNumberBlank(QChar c)
{
    for (const char *b = numberBlanks; *b; ++b)
        if (c == QLatin1Char(*b))
            return true;
    return false;
}

namespace {

// Returns a view into the caller's text, which must outlive it; text of blanks alone gives an
// empty view.
QStringView withoutNumberBlanks(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isNumberBlank(text[start]))
        ++start;
    while (end > start && isNumberBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Unlike leadingNumber, it refuses inner blanks, trailing words and an exponent without digits: "1
// 2", "2 kg" and "1e" are all empty. "5." and ".5" pass, since one digit on either side of the
// point is enough.
std::optional<double> parseNumber(QStringView text)
{
    const QStringView t = withoutNumberBlanks(text);
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    std::string s;
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')) {
        if (t[i] == QLatin1Char('-'))
            s += '-';
        ++i;
    }
    bool digits = false;
    while (i < t.size() && isDigit(t[i])) {
        s += char(t[i++].unicode());
        digits = true;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        s += '.';
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            s += char(t[i++].unicode());
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        std::string ex = "e";
        ++i;
        // A plus may stay here: from_chars rejects it only at the front of the number.
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ex += char(t[i++].unicode());
        bool expDigits = false;
        while (i < t.size() && isDigit(t[i])) {
            ex += char(t[i++].unicode());
            expDigits = true;
        }
        if (!expDigits)
            return std::nullopt;
        s += ex;
    }
    if (i != t.size())
        return std::nullopt;
    const bool neg = s.front() == '-';
    std::string body = neg ? s.substr(1) : s;
    if (body.front() == '.')
        body.insert(body.begin(), '0');
    const double v = toDouble((neg ? "-" : "") + body);
    // A number too large for a double, such as "1e999", is refused instead of being returned as
    // infinity.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// Works on decimal digits and a power of ten, never on a double. "70e-1" is read as "70" with
// scale -1; moving the end zero into the scale leaves "7" with scale 0, which is 7. "7.5" ends as
// "75" with scale -1 and is refused.
std::optional<qint64> parseWholeNumber(QStringView text)
{
    const QStringView t = withoutNumberBlanks(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // The significant digits (without leading zeros) and the power of ten
    // they are to be scaled by.
    std::string digits;
    bool anyDigit = false;
    qint64 scale = 0;
    while (i < t.size() && isDigit(t[i])) {
        anyDigit = true;
        if (!digits.empty() || t[i] != QLatin1Char('0'))
            digits += char(t[i].unicode());
        ++i;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            anyDigit = true;
            // A leading zero is not kept, but the scale still counts its place: "0.05e2" collects
            // "5" with scale -2, and the exponent brings that to 0, giving 5.
            if (!digits.empty() || t[i] != QLatin1Char('0'))
                digits += char(t[i].unicode());
            --scale;
            ++i;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            expNegative = t[i] == QLatin1Char('-');
            ++i;
        }
        bool expDigits = false;
        qint64 exponent = 0;
        while (i < t.size() && isDigit(t[i])) {
            expDigits = true;
            // Far beyond any 64-bit number either way; kept from overflowing.
            exponent = std::min<qint64>(exponent * 10 + (t[i].unicode() - '0'), 1000000000);
            ++i;
        }
        if (!expDigits)
            return std::nullopt;
        scale += expNegative ? -exponent : exponent;
    }
    if (i != t.size())
        return std::nullopt;
    // Only zeros were read. This must come before the scale tests, or "0.00" would be refused as a
    // fraction.
    if (digits.empty())
        return 0;
    // Zeros at the end of the digits move into the scale.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0)
        return std::nullopt; // a fraction
    // Digits plus scale is the length of the written-out number. The test also bounds the append
    // below, which "1e999999999" would otherwise turn into a billion zeros.
    if (qint64(digits.size()) + scale > 19)
        return std::nullopt;
    digits.append(size_t(scale), '0');
    // At most 19 digits: 9999999999999999999 still fits an unsigned 64 bits.
    const unsigned long long magnitude = std::stoull(digits);
    if (!negative && magnitude > 9223372036854775807ULL)
        return std::nullopt;
    if (negative && magnitude > 9223372036854775808ULL)
        return std::nullopt;
    // Subtracting as unsigned lets -9223372036854775808 through; its magnitude has no positive
    // qint64 to negate.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

QString dateText(QDate date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate parseDateText(QStringView text)
{
    const QString t = text.toString();
    // The fixed form is tried first. The text is not trimmed, so surrounding blanks make it
    // invalid; "3/4/2026" is 4 March.
    QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid())
        return d;
    d = QDate::fromString(t, QStringLiteral("M/d/yyyy"));
    return d;
}

QString displayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QDate:
        // Follows the system's locale, so this text is for showing only; dateText gives the form
        // to store.
        return QLocale::system().toString(value.toDate(), QLocale::ShortFormat);
    default:
        return value.toString();
    }
}

bool equalsText(const QVariant &value, QStringView word)
{
    // A number never matches, even when its text would: the whole number 7 does not equal "7".
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QString)
        return false;
    return value.toString() == word;
}

// Goes by the type alone: a null of a number type counts as a number, so callers for whom null
// matters test it first.
bool isNumberValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

double numberOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0.0;
    return isNumberValue(value) ? value.toDouble() : leadingNumber(value.toString());
}

bool equalsNumber(const QVariant &value, double number)
{
    if (!value.isValid() || value.isNull())
        return false;
    // Text is not converted here: "7" does not equal 7, although numberOf reads it as 7.
    return isNumberValue(value) && value.toDouble() == number;
}

bool isPrice(const QVariant &value)
{
    // A rate held as text is refused even when it reads as a number. A null of a number type
    // passes this test but reads as 0 and fails the last one.
    if (!isNumberValue(value))
        return false;
    const double v = value.toDouble();
    return std::isfinite(v) && v > 0;
}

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

} // namespace cylidex
