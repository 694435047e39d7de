#include "bookings/pending.h"

#include "consumers/keyfilter.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "shell/searchprompt.h"
#include "shell/sparewidth.h"
#include "store/values.h"
#include "ui_pending.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>

namespace cylidex {

namespace {

constexpr int bookIdRole = Qt::UserRole;

// A stored date as the list shows it: the short date format with a four-digit
// year; a text the date column cannot read, as it is stored.
QString dateShown(const QVariant &dob)
{
    if (dob.typeId() == QMetaType::QDate)
        return QLocale::system().toString(dob.toDate(), shortDateFormat());
    return displayText(dob);
}

QString daysWaiting(const QVariant &dob, QDate today)
{
    if (dob.typeId() != QMetaType::QDate)
        return QString();
    return QString::number(dob.toDate().daysTo(today));
}

// Whether a pin code to filter by holds digits only.
bool digitsOnly(const QString &pin)
{
    for (QChar c : pin)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

Pending::Pending(FormContext &context, QWidget *parent)
    : Form(context, parent),
      m_ui(std::make_unique<Ui::Pending>()),
      m_connection(context.dataSource),
      m_session(context.dataSource)
{
    m_ui->setupUi(this);
    m_filter1 = new KeyFilter(m_ui->Text1, KeyFilterKind::Digits, ui());
    // Within a 1000-pixel client area every column shows; a wider window
    // gives its room to the name and the address.
    new SpareWidth(m_ui->List1, {66, 80, 70, 54, 110, 124, 100, 60, 90, 84, 60}, {4, 5, 6});
    m_ui->Text1->installEventFilter(this);
    m_ui->List1->installEventFilter(this);
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
    connect(m_ui->Command3, &QPushButton::clicked, this, [this] { run([this] { Command3_Click(); }); });
    connect(m_ui->Command4, &QPushButton::clicked, this, [this] { run([this] { Command4_Click(); }); });
    connect(m_ui->Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(m_ui->List1, &QTreeWidget::itemDoubleClicked, this, [this] { run([this] { List1_DblClick(); }); });
}

Pending::~Pending() = default;

void Pending::Form_Load()
{
    m_connection.open();
    m_pin.clear();
    m_starts.clear();
    showRange(std::nullopt);
}

void Pending::Form_Unload()
{
    m_connection.close();
}

void Pending::Command1_Click()
{
    const QString pin = m_ui->Text1->text().trimmed();
    // The filter judges keys; a pasted pin is judged here, before anything is read.
    if (!digitsOnly(pin)) {
        ui().message(keyFilterMessage(KeyFilterKind::Digits), QStringLiteral("Error"));
        m_ui->Text1->clear();
        m_ui->Text1->setFocus();
        return;
    }
    m_pin = pin;
    m_starts.clear();
    showRange(std::nullopt);
}

void Pending::Command2_Click()
{
    host().showRunSheet(m_pin);
}

void Pending::Command3_Click()
{
    if (m_starts.size() < 2)
        return;
    m_starts.removeLast();
    const std::optional<PendingKey> start = m_starts.takeLast();
    m_firstShown -= 2 * rangeRows; // showRange moves it on by one range
    showRange(start);
}

void Pending::Command4_Click()
{
    if (!m_nextStart)
        return;
    showRange(m_nextStart);
}

void Pending::Command5_Click()
{
    unload();
}

void Pending::showRange(const std::optional<PendingKey> &start)
{
    PendingBookings pending(m_connection);
    // The first range and the counts from one reading, so that they agree;
    // the next ranges keep the counts of the first.
    PendingRead reading(m_connection);
    PendingTotals totals;
    // One more than a range: whether a next range exists, without another statement.
    QList<PendingBooking> rows = pending.range(m_pin, start, rangeRows + 1, std::nullopt, start ? nullptr : &totals);
    if (!start) {
        m_ui->Label3->setText(QStringLiteral("Bookings: %1    Cylinders: %2").arg(totals.bookings).arg(totals.cylinders));
    }
    const bool more = rows.size() > rangeRows;
    if (more)
        rows.removeLast();
    if (!start)
        m_firstShown = 1;
    else if (!m_starts.isEmpty())
        m_firstShown += rangeRows;
    m_starts << start;
    m_nextStart = more ? std::optional<PendingKey>(rows.last().key) : std::nullopt;

    const QDate today = QDate::currentDate();
    QTreeWidget *list = m_ui->List1;
    list->setUpdatesEnabled(false);
    list->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const PendingBooking &p : std::as_const(rows)) {
        const QString name = p.lname.isEmpty() ? p.fname : p.fname + QLatin1Char(' ') + p.lname;
        auto *item = new QTreeWidgetItem(QStringList{displayText(p.bookId), dateShown(p.dob), daysWaiting(p.dob, today),
                                                     displayText(p.conNo), name, p.aline1, p.aline2, p.pin, p.phone,
                                                     // A consumer struck off, or with no row: marked, not typed.
                                                     p.consumerGone() ? QStringLiteral("Deleted") : p.ctype,
                                                     displayText(p.noc)});
        item->setData(0, bookIdRole, p.bookId);
        for (int c : {0, 2, 3, 10})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    list->addTopLevelItems(items);
    if (!items.isEmpty())
        list->setCurrentItem(items.first());
    list->setUpdatesEnabled(true);

    m_ui->Command3->setEnabled(m_starts.size() > 1);
    m_ui->Command4->setEnabled(more);
    if (rows.isEmpty())
        m_ui->Label4->setText(m_pin.isEmpty() ? QStringLiteral("No booking is waiting for delivery")
                                              : QStringLiteral("No booking is waiting for delivery at pin code %1").arg(m_pin));
    else
        m_ui->Label4->setText(QStringLiteral("Listed %1 to %2").arg(m_firstShown).arg(m_firstShown + rows.size() - 1));
}

void Pending::List1_DblClick()
{
    const QTreeWidgetItem *item = m_ui->List1->currentItem();
    const SearchMember *member = searchMember(QStringLiteral("dlivery"));
    if (!item || !member)
        return;
    // The same command as Bookings > Delivery for the chosen number: its
    // checks (stock and rate, a booking delivered or cancelled meanwhile) and
    // its messages, read as stored now.
    const QVariant bookId = item->data(0, bookIdRole);
    const std::optional<qint32> number =
        bookId.isNull() || !isNumberValue(bookId) ? std::nullopt : roundToInt32(bookId.toDouble());
    if (!number) {
        // No number the Delivery form could be opened for.
        ui().message(QStringLiteral("No record found"), member->notFoundTitle);
        return;
    }
    runSearchFor(*member, *number, m_session, ui(), host());
}

bool Pending::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || (watched != m_ui->Text1 && watched != m_ui->List1))
        return Form::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in the pin box shows its pin; in the list it opens the booking.
        if (watched == m_ui->Text1)
            run([this] { Command1_Click(); });
        else
            run([this] { List1_DblClick(); });
        return true;
    case Qt::Key_PageDown:
        if (watched == m_ui->List1 && m_nextStart
            && m_ui->List1->currentItem() == m_ui->List1->topLevelItem(m_ui->List1->topLevelItemCount() - 1)) {
            run([this] { Command4_Click(); });
            return true;
        }
        break;
    case Qt::Key_PageUp:
        if (watched == m_ui->List1 && m_starts.size() > 1 && m_ui->List1->currentItem() == m_ui->List1->topLevelItem(0)) {
            run([this] { Command3_Click(); });
            return true;
        }
        break;
    default:
        break;
    }
    return Form::eventFilter(watched, event);
}

} // namespace cylidex
