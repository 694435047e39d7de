#include "deliveries/delivery.h"

#include "agency/cylindercount.h"
#include "agency/stockrules.h"
#include "deliveries/consumerblock.h"
#include "shell/conflict.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/readahead.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_delivery.h"

#include <QLocale>
#include <limits>

namespace cylidex {

Delivery::Delivery(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Delivery>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1, m_ui->DTPicker2});
    startWithoutCount(m_ui->Combo1);
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

Delivery::~Delivery() = default;

void Delivery::Form_Load()
{
    HandOff &h = handOff();
    m_bookNo = h.searchNo;
    m_session.open();
    // The booking, its consumer, the rate and the last delivery: one statement.
    const ReadAhead ahead(m_session, {Lookup::number(tables::booking, col::booking::book_id, m_bookNo),
                                      Lookup::numberIn(tables::consumer, col::consumer::con_no, 0, col::booking::con_no),
                                      Lookup::first(tables::rate), Lookup::last(tables::delivery)});

    m_session.openTable(QStringLiteral("booking"));
    if (m_session.find(col::booking::book_id, m_bookNo)) {
        m_bookingRow = m_session.rowIdentity();
        m_ui->Text1->setText(displayText(m_session.get(col::booking::book_id)));
        m_ui->Text3->setText(displayText(m_session.get(col::booking::con_no)));
        showDate(m_ui->DTPicker1, m_session.get(col::booking::dob));
        m_shownCount = m_session.get(col::booking::noc);
        m_ui->Combo1->setCurrentText(displayText(m_shownCount));
    }

    showAmounts();

    // The next invoice number follows the last row, not the largest number;
    // the last row is read once, whatever other counters do meanwhile.
    m_session.openTable(QStringLiteral("delivery"));
    m_session.moveLast();
    const std::optional<qint32> next = m_session.atEnd() ? std::optional<qint32>(1) : numberAfter(m_session.get(col::delivery::del_id));
    m_invoiceNo = next.value_or(0);
    m_ui->Text2->setText(next ? QString::number(*next) : QString());
    if (!next)
        ui().message(numbersUsedUpMessage(), QStringLiteral("Error"));

    m_ui->DTPicker2->setDate(QDate::currentDate());
}

// Shows the consumer, the unit rate of its type and the amounts, and keeps
// what they were worked out from.
void Delivery::showAmounts()
{
    m_shownRate = showConsumerAndAmounts(m_session, *m_ui, handOff(), m_conNo, m_cylQty);
    m_commercialAmounts = m_ui->Option2->isChecked();
}

void Delivery::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

// The checks and the three writes of a delivery, in one transaction: either the
// stock, the delivery row and the booking's status are all stored, or nothing is.
// Every check reads what is stored now, under the write lock: another counter
// may have delivered or cancelled the booking, changed its count or the
// consumer's type, taken stock or stored a delivery with the number this form
// proposed.
Delivery::Refusal Delivery::deliver()
{
    EditLogAction action(m_session, QStringLiteral("Deliver"), why::delivered);
    Transaction tx(m_session);
    // The booking as stored now, its consumer, the rate, the stock and the
    // next number: one statement under the lock (a form without a booking
    // reads none).
    const ReadAhead ahead(m_session, {Lookup::row(tables::booking, m_bookingRow.value_or(0)),
                                      Lookup::numberIn(tables::consumer, col::consumer::con_no, 0, col::booking::con_no),
                                      Lookup::first(tables::rate), Lookup::first(tables::stock),
                                      Lookup::nextNumber(tables::delivery)});

    m_session.openTable(QStringLiteral("booking"));
    if (m_bookingRow && m_session.findRow(*m_bookingRow)) {
        const QVariant stat = m_session.get(col::booking::stat);
        if (equalsText(stat, u"Delivered"))
            return Refusal::Delivered;
        if (equalsText(stat, u"Canceled"))
            return Refusal::Canceled;
        if (m_session.get(col::booking::noc) != m_shownCount)
            return Refusal::Changed;
        // A count below one (or a fraction, or none) from a row the program
        // did not make would move the stock the wrong way and charge below nothing.
        if (!storedCylinderCount(m_shownCount) || *storedCylinderCount(m_shownCount) != m_cylQty)
            return Refusal::BadCount;
    }

    // The type decides the rate the amounts hold and the stock the cylinders
    // leave: the one selected, which must be the one the amounts were worked
    // out for and the one the consumer holds now. A consumer the table lacks
    // has no type of its own.
    const bool commercial = m_ui->Option2->isChecked();
    if (commercial != m_commercialAmounts)
        return Refusal::Changed;
    m_session.openTable(QStringLiteral("consumer"));
    if (m_session.find(col::consumer::con_no, m_conNo) && isCommercial(m_session.get(col::consumer::ctype)) != commercial)
        return Refusal::Changed;
    const int column = commercial ? col::rate::commercial : col::rate::domestic; // the same in stock

    // A rate that is missing or not a price refuses. The amounts shown are the
    // ones stored, also when the rate was changed to another price since; only
    // amounts worked out from no price at all are worked out anew.
    m_session.openTable(QStringLiteral("rate"));
    if (m_session.atEnd() || !isPrice(m_session.get(column)))
        return Refusal::PriceNotSet;
    if (!isPrice(m_shownRate))
        return Refusal::Changed;

    m_session.openTable(QStringLiteral("stock"));
    const std::optional<qint64> left = stockAfterDelivery(m_session.get(column), m_cylQty);
    if (!left)
        return commercial ? Refusal::CommercialStock : Refusal::DomesticStock;
    m_session.set(column, QVariant(qlonglong(*left)));
    m_session.update();

    m_session.openTable(QStringLiteral("delivery"));
    const qlonglong number = m_session.nextNumber();
    if (number > std::numeric_limits<qint32>::max())
        return Refusal::NumbersUsedUp;

    m_session.openTable(QStringLiteral("booking"));
    if (m_bookingRow && m_session.findRow(*m_bookingRow)) {
        m_session.set(col::booking::stat, QStringLiteral("Delivered"));
        m_session.update();
    }

    // The delivery row last, so that the cursor stands on it after the
    // commit: on a server its identity comes back with the commit's answer.
    m_session.openTable(QStringLiteral("delivery"));
    m_session.addNew();
    m_session.set(col::delivery::del_id, number);
    m_session.set(col::delivery::book_id, m_ui->Text1->text());
    m_session.set(col::delivery::dod, m_ui->DTPicker2->date());
    m_session.set(col::delivery::con_no, m_ui->Text3->text());
    m_session.set(col::delivery::noc, m_ui->Combo1->currentText());
    m_session.set(col::delivery::price, m_ui->Text18->text());
    m_session.update();

    tx.commit();
    m_invoiceNo = number;
    m_deliveryRow = m_session.rowIdentity();
    // The box shows the number the delivery and its invoice carry.
    m_ui->Text2->setText(QString::number(number));
    return Refusal::None;
}

void Delivery::Command1_Click()
{
    if (m_ui->Text1->text().isEmpty()) {
        ui().message(QStringLiteral("No Consumer"), QStringLiteral("error"));
        return;
    }
    HandOff &h = handOff();
    h.cylQty = m_cylQty;
    switch (deliver()) {
    case Refusal::Delivered:
        ui().message(QStringLiteral("Booking already Delivered"), QStringLiteral("Error"));
        return;
    case Refusal::Canceled:
        ui().message(QStringLiteral("Booking already cancled"), QStringLiteral("Cancel"));
        return;
    case Refusal::DomesticStock:
        ui().message(QStringLiteral("Not sufficent domestic cylinder stock"), QStringLiteral("Stock"));
        return;
    case Refusal::CommercialStock:
        ui().message(QStringLiteral("Not sufficent Comercial cylinder stock"), QStringLiteral("Stock"));
        return;
    case Refusal::PriceNotSet:
        ui().message(QStringLiteral("Price not set"), QStringLiteral("Price"));
        host().showForm(FormId::Vrate);
        return;
    case Refusal::Changed:
        // The form shows the booking's count, the consumer's type and the
        // amounts as they are stored now, for the clerk to check and press again.
        m_session.openTable(QStringLiteral("booking"));
        if (m_bookingRow && m_session.findRow(*m_bookingRow)) {
            m_shownCount = m_session.get(col::booking::noc);
            m_ui->Combo1->setCurrentText(displayText(m_shownCount));
        }
        showAmounts();
        showChangedMeanwhile(ui());
        return;
    case Refusal::BadCount:
        ui().message(storedCylinderCountMessage(), QStringLiteral("Error"));
        return;
    case Refusal::NumbersUsedUp:
        ui().message(numbersUsedUpMessage(), QStringLiteral("Error"));
        return;
    case Refusal::None:
        break;
    }
    // A booking is delivered once: a second press would store it again.
    m_ui->Command1->setEnabled(false);
    ui().message(QStringLiteral("Delivery record entered. Wait for Invoice"), QStringLiteral("Delivery"));
    // The invoice is for this form's delivery, consumer and count, whatever
    // another form left in the hand-off variables meanwhile, and for the row
    // stored, whatever another counter did while the message was open.
    h.searchNo = qint32(m_invoiceNo); // the store holds delivery numbers in 32 bits
    h.conNo = m_conNo;
    h.cylQty = m_cylQty;
    invoiceDeliveryRow() = m_deliveryRow;
    host().showReport(ReportId::DataReport1);
}

QString Delivery::numbersUsedUpMessage()
{
    return QStringLiteral("No invoice number is left: invoice numbers end at %1").arg(std::numeric_limits<qint32>::max());
}

void Delivery::Command2_Click()
{
    unload();
}

} // namespace cylidex
