/*
 * Drives the Login and Password forms as a user would and checks what reaches the "password"
 * table, the message boxes and the menus. The tests share one database, which init() resets before
 * each of them; a test stores the password it needs, builds a TestApp, fills boxes by control
 * name, clicks, and reads the results back. Passwords are compared through passwordMatches,
 * because the stored one-way form differs each time it is made. The later tests go past the forms
 * themselves: leaks into the log, a database that only reads, two counters saving at once, and a
 * table that has gone.
 */
#include "login/passwordhash.h"
#include "tests/support/testapp.h"
#include "tests/support/testdatabase.h"

#include <QLabel>
#include <QPointer>
#include <QMdiSubWindow>
#include <QtTest>
#include <QMdiArea>
#include "store/faultinjection.h"
#include "store/schemasetup.h"

using namespace cylidex;
using cylidex::test::TestApp;
using cylidex::test::TestDatabase;

namespace {
// Tests, helpers and ReadOnlyDatabase all go through this one instance, so what one of them
// changes is seen by the others until the next reset.
TestDatabase &db()
{
    return TestDatabase::instance();
}

// Reads a single value without an order, so it suits the tests that leave one row in the table;
// changeMode(), which has two, orders by "row_id" instead.
QString storedPassword()
{
    return db().scalar(QStringLiteral("SELECT \"pwd\" FROM \"password\"")).toString();
}

// Makes the database behind "gas" one that only reads for the connections
// opened while it lives, as a counter may be handed one, and undoes it when it
// goes; the test's checking connection goes on as it was. On PostgreSQL new
// sessions of the database start read-only, and the sessions the program
// keeps open for reuse are ended, so that forms connect anew. On SQLite the file is marked in its header
// as one of a later format, which every SQLite connection opens read-only, as
// it does a file it may not write (the test may run as root, whom a file's
// mode does not stop).
class ReadOnlyDatabase
{
public:
    // Construction and destruction make the change and undo it, so the database can be written
    // again when the test's scope ends, also when a failed check returns early.
    ReadOnlyDatabase() { set(true); }
    ~ReadOnlyDatabase() { set(false); }

private:
    static void set(bool readOnly)
    {
        if (db().isPostgres()) {
            db().exec(QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I %s', current_database(), '%1'); END $$")
                          .arg(readOnly ? QStringLiteral("SET default_transaction_read_only = on")
                                        : QStringLiteral("RESET default_transaction_read_only")));
            // The new default counts only for sessions that start later, so the ones already open
            // are ended. The checking connection leaves itself out by its own pid; it has to live
            // on to run the RESET later.
            db().scalar(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                       "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
            return;
        }
        // Every page in the file itself first, so that the header read is the one written here.
        if (readOnly)
            QCOMPARE(db().scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).toInt(), 0);
        // ReadWrite opens the file without emptying it, which WriteOnly alone would do. The file
        // object closes at the end of set(), so the byte is written out before a form connects.
        QFile file(db().sqliteFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(18)); // the file format write version: 2 for WAL, above 2 read only
        // Only the write version changes. The read version in the next byte stays as it is, so
        // SQLite still opens the file and refuses only the writes.
        QCOMPARE(file.write(readOnly ? "\x03" : "\x02", 1), qint64(1));
    }
};
} // namespace

// Qt Test runs the private slots as tests, once for each row where a slot of the same name ending
// in _data supplies rows. Checks return from the slot when they fail, so the steps after a failed
// one do not run.
class TestLogin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row, so a password stored by one row is gone for the
    // next and a test that stores none starts without one.
    void init() { db().reset(); }

    void hashing()
    {
        const QString h = hashPassword(QStringLiteral("Gas 123"));
        QVERIFY(h.startsWith(QStringLiteral("$argon2id$")));
        // The checks below accept a stored plain text of nine characters and refuse one of ten, so
        // a one-way form has to be longer than nine to be told apart from a plain one.
        QVERIFY(h.size() > 9);
        QVERIFY(h != hashPassword(QStringLiteral("Gas 123"))); // a fresh salt each time
        QVERIFY(passwordMatches(h, QStringLiteral("Gas 123")));
        QVERIFY(!passwordMatches(h, QStringLiteral("gas 123")));
        QVERIFY(!passwordMatches(h, QStringLiteral("Gas 123 ")));
        // Nothing stored matches nothing, not even the empty entry, while the stored form of an
        // empty password, tested last, does match it.
        QVERIFY(!passwordMatches(QVariant(), QString()));
        QVERIFY(passwordMatches(QStringLiteral("legacy9ch"), QStringLiteral("legacy9ch")));
        QVERIFY(!passwordMatches(QStringLiteral("tenchars10"), QStringLiteral("tenchars10"))); // not a one-way form
        // The last character lies outside the 16-bit range and takes two QChars, so the hash must
        // cover the whole pair.
        const QString nonAscii = QString::fromUtf8("\u092a\u093e\u0938\U0001F511");
        QVERIFY(passwordMatches(hashPassword(nonAscii), nonAscii));
        QVERIFY(passwordMatches(hashPassword(QString()), QString()));
    }

    // An empty message stands for a login that shows no box at all; the rows that fail carry the
    // text of the one box expected.
    void loginChecks_data()
    {
        QTest::addColumn<QString>("stored"); // "#x" stores the one-way form of x
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("match") << "#Brelto" << "Brelto" << true << "";
        QTest::newRow("wrong") << "#Brelto" << "brelto" << false << "Incorrect password";
        // The blank belongs to the stored password: mid(1) takes off only the "#", so "Brelto " is
        // hashed and the entry without the blank must fail.
        QTest::newRow("trailing blank significant") << "#Brelto " << "Brelto" << false << "Incorrect password";
        // An empty entry is answered with a message of its own, but only where it is wrong; the
        // next row shows it logging in when the stored password is empty too.
        QTest::newRow("empty entry") << "#Brelto" << "" << false << "Enter Password";
        QTest::newRow("empty stored, empty entry") << "#" << "" << true << "";
        QTest::newRow("legacy plain") << "old123" << "old123" << true << "";
        QTest::newRow("legacy plain wrong case") << "old123" << "OLD123" << false << "Incorrect password";
        QTest::newRow("non-ASCII") << QString::fromUtf8("#\u0917\u0948\u0938") << QString::fromUtf8("\u0917\u0948\u0938") << true << "";
    }
    void loginChecks()
    {
        QFETCH(QString, stored);
        QFETCH(QString, entry);
        QFETCH(bool, loggedIn);
        QFETCH(QString, message);
        db().setPassword(stored.startsWith(QLatin1Char('#')) ? hashPassword(stored.mid(1)) : stored);
        TestApp app;
        // Switched off by hand first, so that a menu found enabled after the click was enabled by
        // the login.
        app.main().setDataMenusEnabled(false);
        app.main().showForm(FormId::Login);
        auto *box = app.control<QLineEdit>(FormId::Login, "Text1");
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        box->setText(entry);
        app.click(FormId::Login, "Command1");
        // The form closes on success and stays open on failure, so its presence must be the
        // opposite of loggedIn.
        QCOMPARE(bool(app.form(FormId::Login)), !loggedIn);
        for (const char *m : {"add", "bookings", "view"})
            QCOMPARE(app.isMenuEnabled(m), loggedIn);
        // The box is read again only in the branch with a message. Those rows all expect a failed
        // login, so the form that holds the box is still open there.
        if (message.isEmpty()) {
            QVERIFY(app.ui.boxes.isEmpty());
        } else {
            QCOMPARE(app.ui.boxes.size(), 1);
            QCOMPARE(app.ui.lastText(), message);
            QCOMPARE(app.ui.lastTitle(), QStringLiteral("Password"));
            QCOMPARE(box->text(), QString()); // emptied after a wrong one, still empty after an empty one
        }
    }

    // With no password stored, the button on Login leads to the Password form instead of letting
    // the user in, and the data menus stay off.
    void loginWithoutStoredPassword()
    {
        TestApp app;
        app.main().showForm(FormId::Login);
        app.click(FormId::Login, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Password not set"));
        QVERIFY(app.form(FormId::Password));
        QVERIFY(!app.isMenuEnabled("add"));
    }

    void setModeStoresOneWayForm()
    {
        TestApp app;
        app.main().showForm(FormId::Password);
        // Without a stored password there is no current one to ask for, so the box for it is
        // disabled together with its label.
        QVERIFY(!app.control<QLineEdit>(FormId::Password, "Text1")->isEnabled());
        QVERIFY(!app.control<QLabel>(FormId::Password, "Label2")->isEnabled());
        app.control<QLineEdit>(FormId::Password, "Text2")->setText(QStringLiteral("Gas 1"));
        app.control<QLineEdit>(FormId::Password, "Text3")->setText(QStringLiteral("Gas 1"));
        app.click(FormId::Password, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Password"));
        // Saving the first password closes this form and opens Login, which the steps below then
        // use.
        QVERIFY(!app.form(FormId::Password));
        QVERIFY(app.form(FormId::Login));
        QCOMPARE(db().count("password"), 1);
        QVERIFY(storedPassword().startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(!storedPassword().contains(QStringLiteral("Gas 1")));
        QVERIFY(!app.isMenuEnabled("add")); // the new password must still be given at Login
        app.control<QLineEdit>(FormId::Login, "Text1")->setText(QStringLiteral("Gas 1"));
        app.click(FormId::Login, "Command1");
        QVERIFY(app.isMenuEnabled("add"));
    }

    void changeMode_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::newRow("changed") << "Brelto" << "New pass" << "New pass" << "Password Updated sucessfully";
        // Both the current password and the confirmation are wrong here, so the message tells
        // which is tested first. "New" against "new" also shows that the comparison minds the
        // case.
        QTest::newRow("confirmation differs, tested first") << "wrong" << "New" << "new" << "Confirm and new password should be same";
        QTest::newRow("wrong current") << "brelto" << "New" << "New" << "current password is wrong";
        // An empty new password is allowed and is stored as the one-way form of the empty text.
        QTest::newRow("empty new password") << "Brelto" << "" << "" << "Password Updated sucessfully";
    }
    void changeMode()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        const QString before = hashPassword(QStringLiteral("Brelto"));
        db().setPassword(before);
        // A second row shows that a change updates the row there is and neither adds nor deletes
        // one: the count has to be 2 in every case.
        db().exec(QStringLiteral("INSERT INTO \"password\" (\"pwd\") VALUES ('second row')"));
        TestApp app;
        app.login();
        app.trigger("changepassword");
        QVERIFY(app.control<QLineEdit>(FormId::Password, "Text1")->isEnabled());
        app.control<QLineEdit>(FormId::Password, "Text1")->setText(current);
        app.control<QLineEdit>(FormId::Password, "Text2")->setText(fresh);
        app.control<QLineEdit>(FormId::Password, "Text3")->setText(confirm);
        app.click(FormId::Password, "Command1");
        QCOMPARE(app.ui.lastText(), message);
        const bool changed = message == QLatin1String("Password Updated sucessfully");
        QCOMPARE(bool(app.form(FormId::Password)), !changed);
        QCOMPARE(db().count("password"), 2); // never a row added or removed
        const QString stored = db().scalar(QStringLiteral("SELECT \"pwd\" FROM \"password\" ORDER BY \"row_id\"")).toString();
        // Where the change is refused, the new text must not match what is stored; where it
        // succeeds, it must.
        QCOMPARE(passwordMatches(stored, fresh), changed);
        // Compares the stored text itself. Hashing the same old password again would still match
        // it but carry another salt, and that would show up here as a write.
        QCOMPARE(stored == before, !changed);
        if (!changed)
            QCOMPARE(app.control<QLineEdit>(FormId::Password, "Text2")->text(), fresh); // entries kept
        QVERIFY(app.isMenuEnabled("add")); // a change after login leaves the menus as they were
    }

    // A password stored as plain text is accepted as the current one, and the change replaces it
    // with a one-way form.
    void legacyPasswordUpgraded()
    {
        db().setPassword(QStringLiteral("abc12"));
        TestApp app;
        app.main().showForm(FormId::Password);
        app.control<QLineEdit>(FormId::Password, "Text1")->setText(QStringLiteral("abc12"));
        app.control<QLineEdit>(FormId::Password, "Text2")->setText(QStringLiteral("xyz"));
        app.control<QLineEdit>(FormId::Password, "Text3")->setText(QStringLiteral("xyz"));
        app.click(FormId::Password, "Command1");
        QCOMPARE(app.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
        QVERIFY(storedPassword().startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(passwordMatches(storedPassword(), QStringLiteral("xyz")));
    }

    void tenthCharacterRefused()
    {
        TestApp app;
        app.main().showForm(FormId::Password);
        for (const char *name : {"Text2", "Text3"}) {
            auto *box = app.control<QLineEdit>(FormId::Password, name);
            // Ten characters are typed and the tenth, the X, must not arrive. hashing() puts the
            // limit for a stored plain text at the same nine.
            TestApp::type(box, QStringLiteral("123456789X"));
            QCOMPARE(box->text(), QStringLiteral("123456789"));
            QCOMPARE(box->echoMode(), QLineEdit::Password);
        }
    }

    // Both new boxes hold the same text, a pair that Command1 would store, so only the choice of
    // the other button keeps the table empty.
    void cancelStoresNothing()
    {
        TestApp app;
        app.main().showForm(FormId::Password);
        app.control<QLineEdit>(FormId::Password, "Text2")->setText(QStringLiteral("a"));
        app.control<QLineEdit>(FormId::Password, "Text3")->setText(QStringLiteral("a"));
        app.click(FormId::Password, "Command2");
        QVERIFY(!app.form(FormId::Password));
        QCOMPARE(db().count("password"), 0);
        QVERIFY(app.ui.boxes.isEmpty());
        QVERIFY(!app.isMenuEnabled("add"));
    }

    void formsOpenOnceAndLoadOnce()
    {
        db().setPassword(QStringLiteral("p"));
        TestApp app;
        app.main().showForm(FormId::Login);
        auto *box = app.control<QLineEdit>(FormId::Login, "Text1");
        // The typed text is a marker: a form built anew or loaded a second time would no longer
        // show it.
        box->setText(QStringLiteral("typed"));
        app.trigger("logout"); // brings the open Login form to the front, not a second one
        QCOMPARE(app.main().mdiArea()->subWindowList().size(), 1);
        QCOMPARE(app.control<QLineEdit>(FormId::Login, "Text1")->text(), QStringLiteral("typed"));
        QMdiSubWindow *sub = app.main().subWindow(FormId::Login);
        QVERIFY(!(sub->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(sub->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void logoutClosesOtherForms()
    {
        db().setPassword(QStringLiteral("p"));
        TestApp app;
        app.login();
        app.trigger("changepassword");
        QVERIFY(app.form(FormId::Password));
        app.trigger("logout");
        QVERIFY(!app.form(FormId::Password));
        QVERIFY(app.form(FormId::Login));
        for (const char *m : {"add", "bookings", "view"})
            QVERIFY(!app.isMenuEnabled(m));
        // The File menu stays on, so that the program can still be left while nobody is logged in.
        QVERIFY(app.isMenuEnabled("file"));
    }

    // Logout closes the report previews too, as Exit does: no consumer data
    // stays on screen behind the Login form.
    void logoutClosesReportPreviews()
    {
        // One consumer with one booking and one delivery gives each of the three reports a line to
        // show.
        db().setPassword(QStringLiteral("p"));
        db().addConsumer(1);
        db().addBooking(1, 1, QDate(2026, 3, 2), 1, QStringLiteral("Delivered"));
        db().addDelivery(1, 1, QDate(2026, 3, 9), 1, 1, 520);
        TestApp app;
        app.main().show();
        app.login();
        for (ReportId id : {ReportId::Conreport, ReportId::Bookreport, ReportId::Delreport})
            app.main().showReport(id);
        const QList<QWidget *> previews = app.main().reportWindows();
        QCOMPARE(previews.size(), 3);
        // A QPointer turns null when its widget is destroyed, so the windows can be asked about
        // after the logout without touching a deleted one.
        QList<QPointer<QWidget>> watched;
        for (QWidget *w : previews) {
            QVERIFY(w->isVisible());
            watched << w;
        }
        // Straight after this a preview may be deleted already or only closed and waiting for
        // deletion; both pass the first loop.
        app.trigger("logout");
        for (const auto &w : watched)
            QVERIFY(!w || !w->isVisible());
        // Widgets handed to deleteLater() are destroyed by an event, and no event loop runs here,
        // so those events are delivered by hand. Without this the next loop could find windows
        // that are closed but not yet deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto &w : watched)
            QVERIFY(!w); // closed for good, not hidden
        QVERIFY(app.main().reportWindows().isEmpty());
        QVERIFY(app.form(FormId::Login));
        QVERIFY(!app.isMenuEnabled("view"));
        QVERIFY(app.main().isVisible());
    }

    // Designer keeps whole point sizes only; the caption's 13.5 pt is set exactly.
    void captionPointSize()
    {
        db().setPassword(QStringLiteral("p"));
        TestApp app;
        app.main().showForm(FormId::Login);
        const QFont font = app.control<QLabel>(FormId::Login, "Label2")->font();
        // pointSizeF() keeps the fraction; pointSize() gives a whole number and would hide the
        // half point.
        QCOMPARE(font.pointSizeF(), 13.5);
        QCOMPARE(app.control<QLabel>(FormId::Login, "Label1")->font().pointSizeF(), 18.0);
    }

    // Closing the Login window is no login: the menus stay off, and the logout item must still be
    // able to bring the form back.
    void closingLoginLeavesMenus()
    {
        db().setPassword(QStringLiteral("p"));
        TestApp app;
        app.main().setDataMenusEnabled(false);
        app.main().showForm(FormId::Login);
        app.main().subWindow(FormId::Login)->close();
        QVERIFY(!app.form(FormId::Login));
        QVERIFY(!app.isMenuEnabled("add"));
        app.trigger("logout");
        QVERIFY(app.form(FormId::Login));
    }

    void exitClosesEveryForm_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("menu") << 0;
        QTest::newRow("login button") << 1;
        QTest::newRow("close box") << 2;
    }
    // Three ways out, told apart by how: 0 is the menu item, 1 the button on Login, 2 the main
    // window's own close. Each has to take both open forms along.
    void exitClosesEveryForm()
    {
        QFETCH(int, how);
        db().setPassword(QStringLiteral("p"));
        TestApp app;
        app.main().show();
        app.main().showForm(FormId::Login);
        app.main().showForm(FormId::Password);
        QCOMPARE(app.main().mdiArea()->subWindowList().size(), 2);
        if (how == 0)
            app.trigger("exit");
        else if (how == 1)
            app.click(FormId::Login, "Command2");
        else
            app.main().close();
        QVERIFY(!app.main().isVisible());
        QVERIFY(!app.form(FormId::Login));
        QVERIFY(!app.form(FormId::Password));
        QVERIFY(!app.exitStatus.has_value()); // an ordinary end, not a failure
    }

    void passwordNeverShownOrWritten()
    {
        // Whatever the program logs while a password is set, changed and given.
        static QStringList logged;
        // The list is static because qInstallMessageHandler takes a plain function pointer, so the
        // lambda cannot capture anything; being static, it has to be emptied at the start.
        logged.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        // The first has exactly nine characters. The second counts seven QChars, as the emoji
        // takes two, so left(9) below returns all of it and cuts no pair in half.
        const QString first = QStringLiteral("Qw7!zPass"), second = QString::fromUtf8("\u0917\u0948\u0938 \U0001F511x");
        {
            // The program lives in a block of its own, so that what it logs while shutting down is
            // caught before the earlier handler is put back.
            TestApp app;
            app.main().showForm(FormId::Password);
            for (const char *box : {"Text1", "Text2", "Text3"})
                QCOMPARE(app.control<QLineEdit>(FormId::Password, box)->echoMode(), QLineEdit::Password);
            app.control<QLineEdit>(FormId::Password, "Text2")->setText(first);
            app.control<QLineEdit>(FormId::Password, "Text3")->setText(first);
            app.click(FormId::Password, "Command1");
            // The first save has closed Password and opened Login, so the new password is given
            // there; the data menus that this opens lead back to Password for the change.
            app.control<QLineEdit>(FormId::Login, "Text1")->setText(first);
            app.click(FormId::Login, "Command1");
            app.trigger("changepassword");
            app.control<QLineEdit>(FormId::Password, "Text1")->setText(first);
            app.control<QLineEdit>(FormId::Password, "Text2")->setText(second.left(9));
            app.control<QLineEdit>(FormId::Password, "Text3")->setText(second.left(9));
            app.click(FormId::Password, "Command1");
            QCOMPARE(app.ui.lastText(), QStringLiteral("Password Updated sucessfully"));
            for (const auto &box : app.ui.boxes) {
                QVERIFY(!box.text.contains(first));
                QVERIFY(!box.text.contains(second.left(9)));
            }
        }
        qInstallMessageHandler(previous);
        for (const QString &line : std::as_const(logged)) {
            QVERIFY2(!line.contains(first), qPrintable(line));
            QVERIFY2(!line.contains(second.left(9)), qPrintable(line));
        }
        // Only the one-way form is in the table, and no other column holds the text.
        const QString dump = db().dump();
        QVERIFY(!dump.contains(first));
        QVERIFY(!dump.contains(second.left(9)));
        QCOMPARE(db().count("password"), 1);
        QVERIFY(storedPassword().startsWith(QStringLiteral("$argon2id$")));
        // The searches above would also pass if the second password had never been stored; this
        // match shows that it was.
        QVERIFY(passwordMatches(storedPassword(), second.left(9)));
    }

    // The current password is tested on what is stored before the write lock
    // is taken: a wrong one is answered without the lock, also on a database
    // that only reads, and the program goes on. A right one there cannot be
    // stored, which is a failure of the data source like any other.
    void currentPasswordTestedBeforeTheLock()
    {
        db().setPassword(hashPassword(QStringLiteral("Brelto")));
        const QString before = db().dump();
        // Declared after the password is stored and before the TestApp, so the program's
        // connections open on a database that already only reads. Destruction runs the other way
        // round: the program goes first, then the database is made writable.
        ReadOnlyDatabase readOnly;
        TestApp app;
        app.main().showForm(FormId::Password);
        QVERIFY(app.form(FormId::Password));
        app.control<QLineEdit>(FormId::Password, "Text1")->setText(QStringLiteral("brelto"));
        app.control<QLineEdit>(FormId::Password, "Text2")->setText(QStringLiteral("New 1"));
        app.control<QLineEdit>(FormId::Password, "Text3")->setText(QStringLiteral("New 1"));
        // Recording covers the click alone, so statements run while the form opened are not taken
        // for part of the save.
        faultinjection::setRecording(true);
        app.click(FormId::Password, "Command1");
        const QList<faultinjection::Statement> statements = faultinjection::takeRecorded();
        faultinjection::setRecording(false);
        QCOMPARE(app.ui.boxes, (QList<ScriptedInteraction::Box>{{"current password is wrong", "Password"}}));
        QVERIFY(!app.exitStatus);
        QVERIFY(app.form(FormId::Password));
        QCOMPARE(app.control<QLineEdit>(FormId::Password, "Text2")->text(), QStringLiteral("New 1"));
        // With an empty list the loop below would pass without having looked at anything.
        QVERIFY(!statements.isEmpty());
        for (const faultinjection::Statement &statement : statements)
            QVERIFY2(statement.sql != QLatin1String("BEGIN"), "the write lock was taken for a wrong password");

        app.ui.clear();
        // Only the current password is corrected. The refused attempt has kept the new one and its
        // confirmation in their boxes, so this click gets past the test and fails at the write.
        app.control<QLineEdit>(FormId::Password, "Text1")->setText(QStringLiteral("Brelto"));
        app.click(FormId::Password, "Command1");
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QCOMPARE(db().dump(), before);
    }

    // The password changed at another counter between the test of the
    // current password and the write: it is tested again under the lock, and
    // the other counter's change stays.
    void currentPasswordChangedMeanwhile()
    {
        db().setPassword(hashPassword(QStringLiteral("Brelto")));
        // Two programs on one database stand for two counters; both know the right current
        // password and each wants a different new one.
        TestApp a, b;
        for (TestApp *app : {&a, &b}) {
            app->main().showForm(FormId::Password);
            app->control<QLineEdit>(FormId::Password, "Text1")->setText(QStringLiteral("Brelto"));
            const QString fresh = app == &a ? QStringLiteral("aaa1") : QStringLiteral("bbb2");
            app->control<QLineEdit>(FormId::Password, "Text2")->setText(fresh);
            app->control<QLineEdit>(FormId::Password, "Text3")->setText(fresh);
        }
        // The hook runs the whole save of b at the moment a, having passed its first test, is
        // about to begin its transaction. When a then tests again, "bbb2" is stored and "Brelto"
        // no longer matches. The save of b begins a transaction too, so the hook may fire only
        // once.
        faultinjection::onceBefore([](const QString &what) { return what == QLatin1String("begin transaction"); },
                                   [&] { b.click(FormId::Password, "Command1"); });
        a.click(FormId::Password, "Command1");
        // Takes the hook away, so that one that has not fired cannot go off in a later test.
        faultinjection::onceBefore({}, {});
        QCOMPARE(b.ui.boxes, (QList<ScriptedInteraction::Box>{{"Password Updated sucessfully", "Password"}}));
        QCOMPARE(a.ui.boxes, (QList<ScriptedInteraction::Box>{{"current password is wrong", "Password"}}));
        QVERIFY(a.form(FormId::Password));
        QCOMPARE(db().count("password"), 1);
        QVERIFY(passwordMatches(storedPassword(), QStringLiteral("bbb2")));
        QVERIFY(!a.exitStatus && !b.exitStatus);
    }

    void failureWhileStoringEndsProgram()
    {
        TestApp app;
        app.main().showForm(FormId::Password);
        app.control<QLineEdit>(FormId::Password, "Text2")->setText(QStringLiteral("a"));
        app.control<QLineEdit>(FormId::Password, "Text3")->setText(QStringLiteral("a"));
        // The table goes only after the form has opened and been filled, so the failure comes from
        // the save and not from loading the form.
        db().exec(QStringLiteral("DROP TABLE \"password\""));
        app.click(FormId::Password, "Command1");
        QCOMPARE(app.exitStatus, std::optional<int>(1));
        QCOMPARE(app.ui.boxes.size(), 1);
        QCOMPARE(app.ui.lastTitle(), QStringLiteral("Cylidex"));
        QVERIFY(app.ui.lastText() != QStringLiteral("Password Updated sucessfully"));
        // The tests after this one share the database, so the dropped table is created again
        // through a connection of its own.
        Connection c;
        c.open();
        createMissingTables(c);
    }
};


// Supplies main() and the QApplication that the widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
