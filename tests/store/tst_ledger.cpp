// The edit log's changes text: every value comes back as it was written,
// whatever characters it holds, and the text is valid JSON for any reader.
#include "store/ledger.h"

#include <QJsonDocument>
#include <QtTest>

using namespace cylidex;

// Qt runs each _data function first and then the test of the same name once for each row it added.
// Both tests only turn rows into text and back, so they open no database.
class TestLedger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void changesTextRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");
        const auto same = [](const QString &v) { return std::pair{v, v}; };
        // Each entry pairs the value written with the value expected back. They differ only for
        // the lone surrogate: U+D800 has no UTF-8 form, so "x", U+D800, "y" must come back as "x",
        // U+FFFD, "y".
        for (const auto &[tag, pair] : {std::pair{"plain", same(QStringLiteral("Asha"))},
                                        std::pair{"quotes and backslash", same(QStringLiteral("O'Brien \"quoted\" \\ back"))},
                                        std::pair{"line break, tab, carriage return", same(QStringLiteral("a\nb\tc\rd"))},
                                        std::pair{"control characters", same(QString::fromUtf8("\x01\x1f"))},
                                        std::pair{"scripts and emoji", same(QString::fromUtf8("नमस्ते 😀 👍🏽 مرحبا"))},
                                        std::pair{"empty", same(QString())},
                                        std::pair{"a lone surrogate", std::pair{QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"),
                                                                                QStringLiteral("x") + QChar(QChar::ReplacementCharacter) + QStringLiteral("y")}}})
            QTest::newRow(tag) << pair.first << pair.second;
    }
    void changesTextRoundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QString, readBack);
        LoggedRow row;
        row.tableName = QStringLiteral("consumer");
        row.number = QVariant(qlonglong(2147483647));
        row.op = LoggedRow::Op::Changed;
        // One column has the value second and null third, the next has them the other way round,
        // so both places are tried with text and with null.
        row.columns.emplace_back(QStringLiteral("fname"), QVariant(value), QVariant());
        row.columns.emplace_back(QStringLiteral("lname"), QVariant(), QVariant(value));
        const QString text = changesText({row});
        // This parse checks the syntax alone. Its document is dropped, and the contents are
        // checked through changesFromText.
        QJsonParseError error;
        QJsonDocument::fromJson(text.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const std::vector<LoggedRow> back = changesFromText(text);
        // QCOMPARE leaves the test on failure, so back[0] below is never read from an empty
        // vector.
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back[0].tableName, QStringLiteral("consumer"));
        QCOMPARE(back[0].number, QVariant(qlonglong(2147483647)));
        QCOMPARE(back[0].op, LoggedRow::Op::Changed);
        QCOMPARE(back[0].columns.size(), size_t(2));
        // QString compares null and empty as equal, so the "empty" row proves only that no
        // characters appear.
        QCOMPARE(std::get<1>(back[0].columns[0]).toString(), readBack);
        QVERIFY(std::get<2>(back[0].columns[0]).isNull());
        QVERIFY(std::get<1>(back[0].columns[1]).isNull());
        QCOMPARE(std::get<2>(back[0].columns[1]).toString(), readBack);
    }

    // A text that is not the program's reads as no rows, never a failure.
    void foreignText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not json") << QStringLiteral("not json at all");
        QTest::newRow("an object") << QStringLiteral("{\"t\":\"consumer\"}");
        // The array and its first row are still open here, so a reader must not hand back the part
        // it has read.
        QTest::newRow("cut short") << QStringLiteral("[{\"t\":\"consumer\",\"c\":[[\"fname\",null,");
    }
    void foreignText()
    {
        QFETCH(QString, text);
        QVERIFY(changesFromText(text).empty());
        QVERIFY(editLogParts(text).empty());
    }
};

QTEST_APPLESS_MAIN(TestLedger)
#include "tst_ledger.moc"
