#include "find/findconsumer.h"

#include "find/searchworker.h"
#include "shell/formvalues.h"
#include "shell/searchprompt.h"
#include "shell/sparewidth.h"
#include "store/values.h"
#include "ui_findconsumer.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>

namespace cylidex {

namespace {

constexpr int conNoRole = Qt::UserRole;
// Tells rows apart when the list is refilled, so that the selection can stay on the same consumer.
constexpr int rowIdRole = Qt::UserRole + 1;

// Last booking as the list shows it: a date in the short date format with a
// four-digit year, as the date pickers show it; other texts ("No") as they are.
QString lastBookingText(const QString &stored)
{
    const QDate d = parseDateText(stored);
    return d.isValid() ? QLocale::system().toString(d, shortDateFormat()) : stored;
}

} // namespace

FindConsumer::FindConsumer(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::FindConsumer>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(settleMs);
    // A wider window gives its room to the name and the address.
    new SpareWidth(m_ui->List1, {64, 180, 220, 64, 100, 84, 64, 96}, {1, 2});
    m_ui->Text1->installEventFilter(this);
    m_ui->List1->installEventFilter(this);
    connect(m_ui->Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(m_ui->List1, &QTreeWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

FindConsumer::~FindConsumer() = default;

void FindConsumer::Form_Load()
{
    m_worker = std::make_unique<SearchWorker>(
        context().dataSource, this,
        [this](quint64 request, const ConsumerSearchResult &result) { answer(request, result); },
        [this](const QString &driverText) { context().fatal(driverText); },
        [this] {
            m_ui->Text1->setEnabled(false);
            m_ui->Label3->setText(QStringLiteral("The search index is missing: run cylidex-setup on this data source."));
        });
    m_worker->start();
}

void FindConsumer::Form_Unload()
{
    // Stopped first, so that no timeout asks for a search once the worker is gone; Timer1_Timer
    // also returns when m_worker is null.
    m_timer.stop();
    m_worker.reset(); // waits for a search that runs, then closes its connection
}

void FindConsumer::Text1_Change()
{
    ++m_typed; // an answer on its way is now for older typing
    // Text without a search word is settled at once, with no wait and no request.
    if (ConsumerSearch::words(m_ui->Text1->text()).isEmpty()) {
        clearSearch();
        return;
    }
    m_timer.start(); // restarts: the search waits until the typing settles
}

void FindConsumer::Timer1_Timer()
{
    m_timer.stop(); // also when called before the wait is over
    if (!m_worker)
        return;
    m_requested = m_typed;
    m_worker->request(m_requested, m_ui->Text1->text());
}

void FindConsumer::clearSearch()
{
    m_timer.stop();
    // With the three counts equal and the timer stopped, settled() holds for the empty list.
    m_requested = m_listed = m_typed;
    m_ui->List1->clear();
    // A disabled Text1 means that Label3 holds the message of the missing index, which has to
    // stay.
    if (m_ui->Text1->isEnabled())
        m_ui->Label3->clear();
}

void FindConsumer::answer(quint64 request, const ConsumerSearchResult &result)
{
    // With m_typed at 6, the answer to request 5 is counted as dropped, and the list keeps its
    // rows until answer 6 comes.
    if (request != m_typed) {
        ++m_dropped; // the box changed after this search was asked for
        return;
    }
    m_listed = request;
    showResult(result);
}

void FindConsumer::showResult(const ConsumerSearchResult &result)
{
    QTreeWidget *list = m_ui->List1;
    const QTreeWidgetItem *was = list->currentItem();
    // Read before clear(), which deletes the items and leaves the old pointer dangling.
    const qint64 wasRow = was ? was->data(0, rowIdRole).toLongLong() : 0;
    // One repaint for the whole list, not one for each row.
    list->setUpdatesEnabled(false);
    list->clear();
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    QTreeWidgetItem *keep = nullptr;
    QList<QTreeWidgetItem *> items;
    for (const FoundConsumer &f : result.rows) {
        auto *item = new QTreeWidgetItem(QStringList{displayText(f.conNo), f.fname + QLatin1Char(' ') + f.lname, f.aline1, f.pin,
                                                     f.phone, f.ctype, f.cstat, lastBookingText(f.lastbook)});
        item->setData(0, conNoRole, f.conNo);
        item->setData(0, rowIdRole, f.rowId);
        if (equalsText(f.cstat, QStringLiteral("Deleted")))
            for (int c = 0; c < item->columnCount(); ++c)
                item->setForeground(c, grey);
        if (f.rowId == wasRow)
            keep = item;
        items << item;
    }
    list->addTopLevelItems(items);
    // The row chosen before stays chosen if it is still found; otherwise the first one is, so that
    // Enter and the buttons have a row to open without a click.
    if (!items.isEmpty())
        list->setCurrentItem(keep ? keep : items.first());
    list->setUpdatesEnabled(true);
    if (result.more)
        m_ui->Label3->setText(QStringLiteral("more than 100 matches: type more"));
    else if (result.rows.isEmpty())
        m_ui->Label3->setText(QStringLiteral("No consumer matches"));
    else
        m_ui->Label3->clear();
}

void FindConsumer::openChosen(const QString &menuItem)
{
    const QTreeWidgetItem *item = m_ui->List1->currentItem();
    const SearchMember *member = searchMember(menuItem);
    // No current row, as in an empty list, or a menu name that searchMember does not know ends
    // here without a message.
    if (!item || !member)
        return;
    // A row without a whole number in the 32-bit range cannot be found by
    // number, by the prompt or here.
    const QVariant conNo = item->data(0, conNoRole);
    if (conNo.isNull() || !isNumberValue(conNo))
        return;
    const std::optional<qint32> number = roundToInt32(conNo.toDouble());
    if (!number)
        return;
    run([&] { runSearchFor(*member, *number, m_session, ui(), host()); });
}

void FindConsumer::List1_DblClick()
{
    openChosen(QStringLiteral("vconsumer"));
}

void FindConsumer::Command1_Click()
{
    openChosen(QStringLiteral("vconsumer"));
}

void FindConsumer::Command2_Click()
{
    openChosen(QStringLiteral("book"));
}

bool FindConsumer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || (watched != m_ui->Text1 && watched != m_ui->List1))
        return Form::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (watched == m_ui->Text1) {
            // The box keeps the focus; the keys move through the list.
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
            // sendEvent passes this filter again, now with List1 as the watched object; there the
            // key leaves the switch and goes on to the list, so it is not forwarded twice.
            QCoreApplication::sendEvent(m_ui->List1, &copy);
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        List1_DblClick();
        return true;
    case Qt::Key_Escape:
        // Clearing a filled box emits textChanged, and so Text1_Change empties the list.
        m_ui->Text1->clear();
        m_ui->Text1->setFocus();
        return true;
    default:
        break;
    }
    return Form::eventFilter(watched, event);
}

} // namespace cylidex
