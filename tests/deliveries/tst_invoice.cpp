#include "reports/invoice.h"
#include "reports/engine/previewwindow.h"
#include "store/handoff.h"
#include "store/values.h"
#include "tests/deliveries/deliveryfixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace cylidex;
using namespace cylidex::test;

namespace {
const QString header = QStringLiteral("Section4");
const QString page = QStringLiteral("Section2");

PreviewWindow *invoiceWindow(TestApp &app)
{
    return qobject_cast<PreviewWindow *>(reportWindow(app, QStringLiteral("DataReport1")));
}

// Opens the invoice for the numbers in the hand-off variables, as Deliver and Print do.
PreviewWindow *openInvoice(TestApp &app, int delId, int conNo, int cylQty)
{
    handOff().searchNo = delId;
    handOff().conNo = conNo;
    handOff().cylQty = cylQty;
    app.main().showReport(ReportId::DataReport1);
    return invoiceWindow(app);
}

// The value labels as the printed page shows them, Label18 to Label31.
QMap<QString, QString> printedValues(PreviewWindow *w)
{
    QMap<QString, QString> out;
    const PageLayout layout = w->document().layoutPage(0);
    for (int n = 18; n <= 31; ++n) {
        const QString name = QStringLiteral("Label%1").arg(n);
        const PlacedItem *item = layout.find(name);
        out.insert(name, item ? item->text : QStringLiteral("<missing>"));
    }
    return out;
}

QString caption(PreviewWindow *w, const char *label)
{
    return w->document().definition().labelCaption(page, QString::fromLatin1(label));
}
} // namespace

class TestInvoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db().reset(); }

    // Every value label for a domestic and a commercial consumer, and for a
    // delivery whose consumer is not there (its labels keep their names and
    // the domestic rate is charged).
    void values_data()
    {
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<int>("conNo");
        QTest::addColumn<int>("cylinders");
        QTest::addColumn<QStringList>("consumerLabels"); // Label22, 20, 31, 23, 24, 25
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        QTest::addColumn<double>("price"); // as stored with the delivery
        const QStringList asha{"Asha Verma", "12 Gandhi Nagar", "Near Post Office", "244901", "9412345678"};
        QTest::newRow("domestic 350 x 1") << "Domestic" << 1 << 1 << (asha + QStringList{"Domestic"}) << "350" << "14" << "364"
                                          << 364.0;
        QTest::newRow("commercial 333.33 x 2") << "Commercial" << 1 << 2 << (asha + QStringList{"Commercial"}) << "333.33"
                                               << "13.3332" << "693.3264" << 693.3264;
        QTest::newRow("empty type charged domestic") << "" << 1 << 1 << (asha + QStringList{""}) << "350" << "14" << "364"
                                                     << 364.0;
        QTest::newRow("lower-case type charged domestic")
            << "commercial" << 1 << 1 << (asha + QStringList{"commercial"}) << "350" << "14" << "364" << 364.0;
        QTest::newRow("no matching consumer")
            << "Commercial" << 77 << 2 << QStringList{"Label22", "Label20", "Label31", "Label23", "Label24", "Label25"} << "350"
            << "14" << "728" << 728.0;
        // A stored total that today's rate does not give: the line is worked
        // back from it, so that it never contradicts the Sub Total.
        QTest::newRow("price no rate gives") << "Domestic" << 1 << 1 << (asha + QStringList{"Domestic"})
                                             << numberText(999.5 / 1.04) << numberText(999.5 / 1.04 * 4 / 100) << "999.5"
                                             << 999.5;
    }
    void values()
    {
        QFETCH(QString, ctype);
        QFETCH(int, conNo);
        QFETCH(int, cylinders);
        QFETCH(QStringList, consumerLabels);
        QFETCH(QString, unit);
        QFETCH(QString, tax);
        QFETCH(QString, total);
        QFETCH(double, price);
        db().addConsumer(1, QStringLiteral("Asha"), ctype);
        db().setRate(350, 333.33);
        db().addDelivery(4, 3, deliveredOn, conNo, cylinders, price);
        TestApp app;
        PreviewWindow *w = openInvoice(app, 4, conNo, cylinders);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("DataReport1"));
        QMap<QString, QString> expected{
            {"Label18", "4"},
            {"Label19", QString::number(conNo)},
            {"Label21", QLocale::system().toString(deliveredOn, QLocale::ShortFormat)},
            {"Label26", QString::number(cylinders)},
            {"Label30", numberText(price)},
            {"Label22", consumerLabels[0]},
            {"Label20", consumerLabels[1]},
            {"Label31", consumerLabels[2]},
            {"Label23", consumerLabels[3]},
            {"Label24", consumerLabels[4]},
            {"Label25", consumerLabels[5]},
            {"Label27", unit},
            {"Label28", tax},
            {"Label29", total},
        };
        QCOMPARE(printedValues(w), expected);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(caption(w, qPrintable(it.key())), it.value());
        QCOMPARE(w->document().pageCount(), 1);
        QVERIFY(!app.exitStatus);
    }

    // No delivery with that number: its labels keep their names.
    void noMatchingDelivery()
    {
        db().addConsumer(1);
        db().setRate(350, 500);
        db().addDelivery(4, 3, deliveredOn, 1, 1, 364);
        TestApp app;
        PreviewWindow *w = openInvoice(app, 5, 1, 1);
        QVERIFY(w);
        for (const char *label : {"Label18", "Label19", "Label21", "Label26", "Label30"})
            QCOMPARE(caption(w, label), QString::fromLatin1(label));
        QCOMPARE(caption(w, "Label22"), QStringLiteral("Asha Verma"));
        QCOMPARE(caption(w, "Label29"), QStringLiteral("364"));
    }

    // The line is the delivery's as stored, whatever today's rate: Sub Total is
    // the stored price and the line never contradicts it; Print from the view
    // opens the invoice of the delivery on show.
    void rateChangedSinceDelivery()
    {
        standardFixture();
        db().exec(QStringLiteral("UPDATE \"booking\" SET \"stat\" = 'Delivered' WHERE \"book_id\" = 1"));
        db().addDelivery(1, 1, deliveredOn, 1, 2, 728);
        db().setRate(345, 500);
        TestApp app;
        app.login();
        openThroughPrompt(app, "vdelivery", 1);
        QVERIFY(app.form(FormId::Deliveryv));
        app.click(FormId::Deliveryv, "Command1");
        PreviewWindow *w = invoiceWindow(app);
        QVERIFY(w);
        QCOMPARE(caption(w, "Label26"), QStringLiteral("2"));
        QCOMPARE(caption(w, "Label27"), QStringLiteral("350"));
        QCOMPARE(caption(w, "Label28"), QStringLiteral("14"));
        QCOMPARE(caption(w, "Label29"), QStringLiteral("728"));
        QCOMPARE(caption(w, "Label30"), QStringLiteral("728"));
    }

    // Deliver opens the invoice of the delivery just stored.
    void deliverOpensItsInvoice()
    {
        standardFixture();
        db().addDelivery(8, 9, deliveredOn, 2, 1, 520);
        TestApp app;
        app.login();
        openThroughPrompt(app, "dlivery", 2);
        QVERIFY(app.form(FormId::Delivery));
        app.click(FormId::Delivery, "Command1");
        PreviewWindow *w = invoiceWindow(app);
        QVERIFY(w);
        QCOMPARE(caption(w, "Label18"), QStringLiteral("9"));
        QCOMPARE(caption(w, "Label22"), QStringLiteral("Ravi Verma"));
        QCOMPARE(caption(w, "Label25"), QStringLiteral("Commercial"));
        QCOMPARE(caption(w, "Label26"), QStringLiteral("3"));
        QCOMPARE(caption(w, "Label29"), QStringLiteral("1560"));
        QCOMPARE(caption(w, "Label30"), QStringLiteral("1560"));
        QCOMPARE(caption(w, "Label31"), QString()); // an empty second address line
    }

    // Each opening shows the delivery named then, in one invoice window, on one
    // page however many deliveries the table holds.
    void freshEachTimeOnePage()
    {
        db().addConsumer(1);
        db().addConsumer(2, QStringLiteral("Ravi"));
        db().setRate(350, 500);
        for (int n = 1; n <= 120; ++n)
            db().addDelivery(n, n, deliveredOn, n % 2 ? 1 : 2, 1, 364);
        TestApp app;
        PreviewWindow *first = openInvoice(app, 1, 1, 1);
        QVERIFY(first);
        QCOMPARE(caption(first, "Label18"), QStringLiteral("1"));
        QPointer<PreviewWindow> firstGuard(first);
        PreviewWindow *second = openInvoice(app, 120, 2, 3);
        QVERIFY(second);
        QCOMPARE(caption(second, "Label18"), QStringLiteral("120"));
        QCOMPARE(caption(second, "Label22"), QStringLiteral("Ravi Verma"));
        // The line is the delivery's own (1 cylinder, 364), whatever count the
        // hand-off variable holds.
        QCOMPARE(caption(second, "Label26"), QStringLiteral("1"));
        QCOMPARE(caption(second, "Label29"), QStringLiteral("364"));
        QCOMPARE(second->document().pageCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!firstGuard);
        QCOMPARE(app.main().reportWindows().size(), 1);
    }

    // One page is made from one delivery row: its own consumer, count and
    // price, whatever conNo and cylQty hold; a row handed by its identity is
    // printed in place of the number, once, and when it is gone the invoice
    // says so and opens nothing.
    void madeFromOneDeliveryRow()
    {
        db().addConsumer(1, QStringLiteral("Asha"));
        db().addConsumer(2, QStringLiteral("Ravi"), QStringLiteral("Commercial"));
        db().setRate(350, 500);
        db().addDelivery(4, 3, deliveredOn, 2, 3, 1560);
        db().addDelivery(5, 6, deliveredOn, 1, 1, 364);
        TestApp app;
        PreviewWindow *w = openInvoice(app, 4, 1, 9);
        QVERIFY(w);
        const QMap<QString, QString> ravi = printedValues(w);
        QCOMPARE(ravi.value("Label19"), QStringLiteral("2"));
        QCOMPARE(ravi.value("Label22"), QStringLiteral("Ravi Verma"));
        QCOMPARE(ravi.value("Label25"), QStringLiteral("Commercial"));
        QCOMPARE(ravi.value("Label26"), QStringLiteral("3"));
        QCOMPARE(ravi.value("Label27"), QStringLiteral("500"));
        QCOMPARE(ravi.value("Label29"), QStringLiteral("1560"));
        QCOMPARE(ravi.value("Label30"), QStringLiteral("1560"));

        // By identity: delivery 5's row, though searchNo names delivery 4.
        const qint64 row5 = db().scalar(QStringLiteral("SELECT \"row_id\" FROM \"delivery\" WHERE \"del_id\" = 5")).toLongLong();
        invoiceDeliveryRow() = row5;
        w = openInvoice(app, 4, 2, 3);
        QVERIFY(w);
        QCOMPARE(caption(w, "Label18"), QStringLiteral("5"));
        QCOMPARE(caption(w, "Label22"), QStringLiteral("Asha Verma"));
        QCOMPARE(caption(w, "Label29"), QStringLiteral("364"));
        QVERIFY(!invoiceDeliveryRow()); // taken
        QCOMPARE(caption(openInvoice(app, 4, 2, 3), "Label18"), QStringLiteral("4"));

        // The handed row is gone, its number given to another delivery.
        db().exec(QStringLiteral("DELETE FROM \"delivery\" WHERE \"del_id\" = 5"));
        db().addDelivery(5, 7, deliveredOn, 2, 2, 1040);
        invoiceDeliveryRow() = row5;
        PreviewWindow *onScreen = invoiceWindow(app);
        QVERIFY(onScreen);
        QCOMPARE(openInvoice(app, 5, 1, 1), onScreen); // the invoice already on screen stays open
        QCOMPARE(caption(onScreen, "Label18"), QStringLiteral("4"));
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"No record found", "Error"}}));
        QVERIFY(!app.exitStatus);
    }

    // The letterhead, captions and rules as designed.
    void layout()
    {
        const ReportDefinition r = invoiceDefinition();
        QCOMPARE(r.name(), QStringLiteral("DataReport1"));
        QCOMPARE(r.caption(), QStringLiteral("DataReport1"));
        QCOMPARE(r.pageLayout().margins(QPageLayout::Point), QMarginsF(72, 72, 72, 72));
        const ReportControl *logo = r.band(header)->control(QStringLiteral("Image1"));
        QVERIFY(logo && logo->kind == ReportControl::Kind::Image);
        QVERIFY(!QImage(logo->imageSource).isNull());
        QCOMPARE(r.labelCaption(header, QStringLiteral("Label1")), QStringLiteral("Brelto Gas Agency"));
        const ReportControl *name = r.band(header)->control(QStringLiteral("Label1"));
        QVERIFY(name->font.bold() && name->font.underline());
        QCOMPARE(name->font.pointSizeF(), 24.0);
        QVERIFY(name->rect.left() >= logo->rect.right());
        for (const char *l : {"Label2", "Label3", "Label4"}) {
            QVERIFY(!r.labelCaption(header, QString::fromLatin1(l)).isEmpty());
            QCOMPARE(r.band(header)->control(QString::fromLatin1(l))->font.pointSizeF(), 14.25);
        }
        QStringList captions;
        for (const ReportControl &c : r.band(page)->controls())
            if (c.kind == ReportControl::Kind::Label && c.font.bold())
                captions << c.caption;
        QCOMPARE(captions, (QStringList{"Invoice No:", "Date:", "Consumer No:", "Name:", "Address", "Pin Code:", "Phone",
                                        "Cylinder Type:", "Quantity", "Unit Price", "Tax 4%", "Total ", "Sub Total:"}));
        int rules = 0;
        for (const ReportControl &c : r.band(page)->controls())
            rules += c.kind == ReportControl::Kind::Line;
        QCOMPARE(rules, 3);
        // Sub Total stands under the Total column, and each line value under its heading.
        const ReportBand *b = r.band(page);
        QCOMPARE(b->control(QStringLiteral("Label30"))->rect.left(), b->control(QStringLiteral("Label16"))->rect.left());
        QCOMPARE(b->control(QStringLiteral("Label25"))->rect.left(), b->control(QStringLiteral("Label12"))->rect.left());
        QVERIFY(b->control(QStringLiteral("Label17"))->rect.right() <= b->control(QStringLiteral("Label30"))->rect.left());
        for (int n = 18; n <= 31; ++n)
            QCOMPARE(r.labelCaption(page, QStringLiteral("Label%1").arg(n)), QStringLiteral("Label%1").arg(n));
        QVERIFY(r.detail().controls().isEmpty());
    }

    // An address of 22,000 characters (a table made by hand) prints whole on
    // the invoice: its part of the invoice goes on over the pages it needs,
    // printed once, with the line, the sub total and every letterhead line
    // after it; read back whole from the PDF.
    void addressOfAnyLengthPrintsWhole()
    {
        QStringList words;
        QString address;
        for (int i = 1; address.size() < 22000; ++i) {
            words << QStringLiteral("Lane%1,").arg(i);
            address = words.join(QLatin1Char(' '));
        }
        db().exec(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\",\"fname\",\"lname\",\"aline1\",\"aline2\",\"pin\",\"phone\","
                                 "\"doc\",\"lastbook\",\"ctype\",\"cstat\") VALUES (1,'Asha','Verma',?,'Near Post Office','244901',"
                                 "'9412345678',?,'No','Domestic','Active')"),
                  {address, db().date(QDate(2020, 1, 15))});
        db().setRate(350, 500);
        db().addDelivery(4, 3, deliveredOn, 1, 2, 728);
        TestApp app;
        PreviewWindow *w = openInvoice(app, 4, 1, 2);
        QVERIFY(w);
        ReportDocument &doc = w->document();
        const int pages = doc.pageCount();
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        QString printed, line2, subTotal;
        for (int p = 0; p < pages; ++p) {
            const PageLayout layout = doc.layoutPage(p);
            for (const PlacedItem &i : layout.items)
                QVERIFY(i.origin.y() <= doc.definition().contentRect().bottom() + 1e-6);
            printed += layout.text(QStringLiteral("Label20"));
            line2 += layout.text(QStringLiteral("Label31"));
            subTotal += layout.text(QStringLiteral("Label30"));
            // The invoice is printed once: its number on the first page only.
            QCOMPARE(layout.find(QStringLiteral("Label18")) != nullptr, p == 0);
        }
        QCOMPARE(printed, address);
        // Each once, after the address.
        QCOMPARE(line2, QStringLiteral("Near Post Office"));
        QCOMPARE(subTotal, QStringLiteral("728"));
        const PageLayout last = doc.layoutPage(pages - 1);
        QCOMPARE(last.text(QStringLiteral("Label30")), QStringLiteral("728"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("invoice.pdf"));
        QVERIFY(w->exportPdf(path));
        if (const QString keep = qEnvironmentVariable("CYLIDEX_SCREENSHOTS"); !keep.isEmpty())
            QFile::copy(path, QDir(keep).filePath(QStringLiteral("invoice-long-address.pdf")));
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QStringList found;
        for (const QString &t : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (t.startsWith(QLatin1String("Lane")))
                found << t;
        QCOMPARE(found, words);
        QVERIFY(text.contains(QStringLiteral("Sub Total:")));
        QCOMPARE(text.count(QStringLiteral("Brelto Gas Agency")), 1);
    }

    // Exported as a person would keep it: a PDF of one page.
    void exportsPdf()
    {
        db().addConsumer(1);
        db().setRate(350, 500);
        db().addDelivery(4, 3, deliveredOn, 1, 2, 728);
        TestApp app;
        PreviewWindow *w = openInvoice(app, 4, 1, 2);
        QVERIFY(w);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("invoice.pdf"));
        QVERIFY(w->exportPdf(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), qsizetype(1));
        if (qEnvironmentVariableIsSet("CYLIDEX_KEEP_INVOICE"))
            QFile::copy(path, qEnvironmentVariable("CYLIDEX_KEEP_INVOICE"));
    }
};

QTEST_MAIN(TestInvoice)
#include "tst_invoice.moc"
