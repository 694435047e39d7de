// Several counters at once: processes of their own, each driving the real
// forms headless on one database with a random mix of the writing actions,
// for a while. Afterwards the tables must hold together, every success a
// counter was shown must be what is stored, and every invoice shown must be
// made from one delivery row. The stock starts above 999 (shown whole past
// the three digits its boxes take, and typed over with counts they take), and
// deletes of the last delivery give its number to the next delivery at any
// counter.
//
//   CYLIDEX_SOAK_COUNTERS (8) processes, CYLIDEX_SOAK_SECONDS (10) each.
#include "shell/form.h"
#include "app/mdiform1.h"
#include "reports/engine/previewwindow.h"
#include "shell/scriptedinteraction.h"
#include "store/connection.h"
#include "tests/support/testdatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QtTest>
#include <cstring>

using namespace cylidex;
using cylidex::test::TestDatabase;

namespace {

// Numbered from 1, with each third one commercial: 3, 6 and so on up to 30, which makes 10
// commercial and 20 domestic.
constexpr int initialConsumers = 30;
constexpr int initialStock = 1200; // past the three digits the stock boxes take

// An unset, non-numeric, zero or negative value gives the fallback, so a setting of 0 counters
// still starts 8.
int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// One counter: the real main window and forms on the scripted window layer.
class Counter
{
public:
    // The status callback only notes that the program wanted to end; the process lives on, so that
    // runCounter can still print its totals and the last message. The id in the seed keeps
    // counters apart that start in the same millisecond, and the clock makes runs differ.
    Counter(int id, QTextStream &log)
        : m_id(id), m_log(log), m_main(m_ui, [this](int status) { ended = status; }),
          m_random(quint32(id * 7919 + QDateTime::currentMSecsSinceEpoch()))
    {
        m_main.setDataMenusEnabled(true);
        // Boxes are handled at the moment they are shown, while the form still holds the values
        // that belong to them.
        m_ui.onMessage = [this](const ScriptedInteraction::Box &b) { onBox(b); };
    }

    // Empty while the counter may go on. Once set, onBox logs nothing more and runCounter leaves
    // its loop.
    std::optional<int> ended;
    int actions = 0;
    // Counts boxes, not actions, so one action that shows two refusals adds 2.
    int refused = 0;

    void act()
    {
        m_ui.clear();
        // Clears what the previous action was waiting for; otherwise a box of this action with the
        // same text could log the old line.
        m_expect = {};
        // Of nine equal draws, booking and delivering get two each. Case 7 is split by a second
        // draw, which leaves a consumer update and a stock update 1 in 18 each.
        switch (m_random.bounded(9)) {
        case 0: addConsumer(); break;
        case 1:
        case 2: book(); break;
        case 3:
        case 4: deliver(); break;
        case 5: deleteDelivery(); break;
        case 6: cancel(); break;
        case 7: m_random.bounded(2) ? updateConsumer() : stockUpdate(); break;
        case 8: print(); break;
        }
        ++actions;
        // Every box that is not a success is a refusal: another counter was first.
        for (const auto &b : std::as_const(m_ui.boxes))
            if (!m_successes.contains(b.text))
                ++refused;
        // Closes whatever the action left open, so the next one starts from fresh forms. The loop
        // takes Vrate as the highest id; a FormId placed after it would stay open.
        for (int id = 0; id <= int(FormId::Vrate); ++id)
            if (m_main.isFormOpen(FormId(id)))
                m_main.unloadForm(FormId(id));
        // An invoice left open here could be taken by logInvoice for the one of a later action.
        for (QWidget *w : m_main.reportWindows())
            w->close();
    }

private:
    template <typename T = QLineEdit>
    T *control(FormId form, const char *name)
    {
        // openForm hands back the form for reading its fields as well as for opening it. The
        // result is null when there is no form or no child of that name and type.
        QWidget *f = m_main.openForm(form);
        return f ? f->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    void trigger(const char *item)
    {
        if (auto *a = m_main.findChild<QAction *>(QString::fromLatin1(item)))
            a->trigger();
    }
    void prompt(const char *item, qlonglong number)
    {
        m_ui.answer(QString::number(number));
        trigger(item);
    }
    // True only if the button was there, enabled and pressed. print() depends on this to know
    // whether an invoice is due.
    bool click(FormId form, const char *button)
    {
        auto *b = control<QAbstractButton>(form, button);
        if (!b || !b->isEnabled())
            return false;
        b->click();
        return true;
    }
    qlonglong largest(const char *table, const char *column)
    {
        QSqlQuery q(m_check.database());
        // Table and column names can't be bound as parameters, so they are put into the text; the
        // callers pass fixed literals.
        q.exec(QStringLiteral("SELECT MAX(\"%1\") FROM \"%2\"").arg(QLatin1String(column), QLatin1String(table)));
        // MAX over an empty table returns one row holding NULL, which converts to 0.
        const qlonglong v = q.next() ? q.value(0).toLongLong() : 0;
        // Reads to the end so that the statement is finished and holds no read lock while the
        // forms write.
        while (q.next()) {
        }
        return v;
    }
    qlonglong pick(const char *table, const char *column)
    {
        // With a largest number of 30 the result is 1 to 30; an empty table gives 1. The number
        // need not exist, in which case the form doesn't open and the action returns early.
        return 1 + m_random.bounded(qint64(std::max<qlonglong>(1, largest(table, column))));
    }
    // Half the time the last delivery, whose number the next delivery at any
    // counter takes again once it is deleted.
    qlonglong pickDelivery()
    {
        return m_random.bounded(2) ? largest("delivery", "del_id") : pick("delivery", "del_id");
    }
    // What a delivery form shows of its delivery: number, consumer, count, price.
    QStringList shown(FormId form)
    {
        // The order matters: logInvoice writes the invoice's labels in the same order, and
        // countersAtOnce compares the two groups position by position.
        return {control(form, "Text2")->text(), control(form, "Text3")->text(), control<QComboBox>(form, "Combo1")->currentText(),
                control(form, "Text18")->text()};
    }
    // Logs the invoice the counter was shown beside the delivery its form
    // showed or stored, or that it was told the row is gone.
    void logInvoice(const QStringList &formShowed)
    {
        // Only a visible invoice window counts, so one that has been closed but not yet deleted is
        // ignored.
        QWidget *window = nullptr;
        for (QWidget *w : m_main.reportWindows())
            if (w->objectName() == QLatin1String("DataReport1") && w->isVisible())
                window = w;
        auto *preview = qobject_cast<PreviewWindow *>(window);
        // Without a window there must at least have been the message that the row is gone.
        // Anything else is logged as missing, which the parent reports as a violation.
        if (!preview) {
            m_log << (m_ui.lastText() == QLatin1String("No record found") ? QStringLiteral("invoice-gone")
                                                                          : QStringLiteral("invoice-missing ") + formShowed.join(QLatin1Char(' ')))
                  << '\n';
            m_log.flush();
            return;
        }
        const ReportDefinition &d = preview->document().definition();
        QStringList line{QStringLiteral("invoice")};
        line << formShowed;
        // These stand for number, consumer, count and price, in the order shown() returns them.
        for (const char *label : {"Label18", "Label19", "Label26", "Label30"})
            line << d.labelCaption(QStringLiteral("Section2"), QString::fromLatin1(label));
        // Log lines are split at spaces, so the name has to become a single word. The whole line
        // then has 10 words: the tag, four values from the form, four from the invoice and the
        // name.
        line << d.labelCaption(QStringLiteral("Section2"), QStringLiteral("Label22")).replace(QLatin1Char(' '), QLatin1Char('_'));
        m_log << line.join(QLatin1Char(' ')) << '\n';
        // Flushed line by line, so that what the counter was told is in the file even if the
        // process ends abruptly.
        m_log.flush();
    }
    // The id and a running number make each token unique across the counters of a run: the third
    // one of counter 2 is P2N3. It has no spaces, so it stays one word in the log.
    QString token() { return QStringLiteral("P%1N%2").arg(m_id).arg(++m_tokens); }

    // Logs the line once the success box with that text is shown, so that
    // what is logged is exactly what the counter was told.
    void expect(const QString &text, std::function<QString()> line)
    {
        m_expect = {text, std::move(line)};
    }
    void onBox(const ScriptedInteraction::Box &b)
    {
        if (ended)
            return;
        // The line is built only now, so it can read numbers the form settled while saving. It is
        // written before the box returns to the form.
        if (!m_expect.first.isEmpty() && b.text == m_expect.first) {
            m_log << m_expect.second() << '\n';
            m_log.flush();
        }
    }

    void addConsumer()
    {
        trigger("consumer");
        // Kept as a fallback for the case that the form has already emptied the box when the
        // success is shown.
        const QString proposed = control(FormId::Consumers, "Text1")->text();
        const QString name = QStringLiteral("Soak") + QString(QChar(u'a' + m_id));
        const QString line1 = token();
        control(FormId::Consumers, "Text2")->setText(name);
        control(FormId::Consumers, "Text3")->setText(token()); // names tell consumers apart on an invoice
        control(FormId::Consumers, "Text4")->setText(line1);
        control(FormId::Consumers, "Text6")->setText(QStringLiteral("244901"));
        control(FormId::Consumers, "Text7")->setText(QStringLiteral("9412345678"));
        const bool commercial = m_random.bounded(3) == 0;
        if (commercial)
            control<QAbstractButton>(FormId::Consumers, "Option2")->click();
        // Captured by value, because m_expect keeps the function after this method has returned.
        // The number is read at the time of the success, since another counter may have taken the
        // proposed one.
        expect(QStringLiteral("Consumer entered"), [=, this] {
            const QString shown = control(FormId::Consumers, "Text1")->text();
            return QStringLiteral("consumer %1 %2").arg(shown.isEmpty() ? proposed : shown, line1);
        });
        click(FormId::Consumers, "Command1");
    }

    void book()
    {
        prompt("book", pick("consumer", "con_no"));
        // The form stays closed when the picked consumer can't book, for instance because the
        // number doesn't exist.
        if (!m_main.isFormOpen(FormId::Booking))
            return;
        const QString con = control(FormId::Booking, "Text5")->text();
        const bool commercial = control<QAbstractButton>(FormId::Booking, "Option2")->isChecked();
        // Commercial consumers take 1 to 3 cylinders; a domestic booking is for one.
        const int count = commercial ? 1 + m_random.bounded(3) : 1;
        control<QComboBox>(FormId::Booking, "Combo1")->setEditText(QString::number(count));
        // Domestic consumers may book again once the last booking was cancelled
        // or long ago: a date well ahead keeps some of them bookable.
        if (auto *date = control<QDateEdit>(FormId::Booking, "DTPicker1"))
            date->setDate(QDate(2030, 1, 1).addDays(m_random.bounded(3000)));
        // The booking number is read when the success appears, as it may have changed since the
        // form opened. Consumer and count are fixed before the click.
        expect(QStringLiteral("Booking entered"), [=, this] {
            return QStringLiteral("booking %1 %2 %3").arg(control(FormId::Booking, "Text1")->text(), con).arg(count);
        });
        click(FormId::Booking, "Command1");
    }

    void deliver()
    {
        prompt("dlivery", pick("booking", "book_id"));
        if (!m_main.isFormOpen(FormId::Delivery))
            return;
        const QString booking = control(FormId::Delivery, "Text1")->text();
        const QString done = QStringLiteral("Delivery record entered. Wait for Invoice");
        // The delivery number is likewise read at the success. Together with the booking it forms
        // the pair that a later "deleted" line has to cancel out.
        expect(done, [=, this] {
            return QStringLiteral("delivery %1 %2").arg(control(FormId::Delivery, "Text2")->text(), booking);
        });
        click(FormId::Delivery, "Command1");
        // An invoice is due only if the delivery was stored. The success is searched for among all
        // boxes of this action, because others may follow it, and skipped if the program wanted to
        // end meanwhile.
        if (!ended && std::any_of(m_ui.boxes.cbegin(), m_ui.boxes.cend(), [&](const auto &b) { return b.text == done; }))
            logInvoice(shown(FormId::Delivery));
    }

    // View > Delivery's Print, a moment after the form showed its delivery,
    // so that other counters may delete it and give its number away.
    void print()
    {
        prompt("vdelivery", pickDelivery());
        if (!m_main.isFormOpen(FormId::Deliveryv))
            return;
        // Copied before the pause, so the invoice is measured against what the clerk saw and not
        // against what the form shows after the click.
        const QStringList formShowed = shown(FormId::Deliveryv);
        // A pause of 0 to 19 ms leaves room for another counter to delete the row or reuse its
        // number.
        QThread::msleep(m_random.bounded(20));
        if (click(FormId::Deliveryv, "Command1") && !ended)
            logInvoice(formShowed);
    }

    void deleteDelivery()
    {
        prompt("vdelivery", pickDelivery());
        if (!m_main.isFormOpen(FormId::Deliveryv))
            return;
        // Number and booking are copied before the click, so the logged line doesn't depend on
        // what the form shows after the delete.
        const QString number = control(FormId::Deliveryv, "Text2")->text();
        const QString booking = control(FormId::Deliveryv, "Text1")->text();
        expect(QStringLiteral("Record Deleted"), [=] { return QStringLiteral("deleted %1 %2").arg(number, booking); });
        click(FormId::Deliveryv, "Command4");
    }

    void cancel()
    {
        prompt("vbooking", pick("booking", "book_id"));
        if (!m_main.isFormOpen(FormId::Vbook))
            return;
        // The booking number is taken before the click; the parent later looks up this booking and
        // expects the status Canceled.
        const QString number = control(FormId::Vbook, "Text1")->text();
        expect(QStringLiteral("Booking canceled"), [=] { return QStringLiteral("canceled %1").arg(number); });
        click(FormId::Vbook, "Command3");
    }

    void updateConsumer()
    {
        prompt("vconsumer", pick("consumer", "con_no"));
        if (!m_main.isFormOpen(FormId::ConsumerV))
            return;
        const QString number = control(FormId::ConsumerV, "Text1")->text();
        // Only the first address line is changed, to a token no other action uses, so the value
        // stored at the end points to the update that wrote it.
        const QString line1 = token();
        control(FormId::ConsumerV, "Text4")->setText(line1);
        expect(QStringLiteral("Record updated Sucessfully"), [=] { return QStringLiteral("updated %1 %2").arg(number, line1); });
        click(FormId::ConsumerV, "Command1");
    }

    void stockUpdate()
    {
        trigger("vstock");
        const int column = int(m_random.bounded(2));
        QLineEdit *box = control(FormId::Stock, column == 0 ? "Text1" : "Text2");
        // Now and then a load of a hundred. A count shown past the three
        // digits the box takes cannot be typed over with a larger one: the
        // clerk then types a count the box takes (999 or a little less).
        const qlonglong shown = box->text().toLongLong();
        const int added = m_random.bounded(8) == 0 ? 100 : 1 + m_random.bounded(5);
        const qlonglong typed = shown + added <= 999 ? shown + added : 999 - m_random.bounded(5);
        box->setText(QString::number(typed));
        const qlonglong change = box->text().toLongLong() - shown;
        expect(QStringLiteral("Stock updated Succesfully"), [=] { return QStringLiteral("stock %1 %2").arg(column).arg(change); });
        click(FormId::Stock, "Command1");
    }

    int m_id;
    QTextStream &m_log;
    // Declared before m_main, which is constructed with it; members are built in the order of
    // their declaration, whatever the initialiser list says.
    ScriptedInteraction m_ui;
    MDIForm1 m_main;
    QRandomGenerator m_random;
    // For the counter's own look-ups of numbers, apart from the forms. It has to be opened through
    // openCheck before the first act().
    Connection m_check;
    int m_tokens = 0;
    // The box text being waited for and the function that makes its log line. An empty text means
    // nothing is awaited.
    QPair<QString, std::function<QString()>> m_expect;
    // Any box whose text is not in this set counts as refused, so a new action with a success
    // message of its own needs an entry here.
    const QSet<QString> m_successes{QStringLiteral("Consumer entered"),
                                    QStringLiteral("Booking entered"),
                                    QStringLiteral("Delivery record entered. Wait for Invoice"),
                                    QStringLiteral("Record Deleted"),
                                    QStringLiteral("Booking canceled"),
                                    QStringLiteral("Record updated Sucessfully"),
                                    QStringLiteral("Stock updated Succesfully")};

public:
    void openCheck() { m_check.open(); }
    // What the counter was last told: the data source's failure when it ended.
    QString lastText() const { return m_ui.lastText(); }
};

// A child process: one counter acting until its time is up. Prints
// "actions N refused N" and exits 0, or 1 when the program would have ended.
int runCounter(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The arguments come in the order countersAtOnce passes them: id, seconds, log path. main has
    // already checked that there are enough.
    const int id = QString::fromLatin1(argv[2]).toInt();
    const int seconds = QString::fromLatin1(argv[3]).toInt();
    QFile file(QString::fromLocal8Bit(argv[4]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    QTextStream log(&file);
    Counter counter(id, log);
    counter.openCheck();
    QDeadlineTimer deadline(qint64(seconds) * 1000);
    // The time is looked at between actions only, so the last one may run past it; the parent
    // allows 120 seconds on top.
    while (!deadline.hasExpired() && !counter.ended) {
        counter.act();
        // No event loop runs in this process, and objects marked with deleteLater would otherwise
        // pile up. This removes them after each action.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The parent splits this line at spaces and takes the second and fourth words, so the wording
    // has to keep its four parts.
    QTextStream(stdout) << "actions " << counter.actions << " refused " << counter.refused << '\n';
    if (counter.ended)
        QTextStream(stderr) << counter.lastText() << '\n';
    return counter.ended ? 1 : 0;
}

TestDatabase &db()
{
    return TestDatabase::instance();
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void countersAtOnce()
    {
        db().reset();
        for (int n = 1; n <= initialConsumers; ++n)
            db().addConsumer(n, QStringLiteral("Start") + QChar(u'a' + n / 26) + QChar(u'a' + n % 26),
                             n % 3 ? QStringLiteral("Domestic") : QStringLiteral("Commercial"));
        db().setStock(initialStock, initialStock);
        db().setRate(350, 500);
        db().closeCheck(); // no connection of the test's own holds anything meanwhile

        const int counters = envInt("CYLIDEX_SOAK_COUNTERS", 8);
        const int seconds = envInt("CYLIDEX_SOAK_SECONDS", 10);
        QTemporaryDir logs;
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int i = 0; i < counters; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--counter"), QString::number(i), QString::number(seconds),
                      logs.filePath(QStringLiteral("counter-%1.log").arg(i))});
            QVERIFY(p->waitForStarted());
            procs.push_back(std::move(p));
        }
        int actions = 0, refused = 0, failedCounters = 0;
        for (auto &p : procs) {
            QVERIFY(p->waitForFinished((seconds + 120) * 1000));
            const QString out = QString::fromLocal8Bit(p->readAllStandardOutput());
            const QStringList words = out.simplified().split(QLatin1Char(' '));
            if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0 || words.size() < 4) {
                ++failedCounters;
                qWarning("a counter ended: exit %d, output %s %s", p->exitCode(), qPrintable(out),
                         qPrintable(QString::fromLocal8Bit(p->readAllStandardError())));
                continue;
            }
            actions += words[1].toInt();
            refused += words[3].toInt();
        }

        // What the counters were told.
        QList<QStringList> told;
        for (int i = 0; i < counters; ++i) {
            QFile f(logs.filePath(QStringLiteral("counter-%1.log").arg(i)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                told << line.split(QLatin1Char(' '));
        }

        QStringList violations;
        const auto violation = [&](const QString &what) {
            if (violations.size() < 20)
                qWarning("%s", qPrintable(what));
            violations << what;
        };

        // Every number column unique.
        for (const auto &[table, column] : {std::pair{"consumer", "con_no"}, {"booking", "book_id"}, {"delivery", "del_id"}}) {
            const auto dup = db().rows(QStringLiteral("SELECT \"%1\", COUNT(*) FROM \"%2\" GROUP BY \"%1\" HAVING COUNT(*) > 1")
                                           .arg(QLatin1String(column), QLatin1String(table)));
            for (const auto &row : dup)
                violation(QStringLiteral("%1 %2 stored %3 times").arg(QLatin1String(table), row[0].toString(), row[1].toString()));
        }

        // Each "Delivered" booking has exactly one delivery; no other booking has one.
        const auto deliveriesPerBooking = db().rows(QStringLiteral(
            "SELECT b.\"book_id\", b.\"stat\", (SELECT COUNT(*) FROM \"delivery\" d WHERE d.\"book_id\" = b.\"book_id\") "
            "FROM \"booking\" b"));
        for (const auto &row : deliveriesPerBooking) {
            const bool delivered = row[1].toString() == QLatin1String("Delivered");
            if (row[2].toInt() != (delivered ? 1 : 0))
                violation(QStringLiteral("booking %1 (%2) has %3 deliveries").arg(row[0].toString(), row[1].toString(), row[2].toString()));
        }

        // Stock = initial + added - cylinders of the deliveries stored, per type.
        qlonglong expected[2] = {initialStock, initialStock};
        for (const QStringList &t : told)
            if (t[0] == QLatin1String("stock"))
                expected[t[1].toInt()] += t[2].toInt();
        const auto out = db().rows(QStringLiteral(
            "SELECT c.\"ctype\", SUM(d.\"noc\") FROM \"delivery\" d JOIN \"consumer\" c ON c.\"con_no\" = d.\"con_no\" GROUP BY c.\"ctype\""));
        for (const auto &row : out)
            expected[row[0].toString() == QLatin1String("Commercial") ? 1 : 0] -= row[1].toLongLong();
        const auto stock = db().rows(QStringLiteral("SELECT \"domestic\", \"commercial\" FROM \"stock\""));
        QCOMPARE(stock.size(), 1);
        for (int c = 0; c < 2; ++c)
            if (stock[0][c].toLongLong() != expected[c])
                violation(QStringLiteral("stock column %1 is %2, expected %3").arg(c).arg(stock[0][c].toLongLong()).arg(expected[c]));

        // The stock register followed every change of the eight counters:
        // its last count of each type is the stock row's, and its lines
        // chain (each count after is the one before plus its change).
        for (int c = 0; c < 2; ++c) {
            const QString type = c == 0 ? QStringLiteral("Domestic") : QStringLiteral("Commercial");
            qlonglong previous = 0;
            bool first = true;
            for (const QVariantList &line : db().rows(QStringLiteral("SELECT \"change\", \"count_after\" FROM \"stock_register\" "
                                                                     "WHERE \"ctype\" = ? ORDER BY \"row_id\""),
                                                      {type})) {
                if (!first && previous + line[0].toLongLong() != line[1].toLongLong())
                    violation(QStringLiteral("register line of %1 does not follow the one before it").arg(type));
                previous = line[1].toLongLong();
                first = false;
            }
            if (!first && previous != stock[0][c].toLongLong())
                violation(QStringLiteral("the register's last %1 count is %2, the stock row %3").arg(type).arg(previous).arg(stock[0][c].toLongLong()));
        }

        // Every success matches what is stored.
        QMap<QString, int> deliveryBalance; // created - deleted, per number and booking
        QMap<QString, QStringList> updates;
        for (const QStringList &t : told) {
            if (t[0] == QLatin1String("consumer")) {
                if (db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"consumer\" WHERE \"con_no\" = ? AND \"cstat\" = 'Active'"),
                                {t[1].toLongLong()}).toInt() != 1)
                    violation(QStringLiteral("consumer %1 was entered but is not stored").arg(t[1]));
                updates[t[1]] << t[2];
            } else if (t[0] == QLatin1String("booking")) {
                if (db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"booking\" WHERE \"book_id\" = ? AND \"con_no\" = ? AND \"noc\" = ?"),
                                {t[1].toLongLong(), t[2].toLongLong(), t[3].toLongLong()}).toInt() != 1)
                    violation(QStringLiteral("booking %1 for consumer %2 was entered but is not stored").arg(t[1], t[2]));
            } else if (t[0] == QLatin1String("delivery")) {
                deliveryBalance[t[1] + QLatin1Char('/') + t[2]] += 1;
            } else if (t[0] == QLatin1String("deleted")) {
                deliveryBalance[t[1] + QLatin1Char('/') + t[2]] -= 1;
            } else if (t[0] == QLatin1String("canceled")) {
                if (db().scalar(QStringLiteral("SELECT \"stat\" FROM \"booking\" WHERE \"book_id\" = ?"), {t[1].toLongLong()}).toString()
                    != QLatin1String("Canceled"))
                    violation(QStringLiteral("booking %1 was canceled but is not").arg(t[1]));
            } else if (t[0] == QLatin1String("updated")) {
                updates[t[1]] << t[2];
            }
        }
        for (auto it = deliveryBalance.cbegin(); it != deliveryBalance.cend(); ++it) {
            const QStringList key = it.key().split(QLatin1Char('/'));
            const int stored = db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" WHERE \"del_id\" = ? AND \"book_id\" = ?"),
                                           {key[0].toLongLong(), key[1].toLongLong()}).toInt();
            if (it.value() != stored)
                violation(QStringLiteral("delivery %1 of booking %2: told %3 more entered than deleted, %4 stored")
                              .arg(key[0], key[1]).arg(it.value()).arg(stored));
        }
        // Every invoice shown was made from one delivery row: the one its form
        // showed or stored (number, consumer, count, price), under that
        // consumer's own name; or the counter was told the row is gone.
        QMap<qlonglong, QString> names;
        for (const auto &row : db().rows(QStringLiteral("SELECT \"con_no\", \"fname\", \"lname\" FROM \"consumer\"")))
            names[row[0].toLongLong()] = row[1].toString() + QLatin1Char('_') + row[2].toString();
        int invoices = 0, rowsGone = 0;
        QMap<QString, int> deliveryNumbers;
        for (const QStringList &t : told) {
            if (t[0] == QLatin1String("delivery")) {
                ++deliveryNumbers[t[1]];
            } else if (t[0] == QLatin1String("invoice-gone")) {
                ++rowsGone;
            } else if (t[0] == QLatin1String("invoice-missing")) {
                violation(QStringLiteral("no invoice and no message for delivery %1").arg(t.mid(1).join(QLatin1Char(' '))));
            } else if (t[0] == QLatin1String("invoice")) {
                ++invoices;
                if (t.size() != 10 || t.mid(1, 4) != t.mid(5, 4) || names.value(t[6].toLongLong()) != t[9])
                    violation(QStringLiteral("an invoice not made from one delivery row: the form showed %1, the invoice %2")
                                  .arg(t.mid(1, 4).join(QLatin1Char(' ')), t.mid(5).join(QLatin1Char(' '))));
            }
        }
        const auto reused = std::count_if(deliveryNumbers.cbegin(), deliveryNumbers.cend(), [](int n) { return n > 1; });

        // A consumer's first address line is the one of some success (or the first one).
        for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
            const QString stored = db().scalar(QStringLiteral("SELECT \"aline1\" FROM \"consumer\" WHERE \"con_no\" = ?"),
                                               {it.key().toLongLong()}).toString();
            if (!it.value().contains(stored) && stored != QLatin1String("12 Gandhi Nagar"))
                violation(QStringLiteral("consumer %1 holds an address no counter stored: %2").arg(it.key(), stored));
        }

        const int successes = int(told.size());
        QTextStream(stdout) << "soak on " << (db().isPostgres() ? "PostgreSQL" : "SQLite") << ": " << counters << " counters, "
                            << seconds << " s: actions " << actions << ", successes " << successes << ", conflicts refused "
                            << refused << ", counters ended " << failedCounters << ", invoices checked " << invoices << " ("
                            << rowsGone << " of rows gone), delivery numbers reused " << reused << ", stock at the end "
                            << stock[0][0].toLongLong() << '/' << stock[0][1].toLongLong() << ", invariant violations "
                            << violations.size() << '\n';
        QCOMPARE(failedCounters, 0);
        QVERIFY(successes > counters);
        QCOMPARE(violations, QStringList());
    }
};

// The counter mode is decided before a QApplication exists, because runCounter creates its own and
// a process may have only one.
int main(int argc, char **argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--counter") == 0)
        return runCounter(argc, argv);
    QApplication app(argc, argv);
    TestSoak t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_soak.moc"
