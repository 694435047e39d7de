#include "bookings/booking.h"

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
#include "ui_booking.h"

#include <QLocale>
#include <limits>

namespace cylidex {

namespace {
const QString errorTitle = QStringLiteral("Error");
}

Booking::Booking(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Booking>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1, m_ui->DTPicker2});
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

Booking::~Booking() = default;

void Booking::Form_Load()
{
    m_session.open();
    const qint32 wanted = handOff().searchNo;
    // The consumer and the last booking: one statement.
    const ReadAhead ahead(m_session, {Lookup::number(tables::consumer, col::consumer::con_no, wanted), Lookup::last(tables::booking)});
    m_session.openTable(QStringLiteral("consumer"));
    if (m_session.find(col::consumer::con_no, wanted)) {
        m_conNo = wanted;
        showConsumer();
    }
    m_session.closeTable();
    m_session.openTable(QStringLiteral("booking"));
    // The next number follows the last row in reading order, not the largest
    // number; the last row is read once, whatever other counters do meanwhile.
    m_session.moveLast();
    const std::optional<qint32> next = m_session.atEnd() ? std::optional<qint32>(1) : numberAfter(m_session.get(col::booking::book_id));
    m_numbersUsedUp = !next;
    m_ui->Text1->setText(next ? QString::number(*next) : QString());
    m_ui->Text1->setEnabled(false);
    if (m_numbersUsedUp)
        ui().message(numbersUsedUpMessage(), errorTitle);
    m_ui->DTPicker1->setDate(QDate::currentDate());
    m_ui->Combo1->setEditText(QStringLiteral("1"));
}

// Shows the consumer the cursor stands on and remembers its row and the values
// the booking rules were judged on.
void Booking::showConsumer()
{
    m_consumerRow = m_session.rowIdentity();
    m_ui->Text5->setText(displayText(m_session.get(col::consumer::con_no)));
    m_ui->Text5->setEnabled(false);
    m_ui->Text6->setText(displayText(m_session.get(col::consumer::fname)));
    m_ui->Text6->setText(m_ui->Text6->text() + QLatin1Char(' ') + displayText(m_session.get(col::consumer::lname)));
    m_ui->Text7->setText(displayText(m_session.get(col::consumer::aline1)));
    m_ui->Text8->setText(displayText(m_session.get(col::consumer::aline2)));
    m_ui->Text9->setText(displayText(m_session.get(col::consumer::pin)));
    m_ui->Text10->setText(displayText(m_session.get(col::consumer::phone)));
    showLastBooking(m_session.get(col::consumer::lastbook));
    m_ui->DTPicker2->setEnabled(false);
    m_shownType = m_session.get(col::consumer::ctype);
    showCylinderType(m_ui->Option1, m_ui->Option2, m_shownType);
}

void Booking::showLastBooking(const QVariant &lastbook)
{
    m_shownLastbook = lastbook;
    if (neverBooked(lastbook)) {
        m_ui->Label11->setEnabled(false); // never booked: measured from the picker's 1 January 2000
        return;
    }
    m_ui->Label11->setEnabled(true);
    // A text that holds no date leaves the picker at its initial value.
    const QDate last = parseDateText(displayText(lastbook));
    if (last.isValid())
        m_ui->DTPicker2->setDate(last);
}

void Booking::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

Booking::Outcome Booking::book(const QDate &date, qint32 count)
{
    // The booking row and the consumer's last booking date are stored together
    // or not at all, and both are decided on what is stored now: another
    // counter or form may have deleted the consumer, changed its type or booked
    // for it since this form loaded.
    EditLogAction action(m_session, QStringLiteral("Book"));
    Transaction tx(m_session);
    // The consumer and the next number: one statement under the lock.
    const ReadAhead ahead(m_session, {Lookup::row(tables::consumer, *m_consumerRow), Lookup::nextNumber(tables::booking)});
    m_session.closeTable();
    m_session.openTable(QStringLiteral("consumer"));
    if (!m_session.findRow(*m_consumerRow))
        return Outcome::NoConsumer;
    if (equalsText(m_session.get(col::consumer::cstat), u"Deleted"))
        return Outcome::Deleted;
    // Only a change of what the rules test counts, not of the type's spelling.
    if (isCommercial(m_session.get(col::consumer::ctype)) != isCommercial(m_shownType))
        return Outcome::Changed;
    const QVariant lastbook = m_session.get(col::consumer::lastbook);
    if (lastbook != m_shownLastbook) {
        showLastBooking(lastbook);
        if (tooSoonToBook(bookingDayGap(m_ui->DTPicker2->date(), date, isCommercial(m_shownType))))
            return Outcome::TooSoon;
    }
    m_session.closeTable();
    m_session.openTable(QStringLiteral("booking"));
    const qlonglong number = m_session.nextNumber();
    if (number > std::numeric_limits<qint32>::max())
        return Outcome::NumbersUsedUp;
    m_session.addNew();
    m_session.set(col::booking::book_id, number);
    m_session.set(col::booking::con_no, qlonglong(*m_conNo));
    m_session.set(col::booking::dob, date);
    m_session.set(col::booking::noc, qlonglong(count));
    m_session.set(col::booking::stat, QStringLiteral("Not delivered"));
    m_session.update();
    m_session.closeTable();
    m_session.openTable(QStringLiteral("consumer"));
    if (m_session.findRow(*m_consumerRow)) {
        m_session.set(col::consumer::lastbook, dateText(date));
        m_session.update();
    }
    tx.commit();
    m_ui->Text1->setText(QString::number(number));
    return Outcome::Booked;
}

void Booking::Command1_Click()
{
    const QString countText = m_ui->Combo1->currentText();
    if (breaksOneCylinderRule(m_ui->Option1->isChecked(), countText)) {
        ui().message(oneCylinderMessage(), errorTitle);
        return;
    }
    const QDate date = m_ui->DTPicker1->date();
    HandOff &h = handOff();
    h.dayGap = bookingDayGap(m_ui->DTPicker2->date(), date, m_ui->Option2->isChecked());
    if (tooSoonToBook(h.dayGap)) {
        ui().message(tooSoonMessage(), errorTitle);
        return;
    }
    // No number is left to propose (the box stays empty): said as such, not
    // as a missing consumer.
    if (m_numbersUsedUp && m_conNo && m_consumerRow) {
        ui().message(numbersUsedUpMessage(), errorTitle);
        return;
    }
    // Without a consumer on show there is nobody to book for.
    if (m_ui->Text1->text().isEmpty() || !m_conNo || !m_consumerRow) {
        ui().message(QStringLiteral("No Consumer"), errorTitle);
        return;
    }
    const std::optional<qint32> count = cylinderCount(countText);
    if (!count) {
        ui().message(cylinderCountMessage(), errorTitle);
        return;
    }
    switch (book(date, *count)) {
    case Outcome::Booked:
        break;
    case Outcome::NoConsumer:
        ui().message(QStringLiteral("No Consumer"), errorTitle);
        return;
    case Outcome::Deleted:
        ui().message(QStringLiteral("Consumer already deleted"), QStringLiteral("error"));
        return;
    case Outcome::Changed:
        m_session.closeTable();
        m_session.openTable(QStringLiteral("consumer"));
        if (m_session.findRow(*m_consumerRow))
            showConsumer();
        showChangedMeanwhile(ui());
        return;
    case Outcome::TooSoon:
        ui().message(tooSoonMessage(), errorTitle);
        return;
    case Outcome::NumbersUsedUp:
        ui().message(numbersUsedUpMessage(), errorTitle);
        return;
    }
    ui().message(QStringLiteral("Booking entered"), QStringLiteral("Saved"));
    unload();
}

QString Booking::numbersUsedUpMessage()
{
    return QStringLiteral("No booking number is left: booking numbers end at %1").arg(std::numeric_limits<qint32>::max());
}

void Booking::Command2_Click()
{
    unload();
}

} // namespace cylidex
