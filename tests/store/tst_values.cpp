/*
 * Checks the store's value conversions: text to numbers and back, rounding, dates, comparisons and
 * case folding. Where a test has a slot ending in _data, that slot fills a table and Qt Test runs
 * the slot of the same name once per row, which fetches the columns by name and compares one
 * result. Rows of the lenient readings and of the strict ones stand in separate tables, so the
 * same text can be accepted by one and refused by the other. The default locale and the shared
 * hand-off record outlive the slot that changes them; the other slots keep their data to
 * themselves.
 */
#include "store/casefold.h"
#include "store/handoff.h"
#include "store/values.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace cylidex;

class TestValues : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The lenient reading: blanks are dropped, then the longest number at the start counts and the
    // rest is ignored. With no number there the result is 0, so a caller cannot tell "abc" from
    // "0"; parseNumber is the reading that can.
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("digits then letters") << "12abc" << 12.0;
        QTest::newRow("leading blanks") << "  7" << 7.0;
        // Blanks go even between digits, so " 1 2" joins to 12. The strict parseNumber refuses "1
        // 2".
        QTest::newRow("blank inside") << " 1 2" << 12.0;
        QTest::newRow("decimal") << "2.5" << 2.5;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("plus sign") << "+5" << 5.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("exponent with sign") << "25E-1" << 2.5;
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("only blanks") << "   " << 0.0;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("point alone") << "." << 0.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        // An e belongs to the number only when digits follow it, with or without a sign. In "1e"
        // and "4e+x" the reading falls back to what stood before the e, 1 and 4.
        QTest::newRow("exponent without digits") << "1e" << 1.0;
        QTest::newRow("exponent sign without digits") << "4e+x" << 4.0;
        QTest::newRow("two signs") << "+-3" << 0.0;
        QTest::newRow("tab and newline skipped") << "\t3\n4" << 34.0;
        // The comparison holds 0.0 and -0.0 equal, so this row fixes the value but not the sign of
        // the zero.
        QTest::newRow("minus zero") << "-0" << 0.0;
        QTest::newRow("trailing point") << "12." << 12.0;
        QTest::newRow("letter e alone") << "e5" << 0.0;
        // These are the Devanagari digits one and two. Only ASCII digits count, so the reading
        // stops at once and gives 0, not 12.
        QTest::newRow("non-ASCII digits stop") << QString::fromUtf8("\u0967\u0968") << 0.0;
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // The prefix is needed: inside the class the bare name means this slot, which takes no
        // argument and hides the function under test.
        QCOMPARE(cylidex::leadingNumber(text), expected);
    }

    // Text outside a double's range still gives a value: infinity above it, with its sign kept,
    // and zero below it. A double ends near 1.8e308, so 1e309 is infinite, and roundToInt32 is the
    // step that turns such a result into no value.
    void leadingNumberOverflow()
    {
        QVERIFY(std::isinf(cylidex::leadingNumber(u"1e309")));
        QVERIFY(cylidex::leadingNumber(u"-1e309") < 0);
        QCOMPARE(cylidex::leadingNumber(u"1e-400"), 0.0);
        QVERIFY(!roundToInt32(cylidex::leadingNumber(u"1e309")).has_value());
        // Here the overflow comes from the number of digits alone, without an exponent.
        QString huge(10000, QLatin1Char('9'));
        QVERIFY(std::isinf(cylidex::leadingNumber(huge)));
    }

    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, on both sides of zero.
    // Rounding halves away from zero would give 3 for the first.
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("2.5 to even 2") << 2.5 << 2;
        QTest::newRow("3.5 to even 4") << 3.5 << 4;
        QTest::newRow("2.6 up") << 2.6 << 3;
        QTest::newRow("2.4 down") << 2.4 << 2;
        QTest::newRow("-2.5 to even -2") << -2.5 << -2;
        QTest::newRow("-3.5 to even -4") << -3.5 << -4;
        QTest::newRow("0.5 to 0") << 0.5 << 0;
        QTest::newRow("largest") << 2147483647.0 << 2147483647;
        // 2147483648 does not fit an int, so the literal is written as a long long and narrowed
        // after the minus is applied.
        QTest::newRow("smallest") << -2147483648.0 << int(-2147483648LL);
        // The range is judged on the rounded number: this value lies above the largest int but
        // rounds down to it and is accepted.
        QTest::newRow("just below largest rounds in") << 2147483647.4 << 2147483647;
        QTest::newRow("32768 beyond 16 bits") << 32768.0 << 32768;
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        const auto r = roundToInt32(value);
        // QVERIFY leaves the slot when it fails, so the next line never dereferences an empty
        // optional.
        QVERIFY(r.has_value());
        QCOMPARE(*r, expected);
    }

    void roundingOutOfRange()
    {
        QVERIFY(!roundToInt32(2147483648.0).has_value());
        QVERIFY(!roundToInt32(2147483647.5).has_value()); // rounds to even 2147483648
        QVERIFY(!roundToInt32(-2147483649.0).has_value());
        // NaN compares false with both limits, so a check that only asks "too small or too large?"
        // would let it through.
        QVERIFY(!roundToInt32(NAN).has_value());
        QVERIFY(!roundToInt32(INFINITY).has_value());
        // leadingWholeNumber joins the lenient reading to the 32-bit range: letters after the
        // digits are ignored, but a number one past the largest gives no value instead of
        // wrapping.
        QVERIFY(!leadingWholeNumber(u"2147483648").has_value());
        QCOMPARE(leadingWholeNumber(u"2147483647abc").value(), 2147483647);
    }

    // The text has at most fifteen significant digits, no trailing zeros, no exponent and no
    // grouping. Doubles hold most decimals only nearly, and fifteen digits are few enough to hide
    // the error that sums and products gather.
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 14.0 << "14";
        QTest::newRow("one decimal") << 13.8 << "13.8";
        QTest::newRow("total") << 1076.4 << "1076.4";
        QTest::newRow("commercial tax") << 333.33 * 4 / 100 << "13.3332";
        // The tax is 333.33 * 4 / 100 = 13.3332, the sum 346.6632, and twice that 693.3264; no
        // step is rounded to two decimals.
        QTest::newRow("commercial total") << (333.33 + 333.33 * 4 / 100) * 2 << "693.3264";
        QTest::newRow("tax 333") << 333.0 * 4 / 100 << "13.32";
        QTest::newRow("total 333 x2") << (333.0 + 13.32) * 2 << "692.64";
        QTest::newRow("total 350 x2") << (350.0 + 14.0) * 2 << "728";
        QTest::newRow("tax 345") << 345.0 * 4 / 100 << "13.8";
        QTest::newRow("total 345 x3") << (345.0 + 13.8) * 3 << "1076.4";
        QTest::newRow("zero") << 0.0 << "0";
        // A zero loses its sign, so "-0" never reaches the reader.
        QTest::newRow("minus zero") << -0.0 << "0";
        QTest::newRow("negative") << -12.5 << "-12.5";
        QTest::newRow("small") << 0.04 << "0.04";
        QTest::newRow("large without exponent") << 1e20 << "100000000000000000000";
        QTest::newRow("tiny without exponent") << 1.5e-7 << "0.00000015";
        QTest::newRow("fifteen digits") << 1.0 / 3.0 << "0.333333333333333";
        QTest::newRow("no grouping") << 1234567.0 << "1234567";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(cylidex::numberText(value), expected);
    }

    // The strict reading: apart from blanks at either end, the whole text must be a number, or
    // there is no value. Overflow is refused too, where leadingNumber gives infinity.
    void parseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "12" << true << 12.0;
        QTest::newRow("blanks around") << " 12 " << true << 12.0;
        QTest::newRow("decimal") << "333.33" << true << 333.33;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << " " << false << 0.0;
        QTest::newRow("trailing letters") << "12a" << false << 0.0;
        QTest::newRow("inner blank") << "1 2" << false << 0.0;
        QTest::newRow("symbols") << "!!" << false << 0.0;
        QTest::newRow("overflow") << "1e309" << false << 0.0;
        QTest::newRow("sql") << "1; DROP TABLE consumer" << false << 0.0;
        // The blanks both databases skip when they convert a text, and no other space.
        QTest::newRow("every number blank") << " \t\n\v\f\r7\r\f\v\n\t " << true << 7.0;
        // QString::trimmed() strips every Unicode space, including the four in these rows, so they
        // would fail if the ends were trimmed that way.
        QTest::newRow("no-break space before") << QString::fromUtf8("\u00A07") << false << 0.0;
        QTest::newRow("ideographic space before") << QString::fromUtf8("\u30007") << false << 0.0;
        QTest::newRow("narrow no-break space after") << QString::fromUtf8("7\u202F") << false << 0.0;
        QTest::newRow("next line after") << QString::fromUtf8("7\u0085") << false << 0.0;
    }
    void parseNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto r = cylidex::parseNumber(text);
        QCOMPARE(r.has_value(), ok);
        if (ok)
            QCOMPARE(*r, value);
    }

    // The exact reading of a whole number: a text that writes a fraction,
    // however small, is none, and digits beyond a double's 17 count.
    void parseWholeNumber_data()
    {
        // The value column matters only where whole is true; the refused rows carry 0 as a filler.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "7" << true << qint64(7);
        QTest::newRow("blanks around") << " \t7\r\n" << true << qint64(7);
        QTest::newRow("zeros after the point") << "7.000" << true << qint64(7);
        QTest::newRow("trailing point") << "7." << true << qint64(7);
        QTest::newRow("signs") << "-7" << true << qint64(-7);
        QTest::newRow("plus") << "+7" << true << qint64(7);
        QTest::newRow("minus zero") << "-0" << true << qint64(0);
        QTest::newRow("zero as a point") << ".0" << true << qint64(0);
        // What counts is the value after the exponent is applied: 70e-1 is 7.0 and whole, while
        // 75e-1 further down is 7.5 and is not.
        QTest::newRow("exponent") << "70e-1" << true << qint64(7);
        QTest::newRow("leading fraction zeros and exponent") << "0.05e2" << true << qint64(5);
        QTest::newRow("large exponent") << "1.5E3" << true << qint64(1500);
        QTest::newRow("a fraction") << "7.5" << false << qint64(0);
        // Neighbouring doubles near 7 lie about 9e-16 apart, so a reading by way of a double would
        // see exactly 7 and call this whole.
        QTest::newRow("a fraction a double would lose") << "7.0000000000000000001" << false << qint64(0);
        QTest::newRow("a fraction by its exponent") << "75e-1" << false << qint64(0);
        // Just below this limit doubles are 1024 apart, so a detour through one would turn the
        // number into 9223372036854775808, which is out of range.
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        // The smallest number's digits are one more than the largest qint64, so the sign has to
        // take part before the range is judged.
        QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("past 64 bits") << "9223372036854775808" << false << qint64(0);
        // Exponents of this size cannot be worked off by writing out zeros. The sign of the
        // exponent decides between too large and a fraction, and a zero stays zero whatever the
        // exponent.
        QTest::newRow("far past 64 bits") << "1e999999999999" << false << qint64(0);
        QTest::newRow("tiny") << "1e-999999999999" << false << qint64(0);
        QTest::newRow("zero with any exponent") << "0e999999999999" << true << qint64(0);
        QTest::newRow("no-break space") << QString::fromUtf8("\u00A07") << false << qint64(0);
        QTest::newRow("ideographic space") << QString::fromUtf8("\u30007") << false << qint64(0);
        QTest::newRow("word") << "seven" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("point alone") << "." << false << qint64(0);
        QTest::newRow("exponent alone") << "7e" << false << qint64(0);
        QTest::newRow("inner blank") << "7 0" << false << qint64(0);
        QTest::newRow("hexadecimal") << "0x10" << false << qint64(0);
    }
    void parseWholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(qint64, value);
        const std::optional<qint64> r = cylidex::parseWholeNumber(text);
        QCOMPARE(r.has_value(), whole);
        if (whole)
            QCOMPARE(*r, value);
        // Whatever it judges whole is a number to the other reading too.
        if (whole)
            QVERIFY(cylidex::parseNumber(text).has_value());
    }

    void dateText()
    {
        // One fixed form, whatever the locale, that reads back as the same date.
        QLocale::setDefault(QLocale(QLocale::German));
        // Day and month differ and both have one digit, so swapped fields or missing padding would
        // show.
        const QDate d(2026, 2, 3);
        QCOMPARE(cylidex::dateText(d), QStringLiteral("2026-02-03"));
        QCOMPARE(parseDateText(cylidex::dateText(d)), d);
        // The default locale belongs to the whole process, so it is set back before the slots that
        // follow.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(parseDateText(u"11/11/2005"), QDate(2005, 11, 11));
        // Slashed dates are read month first: 3/4/2024 is 4 March. The row above, 11/11, would
        // read the same either way.
        QCOMPARE(parseDateText(u"3/4/2024"), QDate(2024, 3, 4));
        QVERIFY(!parseDateText(u"No").isValid());
        // The form is right but February has no 30th, so the calendar is checked as well as the
        // pattern.
        QVERIFY(!parseDateText(u"2026-02-30").isValid());
        QVERIFY(!parseDateText(u"").isValid());
    }

    // Text must match exactly, in case and trailing blanks, and numbers match whether the variant
    // holds an integer or a double. A null equals nothing, not even "" or 0, and the text "12" is
    // not the number 12.
    void comparisons()
    {
        QVERIFY(equalsText(QVariant(QStringLiteral("Delivered")), u"Delivered"));
        QVERIFY(!equalsText(QVariant(QStringLiteral("delivered")), u"Delivered"));
        QVERIFY(!equalsText(QVariant(QStringLiteral("Delivered ")), u"Delivered"));
        QVERIFY(!equalsText(QVariant(), u""));
        QVERIFY(equalsNumber(QVariant(qlonglong(12)), 12));
        QVERIFY(equalsNumber(QVariant(12.0), 12));
        QVERIFY(!equalsNumber(QVariant(), 0));
        QVERIFY(!equalsNumber(QVariant(QStringLiteral("12")), 12));
    }

    // handOff() returns the same lasting record on each call, which the last two lines show by
    // writing through one call and reading through another. The zeros have to be checked before
    // that write, and no other slot here touches the record.
    void handOffStartsAtZero()
    {
        const HandOff &h = handOff();
        QCOMPARE(h.searchNo, 0);
        QCOMPARE(h.conNo, 0);
        QCOMPARE(h.bookNo, 0);
        QCOMPARE(h.cylQty, 0);
        QCOMPARE(h.dayGap, 0);
        handOff().searchNo = 40000; // beyond 16 bits, held as it is
        QCOMPARE(handOff().searchNo, 40000);
    }

    // Every year field becomes four digits, for the pickers and the printed
    // dates alike; quoted text and four-digit years stay.
    void fourDigitYears_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("widened");
        QTest::newRow("en_IN") << "dd/MM/yy" << "dd/MM/yyyy";
        QTest::newRow("en_US") << "M/d/yy" << "M/d/yyyy";
        QTest::newRow("de_DE") << "dd.MM.yy" << "dd.MM.yyyy";
        QTest::newRow("year first") << "yy-MM-dd" << "yyyy-MM-dd";
        QTest::newRow("one y") << "d/M/y" << "d/M/yyyy";
        QTest::newRow("already four digits") << "dd.MM.yyyy" << "dd.MM.yyyy";
        QTest::newRow("C") << "d MMM yyyy" << "d MMM yyyy";
        QTest::newRow("quoted y stays") << "dd 'yy' MM/yy" << "dd 'yy' MM/yyyy";
        // A doubled quote inside quotes is a literal quote and does not end the quoted part, so
        // only the yy after the real closing quote is widened.
        QTest::newRow("escaped quote inside quotes") << "'it''s' yy" << "'it''s' yyyy";
        QTest::newRow("quoted quote") << "d 'o''clock' yy" << "d 'o''clock' yyyy";
        QTest::newRow("no year") << "dd/MM" << "dd/MM";
    }
    void fourDigitYears()
    {
        QFETCH(QString, format);
        QFETCH(QString, widened);
        QCOMPARE(fourDigitYearFormat(format), widened);
    }

    // The number after a row's number, or none past the 32-bit range: never wrapped round.
    void numberAfter_data()
    {
        QTest::addColumn<QVariant>("last");
        QTest::addColumn<int>("next"); // 0: none left
        QTest::newRow("empty") << QVariant() << 1;
        QTest::newRow("41") << QVariant(41LL) << 42;
        QTest::newRow("as a double") << QVariant(41.0) << 42;
        QTest::newRow("a fraction's whole part") << QVariant(2.5) << 3;
        QTest::newRow("as text") << QVariant(QStringLiteral("7")) << 8;
        QTest::newRow("largest 32-bit number") << QVariant(2147483647LL) << 0;
        // Adding one to this would overflow, which is undefined for signed integers, so the range
        // has to be judged before the addition.
        QTest::newRow("largest 64-bit number") << QVariant(std::numeric_limits<qlonglong>::max()) << 0;
        QTest::newRow("smallest 64-bit number") << QVariant(std::numeric_limits<qlonglong>::min()) << 0;
        // The last number may lie outside the range as long as the next lies inside: -2147483649 +
        // 1 is the smallest 32-bit number.
        QTest::newRow("just below the range") << QVariant(-2147483649LL) << std::numeric_limits<qint32>::min();
        QTest::newRow("infinite") << QVariant(HUGE_VAL) << 0;
        QTest::newRow("not a number") << QVariant(std::nan("")) << 0;
    }
    void numberAfter()
    {
        QFETCH(QVariant, last);
        QFETCH(int, next);
        // No value is shown as 0 here, so a row expecting 0 stands for "none left"; no row has a
        // last number whose successor is really 0.
        QCOMPARE(cylidex::numberAfter(last).value_or(0), next);
    }

    // The search's case folding, code point by code point.
    void caseFolding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ASCII") << "Ramesh KUMAR 12" << "ramesh kumar 12";
        // Capital, ordinary and final sigma all fold to the ordinary one, so a word matches
        // whatever form its last letter has.
        QTest::newRow("final sigma") << QString::fromUtf8("ΝΊΚΟΣ νίκος") << QString::fromUtf8("νίκοσ νίκοσ");
        // One character may fold to two, so the folded text can be longer than the original and
        // positions in the two need not agree.
        QTest::newRow("sharp s, small and capital") << QString::fromUtf8("Straße STRAẞE") << "strasse strasse";
        // Dotted and dotless i all become plain i. Unicode's default folding keeps the dotless one
        // apart.
        QTest::newRow("dotted and dotless i") << QString::fromUtf8("İstanbul ıSPARTA Iğdır") << QString::fromUtf8("istanbul isparta iğdir");
        QTest::newRow("ligature") << QString::fromUtf8("O\uFB03ce") << "office";
        QTest::newRow("Kelvin sign and long s") << QString::fromUtf8("\u212A\u017F") << "ks";
        // These letters take two UTF-16 units each, so folding unit by unit would leave them
        // unchanged.
        QTest::newRow("outside the Basic Multilingual Plane") << QString::fromUtf8("\U00010400\U0001E900") << QString::fromUtf8("\U00010428\U0001E922");
        QTest::newRow("Devanagari has no case") << QString::fromUtf8("राम शर्मा") << QString::fromUtf8("राम शर्मा");
        QTest::newRow("lone surrogate kept") << QString(QChar(0xD83D)) + QStringLiteral("A") << QString(QChar(0xD83D)) + QStringLiteral("a");
    }
    void caseFolding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(cylidex::casefold::fold(text), folded);
    }

    // The folding is stable (what it gives folds to itself) and its table in order.
    void caseFoldingTable()
    {
        const auto entries = cylidex::casefold::entries();
        // Without a lower limit on the size, an empty table would pass the loop below unnoticed.
        QVERIFY(entries.size() > 1500);
        for (size_t i = 0; i < entries.size(); ++i) {
            // Strictly rising keys rule out duplicates as well as disorder, and a binary search
            // needs that order.
            if (i > 0)
                QVERIFY(entries[i - 1].from < entries[i].from);
            // A zero in the folded characters marks an unused place and is skipped. Each real one
            // must fold to itself, or folding a text twice would change it again.
            for (char32_t to : entries[i].to)
                if (to != 0)
                    QCOMPARE(cylidex::casefold::of(to), QList<char32_t>{to});
        }
        // The reverse lookups find characters by what they fold to: the sharp s gives "ss" and so
        // ends with s, and the ffi ligature begins with f.
        QVERIFY(cylidex::casefold::endingWith(U's').contains(U'\u00DF'));
        QVERIFY(cylidex::casefold::beginningWith(U'f').contains(U'\uFB03'));
        // U+FB01 folds to "fi" and U+FB03 to "ffi"; both contain f followed by i, and they come in
        // code point order.
        QCOMPARE(cylidex::casefold::holding({U'f', U'i'}), (QList<char32_t>{U'\uFB01', U'\uFB03'}));
    }
};

// No application object is created, which is enough because no slot here needs an event loop. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
