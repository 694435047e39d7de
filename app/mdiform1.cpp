#include "app/mdiform1.h"

#include "reports/reportfactory.h"
#include "reports/runsheet.h"
#include "shell/appinfo.h"
#include "shell/form.h"
#include "shell/formkeys.h"
#include "app/designedtaborders.h"
#include "app/formfactory.h"
#include "shell/interaction.h"
#include "app/mdiarea.h"
#include "shell/searchprompt.h"


#include <QCloseEvent>
#include <QScreen>
#include <QSettings>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <algorithm>

namespace cylidex {

MDIForm1::MDIForm1(Interaction &ui, std::function<void(int)> exitProgram, QWidget *parent)
    : QMainWindow(parent),
      m_ui(ui),
      m_exit(std::move(exitProgram)),
      m_context{ui, *this, [this](const QString &text) { fatal(text); }}
{
    setObjectName(QStringLiteral("MDIForm1"));
    registerDesignedTabOrders();
    setWindowTitle(QStringLiteral("Cylidex"));
    m_area = new MdiArea(this);
    m_area->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_area);
    buildMenus();
    fitScreen();
}

void MDIForm1::fitScreen()
{
    // 1000 x 760 where the screen has room for it with a title bar and a
    // border; on a smaller screen (1024 x 768 with a task bar) the whole of
    // the screen's free area.
    const QSize wanted(1000, 760);
    constexpr int border = 8, titleBar = 32;
    const QRect free = screen()->availableGeometry();
    const bool fits = wanted.width() + 2 * border <= free.width() && wanted.height() + titleBar + border <= free.height();
    // Maximised as it is shown: a state set before would outlast a place
    // restored or chosen after this.
    m_maximiseWhenShown = !fits;
    if (fits) {
        resize(wanted);
        move(free.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
    } else {
        resize(free.size() - QSize(2 * border, titleBar + border));
        move(free.topLeft());
    }
}

void MDIForm1::showEvent(QShowEvent *event)
{
    if (m_maximiseWhenShown) {
        m_maximiseWhenShown = false;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    QMainWindow::showEvent(event);
}

void MDIForm1::keepPlaceIn(std::unique_ptr<QSettings> settings)
{
    m_place = std::move(settings);
    if (!m_place)
        return;
    // A place saved on another screen is brought onto this one by Qt.
    const QByteArray saved = m_place->value(QStringLiteral("mainWindow/geometry")).toByteArray();
    if (saved.isEmpty())
        return;
    if (restoreGeometry(saved))
        m_maximiseWhenShown = false;
    else
        fitScreen();
}

void MDIForm1::savePlace()
{
    if (!m_place)
        return;
    m_place->setValue(QStringLiteral("mainWindow/geometry"), saveGeometry());
    m_place->sync();
}

MDIForm1::~MDIForm1()
{
    // Child windows still open are deleted by the base class, after the members here are gone;
    // without the filter their last events no longer come to this object.
    for (const auto &sub : std::as_const(m_forms))
        if (sub)
            sub->removeEventFilter(this);
}

QAction *MDIForm1::item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    // Captions repeat between menus (Consumer is under both Add and View), so the object name is
    // what tells the actions apart.
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void MDIForm1::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setNativeMenuBar(false);
    auto top = [&](const char *name, const QString &caption) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    m_file = top("file", QStringLiteral("File"));
    m_add = top("add", QStringLiteral("Add"));
    m_bookings = top("bookings", QStringLiteral("Bookings"));
    m_view = top("view", QStringLiteral("View"));

    connect(item(m_file, "changepassword", QStringLiteral("Change Password")), &QAction::triggered, this,
            [this] { showForm(FormId::Password); });
    connect(item(m_file, "logout", QStringLiteral("Logout")), &QAction::triggered, this, [this] { logout(); });
    connect(item(m_file, "exit", QStringLiteral("Exit")), &QAction::triggered, this, [this] { close(); });

    connect(item(m_add, "consumer", QStringLiteral("Consumer")), &QAction::triggered, this,
            [this] { showForm(FormId::Consumers); });
    connect(item(m_add, "stockupdate", QStringLiteral("Stock Update")), &QAction::triggered, this,
            [this] { showForm(FormId::Stock); });
    connect(item(m_add, "stockreceived", QStringLiteral("Stock Received")), &QAction::triggered, this,
            [this] { showForm(FormId::StockReceived); });

    connect(item(m_bookings, "book", QStringLiteral("Book")), &QAction::triggered, this, [this] { search(QStringLiteral("book")); });
    connect(item(m_bookings, "dlivery", QStringLiteral("Delivery")), &QAction::triggered, this,
            [this] { search(QStringLiteral("dlivery")); });
    connect(item(m_bookings, "pending", QStringLiteral("Pending Deliveries")), &QAction::triggered, this,
            [this] { showForm(FormId::Pending); });

    connect(item(m_view, "vconsumer", QStringLiteral("Consumer")), &QAction::triggered, this,
            [this] { search(QStringLiteral("vconsumer")); });
    connect(item(m_view, "vstock", QStringLiteral("Stock")), &QAction::triggered, this, [this] { showForm(FormId::Stock); });
    connect(item(m_view, "vbooking", QStringLiteral("Booking")), &QAction::triggered, this,
            [this] { search(QStringLiteral("vbooking")); });
    connect(item(m_view, "vdelivery", QStringLiteral("Delivery")), &QAction::triggered, this,
            [this] { search(QStringLiteral("vdelivery")); });
    connect(item(m_view, "rate", QStringLiteral("Cylinder Rate")), &QAction::triggered, this, [this] { showForm(FormId::Vrate); });
    connect(item(m_view, "vreport", QStringLiteral("Report")), &QAction::triggered, this, [this] { showForm(FormId::Report); });
    connect(item(m_view, "vfind", QStringLiteral("Find Consumer")), &QAction::triggered, this,
            [this] { showForm(FormId::FindConsumer); });
    connect(item(m_view, "vdaybook", QStringLiteral("Day Book")), &QAction::triggered, this,
            [this] { showForm(FormId::DayBook); });
    connect(item(m_view, "veditlog", QStringLiteral("Edit Log")), &QAction::triggered, this,
            [this] { showForm(FormId::EditLog); });
}

void MDIForm1::setDataMenusEnabled(bool enabled)
{
    // Disabling a menu's own action locks the whole menu; File is left out, so Exit and Logout
    // stay reachable.
    m_add->menuAction()->setEnabled(enabled);
    m_bookings->menuAction()->setEnabled(enabled);
    m_view->menuAction()->setEnabled(enabled);
}

Form *MDIForm1::openForm(FormId id) const
{
    QMdiSubWindow *sub = subWindow(id);
    return sub ? qobject_cast<Form *>(sub->widget()) : nullptr;
}

QMdiSubWindow *MDIForm1::subWindow(FormId id) const
{
    // An id never stored gives a null pointer, and so does a window already deleted, so both count
    // as not open.
    return m_forms.value(int(id)).data();
}

bool MDIForm1::isFormOpen(FormId id) const
{
    return subWindow(id) != nullptr;
}

void MDIForm1::showForm(FormId id)
{
    if (m_ended)
        return;
    if (QMdiSubWindow *sub = subWindow(id)) {
        // Already open: only brought to the front, with the keyboard; its
        // load step does not run again.
        keepInside(sub);
        m_area->setActiveSubWindow(sub);
        sub->raise();
        formkeys::focus(sub->widget(), false);
        return;
    }
    std::unique_ptr<Form> made = createForm(id, m_context);
    if (!made)
        return;
    Form *form = made.get();
    if (!form->run([form] { form->Form_Load(); }))
        return; // the program is ending; the form is never shown
    if (m_ended)
        return;
    formkeys::prepare(form);
    // A child window without minimise or maximise buttons, at the size of its form.
    auto *sub = new QMdiSubWindow(nullptr, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                               | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(form->windowTitle());
    sub->setWidget(made.release());
    sub->setObjectName(form->objectName() + QStringLiteral("Window"));
    m_area->addSubWindow(sub);
    sub->installEventFilter(this);
    m_forms.insert(int(id), sub);
    sub->adjustSize();
    if (!form->growsWithWindow())
        sub->setFixedSize(sub->sizeHint());
    if (!isVisible())
        show();
    sub->show();
    if (form->growsWithWindow()) {
        // As wide as the client area, and as tall as the layout asks within it.
        const QSize room = m_area->viewport()->size();
        sub->resize(QSize(room.width(), std::min(sub->sizeHint().height(), room.height())).expandedTo(sub->minimumSizeHint()));
    }
    keepInside(sub);
    m_area->setActiveSubWindow(sub);
    // However it was opened (a menu by mouse or keys, a prompt, a list), the
    // new form takes the keyboard: what the clerk types next goes into it.
    formkeys::focus(form, true);
}

void MDIForm1::keepInside(QMdiSubWindow *sub)
{
    // The area places a new child where it overlaps the others least, which
    // for a form wider or taller than the room left is partly outside it (at a
    // negative position, or with its foot below the area's). It is moved in,
    // to the top left when it is larger than the area.
    const QSize room = m_area->viewport()->size();
    const QRect at = sub->geometry();
    const int x = std::clamp(at.x(), 0, std::max(0, room.width() - at.width()));
    const int y = std::clamp(at.y(), 0, std::max(0, room.height() - at.height()));
    if (QPoint(x, y) != at.topLeft())
        sub->move(x, y);
}

// With a form open on record 12 and number 15, a form that reloads for new records is closed and
// built again; another kind just comes to the front, still on 12. A form without a record differs
// from every number, so it reloads too. The number itself is not passed on: Booking, for one,
// reads it from the hand-off when it loads.
void MDIForm1::showFormFor(FormId id, qint32 number)
{
    if (Form *form = openForm(id)) {
        const auto shown = form->recordNumber();
        if (form->reloadsForNewRecord() && shown != number)
            unloadForm(id);
    }
    showForm(id);
}

void MDIForm1::unloadForm(FormId id)
{
    if (QMdiSubWindow *sub = subWindow(id))
        sub->close();
}

bool MDIForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(watched)) {
            for (auto it = m_forms.begin(); it != m_forms.end(); ++it) {
                if (it.value() == sub) {
                    // Erased before the unload step, so the form already counts as closed while
                    // that runs, and a second close event cannot run it twice.
                    m_forms.erase(it);
                    if (auto *form = qobject_cast<Form *>(sub->widget()))
                        form->run([form] { form->Form_Unload(); });
                    break;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MDIForm1::showReport(ReportId id)
{
    if (m_ended)
        return;
    if (QWidget *w = cylidex::showReport(id, m_context))
        m_reports << w;
}

void MDIForm1::keepReport(QWidget *window)
{
    if (window)
        m_reports << window;
}

void MDIForm1::showRunSheet(const QString &pin)
{
    if (m_ended)
        return;
    if (QWidget *w = cylidex::showRunSheet(pin, m_context))
        m_reports << w;
}

QList<QWidget *> MDIForm1::reportWindows() const
{
    QList<QWidget *> out;
    for (const auto &w : m_reports)
        if (w)
            out << w.data();
    return out;
}

void MDIForm1::closeMainWindow()
{
    close();
}

void MDIForm1::closeEvent(QCloseEvent *event)
{
    // The size and place the window was closed at, for the next start.
    if (isVisible())
        savePlace();
    // Every child form closes first and runs its unload step.
    const auto forms = m_forms.values();
    for (const auto &sub : forms)
        if (sub)
            sub->close();
    for (const auto &w : std::as_const(m_reports))
        if (w)
            w->close();
    event->accept();
}

void MDIForm1::search(const QString &menuItem)
{
    const SearchMember *member = searchMember(menuItem);
    if (!member || m_ended)
        return;
    // A search runs outside any form's run(), so a store error has to be caught here to reach
    // fatal().
    try {
        runSearch(*member, m_searchSession, m_ui, *this);
    } catch (const StoreError &e) {
        fatal(e.text());
    }
}

void MDIForm1::logout()
{
    // The keys are a copy, as unloading changes m_forms. An open Login form is spared, and
    // showForm() below only brings it to the front.
    const auto ids = m_forms.keys();
    for (int id : ids)
        if (FormId(id) != FormId::Login)
            unloadForm(FormId(id));
    // Report previews close too, as on Exit: no consumer data stays on screen
    // while the data menus are locked.
    for (const auto &w : std::as_const(m_reports))
        if (w)
            w->close();
    setDataMenusEnabled(false);
    showForm(FormId::Login);
}

void MDIForm1::fatal(const QString &driverText)
{
    if (m_ended)
        return;
    // Set before the message is shown, so an error raised meanwhile returns at the test above: one
    // message, one exit.
    m_ended = true;
    m_ui.message(driverText, appinfo::title());
    m_exit(1);
}

} // namespace cylidex
