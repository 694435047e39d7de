#include "bookings/vbook.h"

#include "agency/bookingrules.h"
#include "agency/cylindercount.h"
#include "shell/conflict.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/readahead.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_vbook.h"

#include <QLocale>

namespace cylidex {

namespace {
const QString errorTitle = QStringLiteral("Error");
}

Vbook::Vbook(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Vbook>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1});
    m_ui->Combo1->setEditText(QString()); // empty until a booking is loaded
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
    connect(m_ui->Command3, &QPushButton::clicked, this, [this] { run([this] { Command3_Click(); }); });
}

Vbook::~Vbook() = default;

void Vbook::Form_Load()
{
    m_session.open();
    const qint32 wanted = handOff().searchNo;
    // The booking and its consumer: one statement.
    const ReadAhead ahead(m_session, {Lookup::number(tables::booking, col::booking::book_id, wanted),
                                      Lookup::numberIn(tables::consumer, col::consumer::con_no, 0, col::booking::con_no)});
    m_session.openTable(QStringLiteral("booking"));
    if (m_session.find(col::booking::book_id, wanted)) {
        m_bookNo = wanted;
        showBooking();
    } else {
        ui().message(QStringLiteral("Sorry"));
    }
    m_conNo = leadingWholeNumber(m_ui->Text5->text()).value_or(0);
    handOff().conNo = m_conNo;
    showConsumer();
    m_ui->Text5->setEnabled(false);
    m_ui->Text1->setEnabled(false);
}

// Stands the cursor on the booking's consumer, read now: the row shown, or
// the first with the booking's consumer number when none was shown.
bool Vbook::findConsumer()
{
    m_session.closeTable();
    m_session.openTable(QStringLiteral("consumer"));
    return m_consumerRow ? m_session.findRow(*m_consumerRow) : m_session.find(col::consumer::con_no, m_conNo);
}

// Shows the booking's consumer as stored and remembers its row and type; when
// there is none, the consumer fields stay as they are.
void Vbook::showConsumer()
{
    if (!findConsumer()) {
        m_consumerRow.reset();
        m_shownCommercial.reset();
        return;
    }
    m_consumerRow = m_session.rowIdentity();
    m_ui->Text6->setText(displayText(m_session.get(col::consumer::fname)) + QLatin1Char(' ')
                         + displayText(m_session.get(col::consumer::lname)));
    m_ui->Text7->setText(displayText(m_session.get(col::consumer::aline1)));
    m_ui->Text8->setText(displayText(m_session.get(col::consumer::aline2)));
    m_ui->Text9->setText(displayText(m_session.get(col::consumer::pin)));
    m_ui->Text10->setText(displayText(m_session.get(col::consumer::phone)));
    const QVariant ctype = m_session.get(col::consumer::ctype);
    m_shownCommercial = isCommercial(ctype);
    showCylinderType(m_ui->Option1, m_ui->Option2, ctype);
}

// Whether the consumer's type, as the rules judge it, is still the one shown
// (no consumer still counting as none).
bool Vbook::consumerTypeUnchanged()
{
    const std::optional<bool> stored =
        findConsumer() ? std::optional<bool>(isCommercial(m_session.get(col::consumer::ctype))) : std::nullopt;
    return stored == m_shownCommercial;
}

// Shows the booking the cursor stands on and remembers its row and the values
// that Update writes over.
void Vbook::showBooking()
{
    m_bookingRow = m_session.rowIdentity();
    m_shown = {m_session.get(col::booking::book_id), m_session.get(col::booking::dob),
               m_session.get(col::booking::noc)};
    m_ui->Text1->setText(displayText(m_session.get(col::booking::book_id)));
    m_ui->Text5->setText(displayText(m_session.get(col::booking::con_no)));
    m_dob.show(m_ui->DTPicker1, m_session.get(col::booking::dob));
    showStatus(m_session.get(col::booking::stat));
    m_ui->Combo1->setEditText(displayText(m_session.get(col::booking::noc)));
}

// Shows the booking's status; a delivered booking cannot be cancelled.
void Vbook::showStatus(const QVariant &stat)
{
    m_shownStat = stat;
    m_ui->Text2->setText(displayText(stat));
    m_ui->Command3->setEnabled(!equalsText(stat, QStringLiteral("Delivered")));
}

void Vbook::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Vbook::Command1_Click()
{
    const QString countText = m_ui->Combo1->currentText();
    // The one-cylinder rule on the type the form shows, before any lock, as
    // Book judges it; the type as stored is read under the lock, just before
    // the write, when the count makes it matter.
    if (breaksOneCylinderRule(m_ui->Option1->isChecked(), countText)) {
        ui().message(oneCylinderMessage(), errorTitle);
        return;
    }
    if (m_ui->Text1->text().isEmpty() || !m_bookNo || !m_bookingRow) {
        ui().message(QStringLiteral("Enter all fileds"), errorTitle);
        return;
    }
    const std::optional<qint32> count = cylinderCount(countText);
    if (!count) {
        ui().message(cylinderCountMessage(), errorTitle);
        return;
    }
    const bool several = asksSeveralCylinders(countText);
    enum class Check { Ok, Gone, Delivered, Canceled, Changed } check = Check::Ok;
    {
        // Decided on the booking as stored now: a booking another counter
        // cancelled or delivered since this form showed it is not rewritten,
        // nor a date or count it wrote.
        EditLogAction action(m_session, QStringLiteral("Booking Update"));
        Transaction tx(m_session);
        // The booking and its consumer: one statement under the lock.
        const ReadAhead ahead(m_session, {Lookup::row(tables::booking, *m_bookingRow),
                                          Lookup::row(tables::consumer, m_consumerRow.value_or(0))});
        const auto standOnBooking = [this] {
            m_session.closeTable();
            m_session.openTable(QStringLiteral("booking"));
            return m_session.findRow(*m_bookingRow);
        };
        if (!standOnBooking()) {
            check = Check::Gone; // bookings are never removed, so this is not expected
        } else if (equalsText(m_session.get(col::booking::stat), u"Canceled")) {
            check = Check::Canceled;
        } else if (equalsText(m_session.get(col::booking::stat), u"Delivered") && !equalsText(m_shownStat, u"Delivered")) {
            check = Check::Delivered;
        } else if (m_session.get(col::booking::book_id) != m_shown.value(0) || m_session.get(col::booking::dob) != m_shown.value(1)
                   || m_session.get(col::booking::noc) != m_shown.value(2)) {
            check = Check::Changed;
        } else if (several && (!consumerTypeUnchanged() || !standOnBooking())) {
            check = Check::Changed;
        } else {
            // The number and an untouched date stay as stored.
            if (m_dob.writesBack())
                m_session.set(col::booking::dob, m_ui->DTPicker1->date());
            m_session.set(col::booking::noc, qlonglong(*count));
            m_session.update();
            tx.commit();
            m_shown = {m_session.get(col::booking::book_id), m_session.get(col::booking::dob),
                       m_session.get(col::booking::noc)};
            showStatus(m_session.get(col::booking::stat));
        }
    }
    switch (check) {
    case Check::Ok:
        break;
    case Check::Gone:
        ui().message(QStringLiteral("Sorry"));
        return;
    case Check::Delivered:
    case Check::Canceled:
        refuseForStatus(check == Check::Delivered);
        return;
    case Check::Changed:
        reload();
        showChangedMeanwhile(ui());
        return;
    }
    ui().message(QStringLiteral("Booking updated Sucessfully"), QStringLiteral("Booking"));
}

// A booking another counter delivered or cancelled meanwhile: the form shows
// it as stored (a delivered one with Cancel Booking disabled) and says so, as
// the prompt of View > Booking and Cancel Booking say it.
void Vbook::refuseForStatus(bool delivered)
{
    reload();
    if (delivered)
        ui().message(QStringLiteral("Booking already Delivered"), errorTitle);
    else
        ui().message(QStringLiteral("Booking already canceled"), QStringLiteral("Cancel"));
}

// Shows the booking and its consumer as they are stored now.
void Vbook::reload()
{
    m_session.closeTable();
    m_session.openTable(QStringLiteral("booking"));
    if (m_bookingRow && m_session.findRow(*m_bookingRow))
        showBooking();
    showConsumer();
}

void Vbook::Command2_Click()
{
    unload();
}

void Vbook::Command3_Click()
{
    if (m_ui->Text1->text().isEmpty() || !m_bookNo || !m_bookingRow) {
        ui().message(QStringLiteral("No Consumer"), errorTitle);
        unload();
        return;
    }
    enum class Check { Ok, Gone, Delivered, Canceled } check = Check::Ok;
    {
        // The booking's status and the consumer's reset are stored together or not at all;
        // both act on the booking and consumer on show, whatever the prompts left in searchNo,
        // and are decided on the booking's status as stored now.
        EditLogAction action(m_session, QStringLiteral("Cancel"));
        Transaction tx(m_session);
        // The booking and its consumer as stored now: one statement under the lock.
        const ReadAhead ahead(m_session, {Lookup::row(tables::booking, *m_bookingRow),
                                          Lookup::row(tables::consumer, m_consumerRow.value_or(0))});
        m_session.closeTable();
        m_session.openTable(QStringLiteral("booking"));
        if (!m_session.findRow(*m_bookingRow)) {
            check = Check::Gone;
        } else if (equalsText(m_session.get(col::booking::stat), u"Delivered")) {
            check = Check::Delivered;
        } else if (equalsText(m_session.get(col::booking::stat), u"Canceled")) {
            check = Check::Canceled;
        } else {
            m_session.set(col::booking::stat, QStringLiteral("Canceled"));
            m_session.update();
            m_session.closeTable();
            m_session.openTable(QStringLiteral("consumer"));
            // A domestic consumer may book again at once: the fixed past date makes
            // the next booking's day gap far greater than 45. A consumer the table
            // lacks counts as domestic, as its form shows it.
            const bool found = m_consumerRow && m_session.findRow(*m_consumerRow);
            if (cancelResetsLastBooking(found, found ? m_session.get(col::consumer::ctype) : QVariant())) {
                handOff().searchNo = m_conNo;
                if (found) {
                    m_session.set(col::consumer::lastbook, lastBookingAfterCancel());
                    m_session.update();
                }
            }
            tx.commit();
        }
    }
    switch (check) {
    case Check::Ok:
        break;
    case Check::Gone:
        ui().message(QStringLiteral("Sorry"));
        return;
    case Check::Delivered:
    case Check::Canceled:
        refuseForStatus(check == Check::Delivered);
        return;
    }
    ui().message(QStringLiteral("Booking canceled"), QStringLiteral("Cancel"));
    unload();
}

} // namespace cylidex
