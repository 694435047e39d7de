// Makes the pictures of the guides from the program itself: a fresh demo
// agency (what `cylidex-setup --demo` writes) in a database of its own, and
// every form opened on it headless through the real main window, its menus,
// the form factory and the Qt window layer, each saved with QWidget::grab()
// as a PNG. A picture that cannot be made, or comes out empty or of one
// colour, is an error: the tool names it and ends with status 1.
//
//   cylidex-docshots FOLDER      (docs/images when run by hand)
//
// It never touches the user's data source: the database lives in a temporary
// folder that an ini file of its own (ODBCINI) names "gas". Dates are shown
// in the Indian short format (LC_TIME en_IN), so that the pictures do not
// change with the machine's locale.

#include "app/frmsplash.h"
#include "app/mdiform1.h"
#include "app/programicon.h"
#include "reports/engine/previewwindow.h"
#include "shell/appinfo.h"
#include "shell/form.h"
#include "shell/qtinteraction.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/setup/demodata.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

using namespace cylidex;

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

// Something the tool could not picture; main() reports it and ends with status 1.
struct ShotFailure
{
    QString text;
};

[[noreturn]] void failShot(const QString &text)
{
    throw ShotFailure{text};
}

// Runs events until `done` holds, for at most `ms` milliseconds.
bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets posted events (layouts, paints, deferred deletes) run.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::processEvents();
    }
}

// A top-level window as a desktop shows it: the style's title bar with the
// window's caption above its contents, in a thin frame. Offscreen windows
// have no decoration of their own, and the caption is part of what a clerk
// sees (a prompt titled "Search", a preview titled "DataReport1").
QImage framed(QWidget *window)
{
    const QPixmap body = window->grab();
    QStyle *style = window->style();
    QStyleOptionTitleBar bar;
    bar.initFrom(window);
    bar.text = window->windowTitle();
    bar.icon = QApplication::windowIcon();
    bar.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    bar.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarSysMenu | QStyle::SC_TitleBarCloseButton;
    bar.titleBarState = Qt::WindowActive;
    bar.state |= QStyle::State_Active | QStyle::State_Window;
    const int titleHeight = style->pixelMetric(QStyle::PM_TitleBarHeight, &bar, window);
    const int border = 1;
    QImage image(body.width() + 2 * border, body.height() + titleHeight + 2 * border, QImage::Format_ARGB32_Premultiplied);
    image.fill(window->palette().color(QPalette::Dark));
    QPainter painter(&image);
    bar.rect = QRect(border, border, body.width(), titleHeight);
    style->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, window);
    painter.drawPixmap(border, border + titleHeight, body);
    return image;
}

// The pictures, each checked before it is saved.
class Album
{
public:
    explicit Album(QString folder) : m_folder(std::move(folder)) {}

    void save(const QString &name, const QImage &image)
    {
        if (image.isNull() || image.width() < 40 || image.height() < 40)
            failShot(QStringLiteral("%1: no picture (%2 x %3)").arg(name).arg(image.width()).arg(image.height()));
        // A picture of one colour shows nothing: a window that was never painted.
        const QImage probe = image.convertToFormat(QImage::Format_RGB32);
        const QRgb first = probe.pixel(0, 0);
        bool varied = false;
        for (int y = 0; y < probe.height() && !varied; y += 2)
            for (int x = 0; x < probe.width() && !varied; x += 2)
                varied = probe.pixel(x, y) != first;
        if (!varied)
            failShot(QStringLiteral("%1: the picture is one colour").arg(name));
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (!image.save(path, "PNG"))
            failShot(QStringLiteral("%1: cannot write %2").arg(name, path));
        out << path << " (" << image.width() << " x " << image.height() << ")\n";
        ++m_count;
    }
    void save(const QString &name, const QPixmap &pixmap) { save(name, pixmap.toImage()); }
    int count() const { return m_count; }

private:
    QString m_folder;
    int m_count = 0;
};

// Answers the modal boxes and prompts of the Qt window layer as they open,
// one expected box after another: pictures it when it is given a name, types
// the answer into a prompt, and presses OK. A box nobody expected is answered
// too, and reported as a failure once the step that opened it returns.
class BoxAnswerer : public QObject
{
public:
    struct Expected
    {
        QString picture; // empty: answered without a picture
        QString answer;  // typed into a prompt
    };

    explicit BoxAnswerer(Album &album) : m_album(album) { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    void expect(const QString &picture, const QString &answer = QString()) { m_expected.push_back({picture, answer}); }

    // Throws for a box that came unexpected, or one expected that never came.
    void check(const QString &step)
    {
        if (!m_unexpected.isEmpty()) {
            const QString text = m_unexpected;
            m_unexpected.clear();
            failShot(QStringLiteral("%1: an unexpected box \"%2\"").arg(step, text));
        }
        if (!m_failure.isEmpty()) {
            const QString text = m_failure;
            m_failure.clear();
            failShot(text);
        }
        if (!m_expected.empty()) {
            const QString name = m_expected.front().picture;
            m_expected.clear();
            failShot(QStringLiteral("%1: the box %2 did not open").arg(step, name));
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && (qobject_cast<QMessageBox *>(dialog) || qobject_cast<QInputDialog *>(dialog))) {
                QPointer<QDialog> box(dialog);
                // Answered from its own event loop, once it has been laid out and painted.
                QTimer::singleShot(50, this, [this, box] {
                    if (box)
                        answer(box);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void answer(QDialog *box)
    {
        auto *prompt = qobject_cast<QInputDialog *>(box);
        if (m_expected.empty()) {
            auto *message = qobject_cast<QMessageBox *>(box);
            m_unexpected = message ? message->text() : prompt ? prompt->labelText() : box->windowTitle();
            if (prompt)
                prompt->reject();
            else
                box->accept();
            return;
        }
        const Expected e = m_expected.front();
        m_expected.pop_front();
        if (prompt)
            prompt->setTextValue(e.answer);
        settle();
        if (!e.picture.isEmpty()) {
            try {
                m_album.save(e.picture, framed(box));
            } catch (const ShotFailure &f) {
                m_failure = f.text;
            }
        }
        box->accept();
    }

    Album &m_album;
    std::deque<Expected> m_expected;
    QString m_unexpected;
    QString m_failure;
};

// Drives the program as a clerk would, from the splash to the report previews.
class Tour
{
public:
    explicit Tour(Album &album) : m_album(album), m_boxes(album) {}

    void run();

private:
    MDIForm1 &main()
    {
        if (!m_main)
            failShot(QStringLiteral("the main window was never made"));
        return *m_main;
    }

    QAction *action(const char *name)
    {
        auto *a = main().findChild<QAction *>(QString::fromLatin1(name));
        if (!a)
            failShot(QStringLiteral("no menu item %1").arg(QString::fromLatin1(name)));
        return a;
    }

    // Chooses a menu item, answering the boxes it is expected to open.
    void choose(const char *name)
    {
        QAction *a = action(name);
        bool enabled = a->isEnabled();
        for (const QMenu *menu : main().findChildren<QMenu *>())
            if (menu->actions().contains(a))
                enabled = enabled && menu->menuAction()->isEnabled();
        if (!enabled)
            failShot(QStringLiteral("the menu item %1 is disabled").arg(QString::fromLatin1(name)));
        a->trigger();
        settle();
        m_boxes.check(QString::fromLatin1(name));
        checkRunning(QString::fromLatin1(name));
    }

    void checkRunning(const QString &step)
    {
        if (m_exitStatus >= 0)
            failShot(QStringLiteral("%1: the program ended (status %2)").arg(step).arg(m_exitStatus));
    }

    Form *form(FormId id, const QString &what)
    {
        Form *f = main().openForm(id);
        if (!f)
            failShot(QStringLiteral("%1 did not open").arg(what));
        return f;
    }

    template <typename W>
    W *child(QWidget *parent, const char *name)
    {
        auto *w = parent->findChild<W *>(QString::fromLatin1(name));
        if (!w)
            failShot(QStringLiteral("%1 has no %2").arg(parent->objectName(), QString::fromLatin1(name)));
        return w;
    }

    QAbstractButton *button(QWidget *parent, const QString &caption)
    {
        const auto buttons = parent->findChildren<QAbstractButton *>();
        for (QAbstractButton *b : buttons)
            if (b->text() == caption)
                return b;
        failShot(QStringLiteral("%1 has no button %2").arg(parent->objectName(), caption));
    }

    void press(QWidget *parent, const QString &caption)
    {
        QAbstractButton *b = button(parent, caption);
        if (!b->isEnabled())
            failShot(QStringLiteral("%1: %2 is disabled").arg(parent->objectName(), caption));
        b->click();
        settle();
        m_boxes.check(parent->objectName() + QLatin1Char(' ') + caption);
        checkRunning(parent->objectName() + QLatin1Char(' ') + caption);
    }

    // A form's child window, title bar included, as the main window shows it.
    void shootForm(FormId id, const QString &name, const QString &what)
    {
        form(id, what);
        QMdiSubWindow *sub = main().subWindow(id);
        main().mdiArea()->setActiveSubWindow(sub);
        settle();
        m_album.save(name, sub->grab());
    }

    // A text box the form filled at load; empty means the record was not shown.
    void expectFilled(QWidget *form, const char *box)
    {
        if (child<QLineEdit>(form, box)->text().isEmpty())
            failShot(QStringLiteral("%1: %2 is empty: the record was not loaded").arg(form->objectName(), QString::fromLatin1(box)));
    }

    // Chooses a menu item (answering its search prompt with `number` when it
    // has one, pictured as `promptPicture` when that is named), checks that
    // the form loaded its record into `filledBox`, and pictures the form.
    Form *openAndShoot(const char *menuItem, FormId id, const char *filledBox, const QString &picture,
                       const QString &what, const QString &number = QString(), const QString &promptPicture = QString())
    {
        if (!number.isEmpty())
            m_boxes.expect(promptPicture, number);
        choose(menuItem);
        Form *f = form(id, what);
        expectFilled(f, filledBox);
        shootForm(id, picture, what);
        return f;
    }

    // The preview window a report opened last, with its first page painted.
    PreviewWindow *latestPreview(const QString &what)
    {
        const QList<QWidget *> windows = main().reportWindows();
        auto *preview = windows.isEmpty() ? nullptr : qobject_cast<PreviewWindow *>(windows.last());
        if (!preview || preview->hasFailed())
            failShot(QStringLiteral("%1: no preview window").arg(what));
        return preview;
    }

    // The preview at a width that shows a page whole across; `height` shows
    // the part of page 1 that holds the report's lines.
    void shootPreview(const QString &name, const QString &what, int height = 820)
    {
        PreviewWindow *preview = latestPreview(what);
        preview->resize(900, height);
        if (!waitFor([&] { return !preview->pageImage().isNull(); }))
            failShot(QStringLiteral("%1: the first page was never painted").arg(what));
        // The page is drawn again for the new width a moment after the resize.
        const QSize before = preview->pageImage().size();
        waitFor([&] { return preview->pageImage().size() != before; }, 1000);
        settle();
        m_album.save(name, framed(preview));
        preview->close();
        settle();
    }

    // A top-level menu popped up under its place in the menu bar, pictured with the bar.
    void shootMenu(const char *name, const QString &picture)
    {
        auto *menu = main().findChild<QMenu *>(QString::fromLatin1(name));
        QMenuBar *bar = main().menuBar();
        if (!menu)
            failShot(QStringLiteral("no menu %1").arg(QString::fromLatin1(name)));
        const QRect place = bar->actionGeometry(menu->menuAction());
        // Opened from the bar, which then shows the menu's title pressed.
        bar->setActiveAction(menu->menuAction());
        settle();
        if (!menu->isVisible())
            failShot(QStringLiteral("the menu %1 did not open").arg(QString::fromLatin1(name)));
        // The menu bar's left part with the open menu below its title.
        const QPixmap barPicture = bar->grab();
        const QPixmap menuPicture = menu->grab();
        const int width = std::max(place.left() + menuPicture.width(), std::min(barPicture.width(), place.right() + 40)) + 8;
        QImage image(width, barPicture.height() + menuPicture.height() + 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(224, 224, 224));
        QPainter painter(&image);
        painter.drawPixmap(0, 0, barPicture, 0, 0, width, barPicture.height());
        painter.drawPixmap(place.left(), barPicture.height(), menuPicture);
        painter.end();
        menu->hide();
        settle();
        m_album.save(picture, image);
    }

    Album &m_album;
    BoxAnswerer m_boxes;
    QtInteraction m_ui;
    std::unique_ptr<MDIForm1> m_main;
    int m_exitStatus = -1;
};

void Tour::run()
{
    const QString password = QStringLiteral("brelto");

    // The splash, and the first start: no password is stored yet.
    frmSplash splash(
        m_ui,
        [this]() -> MDIForm1 & {
            if (!m_main) {
                m_main = std::make_unique<MDIForm1>(m_ui, [this](int status) { m_exitStatus = status; });
                m_ui.setParent(m_main.get());
            }
            return *m_main;
        },
        [this](const QString &text) {
            err << "cylidex-docshots: " << text << '\n';
            m_exitStatus = 1;
        });
    splash.show();
    settle();
    m_album.save(QStringLiteral("splash"), splash.grab());
    m_boxes.expect(QStringLiteral("password-not-set"));
    if (!waitFor([&] { return splash.decided() && !splash.isVisible(); }))
        failShot(QStringLiteral("the splash never handed over"));
    settle();
    m_boxes.check(QStringLiteral("splash"));
    checkRunning(QStringLiteral("splash"));

    // The Password form sets the first password.
    Form *passwordForm = form(FormId::Password, QStringLiteral("the Password form"));
    m_album.save(QStringLiteral("main-window-first-start"), main().grab());
    child<QLineEdit>(passwordForm, "Text2")->setText(password);
    child<QLineEdit>(passwordForm, "Text3")->setText(password);
    shootForm(FormId::Password, QStringLiteral("password"), QStringLiteral("the Password form"));
    m_boxes.expect(QStringLiteral("password-updated"));
    press(passwordForm, QStringLiteral("Change"));

    // The Login form.
    Form *login = form(FormId::Login, QStringLiteral("the Login form"));
    child<QLineEdit>(login, "Text1")->setText(password);
    shootForm(FormId::Login, QStringLiteral("login"), QStringLiteral("the Login form"));
    press(login, QStringLiteral("Login"));
    if (main().isFormOpen(FormId::Login) || !action("add")->isEnabled())
        failShot(QStringLiteral("the login did not open the data menus"));

    // The menus.
    shootMenu("file", QStringLiteral("menu-file"));
    shootMenu("add", QStringLiteral("menu-add"));
    shootMenu("bookings", QStringLiteral("menu-bookings"));
    shootMenu("view", QStringLiteral("menu-view"));

    // Add > Consumer, with a new consumer typed in (not saved).
    choose("consumer");
    Form *consumers = form(FormId::Consumers, QStringLiteral("Add > Consumer"));
    expectFilled(consumers, "Text1");
    child<QLineEdit>(consumers, "Text2")->setText(QStringLiteral("Geeta"));
    child<QLineEdit>(consumers, "Text3")->setText(QStringLiteral("Rawat"));
    child<QLineEdit>(consumers, "Text4")->setText(QStringLiteral("9 Ganj Bazaar"));
    child<QLineEdit>(consumers, "Text5")->setText(QStringLiteral("Near Water Tank"));
    child<QLineEdit>(consumers, "Text6")->setText(QStringLiteral("244901"));
    child<QLineEdit>(consumers, "Text7")->setText(QStringLiteral("9412098765"));
    shootForm(FormId::Consumers, QStringLiteral("add-consumer"), QStringLiteral("Add > Consumer"));
    press(consumers, QStringLiteral("Cancel"));

    // Add > Stock Update (View > Stock opens the same form).
    press(openAndShoot("stockupdate", FormId::Stock, "Text1", QStringLiteral("stock"), QStringLiteral("Add > Stock Update")),
          QStringLiteral("Cancel"));

    // Add > Stock Received: a plant's delivery note taken in.
    choose("stockreceived");
    Form *received = form(FormId::StockReceived, QStringLiteral("Add > Stock Received"));
    child<QLineEdit>(received, "Text1")->setText(QStringLiteral("40"));
    child<QLineEdit>(received, "Text2")->setText(QStringLiteral("12"));
    child<QLineEdit>(received, "Text3")->setText(QStringLiteral("DN 4471"));
    shootForm(FormId::StockReceived, QStringLiteral("stock-received"), QStringLiteral("Add > Stock Received"));
    m_boxes.expect(QString());
    press(received, QStringLiteral("Receive"));
    press(received, QStringLiteral("Cancel"));

    // View > Cylinder Rate.
    press(openAndShoot("rate", FormId::Vrate, "Text1", QStringLiteral("rate"), QStringLiteral("View > Cylinder Rate")),
          QStringLiteral("Cancel"));

    // Bookings > Book for consumer 1, through its search prompt.
    Form *booking = openAndShoot("book", FormId::Booking, "Text5", QStringLiteral("book"), QStringLiteral("Bookings > Book"),
                                 QStringLiteral("1"), QStringLiteral("search-prompt"));
    // A refusal, as every rule answers: two cylinders for a domestic consumer.
    child<QComboBox>(booking, "Combo1")->setCurrentText(QStringLiteral("2"));
    m_boxes.expect(QStringLiteral("message-one-cylinder"));
    press(booking, QStringLiteral("Book"));
    press(booking, QStringLiteral("Cancel"));

    // Bookings > Pending Deliveries: the open bookings; the first is the one
    // delivered and viewed below.
    choose("pending");
    Form *pending = form(FormId::Pending, QStringLiteral("Bookings > Pending Deliveries"));
    auto *openList = child<QTreeWidget>(pending, "List1");
    if (openList->topLevelItemCount() == 0)
        failShot(QStringLiteral("Pending Deliveries lists no booking"));
    const QString openBooking = openList->topLevelItem(0)->text(0);
    openList->setCurrentItem(openList->topLevelItem(0));
    shootForm(FormId::Pending, QStringLiteral("pending"), QStringLiteral("Bookings > Pending Deliveries"));
    press(pending, QStringLiteral("Preview"));
    shootPreview(QStringLiteral("report-run-sheet"), QStringLiteral("the run sheet"), 700);
    press(pending, QStringLiteral("Cancel"));

    // Bookings > Delivery for that open booking.
    press(openAndShoot("dlivery", FormId::Delivery, "Text1", QStringLiteral("delivery"), QStringLiteral("Bookings > Delivery"),
                       openBooking),
          QStringLiteral("Cancel"));

    // View > Consumer.
    press(openAndShoot("vconsumer", FormId::ConsumerV, "Text1", QStringLiteral("view-consumer"), QStringLiteral("View > Consumer"),
                       QStringLiteral("1")),
          QStringLiteral("Cancel"));

    // View > Booking, the open booking (Cancel Booking can be pressed).
    press(openAndShoot("vbooking", FormId::Vbook, "Text1", QStringLiteral("view-booking"), QStringLiteral("View > Booking"),
                       openBooking),
          QStringLiteral("Cancel"));

    // View > Delivery, the first delivery, and its invoice.
    Form *deliveryView = openAndShoot("vdelivery", FormId::Deliveryv, "Text2", QStringLiteral("view-delivery"),
                                      QStringLiteral("View > Delivery"), QStringLiteral("1"));
    press(deliveryView, QStringLiteral("Print"));
    shootPreview(QStringLiteral("report-invoice"), QStringLiteral("the invoice"), 680);
    press(deliveryView, QStringLiteral("Cancel"));

    // View > Report, the chooser, and the consumer list.
    choose("vreport");
    Form *chooser = form(FormId::Report, QStringLiteral("View > Report"));
    button(chooser, QStringLiteral("Consumer"))->click();
    shootForm(FormId::Report, QStringLiteral("report-chooser"), QStringLiteral("View > Report"));
    press(chooser, QStringLiteral("View"));
    shootPreview(QStringLiteral("report-consumers"), QStringLiteral("the consumer report"));
    main().unloadForm(FormId::Report);
    settle();

    // View > Find Consumer, with part of a name typed.
    choose("vfind");
    Form *find = form(FormId::FindConsumer, QStringLiteral("View > Find Consumer"));
    child<QLineEdit>(find, "Text1")->setText(QStringLiteral("an"));
    auto *found = child<QTreeWidget>(find, "List1");
    if (!waitFor([&] { return found->topLevelItemCount() > 0; }))
        failShot(QStringLiteral("Find Consumer listed nobody for \"an\""));
    settle();
    shootForm(FormId::FindConsumer, QStringLiteral("find-consumer"), QStringLiteral("View > Find Consumer"));
    main().unloadForm(FormId::FindConsumer);
    settle();

    // View > Day Book over the last year, which holds the demo deliveries.
    choose("vdaybook");
    Form *dayBook = form(FormId::DayBook, QStringLiteral("View > Day Book"));
    const QDate today = QDate::currentDate();
    child<QDateEdit>(dayBook, "DTPicker1")->setDate(today.addDays(-364));
    child<QDateEdit>(dayBook, "DTPicker2")->setDate(today);
    press(dayBook, QStringLiteral("Show"));
    auto *figures = child<QTableWidget>(dayBook, "Grid1");
    const QTableWidgetItem *total = figures->item(2, 0);
    if (!total || total->text().isEmpty() || total->text() == QLatin1String("0"))
        failShot(QStringLiteral("the Day Book shows no delivery for the last year"));
    shootForm(FormId::DayBook, QStringLiteral("day-book"), QStringLiteral("View > Day Book"));
    press(dayBook, QStringLiteral("Preview"));
    shootPreview(QStringLiteral("report-day-book"), QStringLiteral("the printable day book"));
    press(dayBook, QStringLiteral("Cancel"));

    // View > Edit Log: today's lines, the password set and the stock received.
    choose("veditlog");
    Form *editLog = form(FormId::EditLog, QStringLiteral("View > Edit Log"));
    if (child<QTreeWidget>(editLog, "List1")->topLevelItemCount() == 0)
        failShot(QStringLiteral("the Edit Log lists nothing for today"));
    shootForm(FormId::EditLog, QStringLiteral("edit-log"), QStringLiteral("View > Edit Log"));
    press(editLog, QStringLiteral("Preview"));
    shootPreview(QStringLiteral("report-edit-log"), QStringLiteral("the printed edit log"));
    press(editLog, QStringLiteral("Cancel"));

    // The main window at work: a booking taken for consumer 2.
    m_boxes.expect(QString(), QStringLiteral("2"));
    choose("book");
    expectFilled(form(FormId::Booking, QStringLiteral("Bookings > Book")), "Text5");
    settle();
    m_album.save(QStringLiteral("main-window"), main().grab());
    main().close();
    settle();
}

} // namespace

int main(int argc, char **argv)
{
    // Headless unless told otherwise, and one date format whatever the machine's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", "en_IN.UTF-8");

    if (argc != 2 || argv[1][0] == '-') {
        err << "usage: cylidex-docshots FOLDER\n"
               "Makes the pictures of the guides (docs/images) from the program, on demo data of its own.\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    // The demo agency, in a database of this run's own, named "gas" to the forms.
    QTemporaryDir work;
    if (!work.isValid()) {
        err << "cylidex-docshots: cannot make a temporary folder\n";
        return 1;
    }
    {
        QFile ini(work.filePath(QStringLiteral("odbc.ini")));
        if (!ini.open(QIODevice::WriteOnly)) {
            err << "cylidex-docshots: cannot write " << ini.fileName() << '\n';
            return 1;
        }
        QTextStream(&ini) << "[gas]\nDriver=SQLite3\nDatabase=" << work.filePath(QStringLiteral("gas.db"))
                          << "\nJournalMode=WAL\nSyncPragma=FULL\nStepAPI=1\nBigInt=1\nTimeout=5000\n";
    }
    qputenv("ODBCINI", QFile::encodeName(work.filePath(QStringLiteral("odbc.ini"))));
    // Headless, the pictures show what a clerk sees on an office's 1024 x 768
    // screen (the offscreen platform's own screen is 800 x 800).
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile screens(work.filePath(QStringLiteral("screens.json")));
        if (!screens.open(QIODevice::WriteOnly)
            || screens.write(R"({"screens": [{"name": "office", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   < 0) {
            err << "cylidex-docshots: cannot write " << screens.fileName() << '\n';
            return 1;
        }
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(appinfo::title());
    QApplication::setWindowIcon(programIcon());

    if (!QDir().mkpath(folder)) {
        err << "cylidex-docshots: cannot make the folder " << folder << '\n';
        return 1;
    }
    try {
        Connection connection(QStringLiteral("gas"));
        connection.open();
        useWriteAheadLog(connection);
        createMissingTables(connection);
        writeDemoData(connection);
        connection.close();
    } catch (const StoreError &e) {
        err << "cylidex-docshots: the demo database: " << e.text() << '\n';
        return 1;
    }

    // A box the tool does not know how to answer would wait for ever: the
    // run ends instead, so that a test run never hangs on it.
    QTimer::singleShot(120000, [] {
        err << "cylidex-docshots: timed out: a window waits for an answer the tool does not give\n";
        err.flush();
        std::_Exit(1);
    });
    Album album(folder);
    try {
        Tour tour(album);
        tour.run();
    } catch (const ShotFailure &f) {
        err << "cylidex-docshots: " << f.text << '\n';
        return 1;
    }
    out << album.count() << " pictures in " << folder << '\n';
    return 0;
}
