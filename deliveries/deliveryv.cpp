#include "deliveries/deliveryv.h"

#include "agency/stockrules.h"
#include "deliveries/consumerblock.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/readahead.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_deliveryv.h"

#include <QLocale>
#include <limits>

namespace cylidex {

Deliveryv::Deliveryv(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Deliveryv>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1, m_ui->DTPicker2});
    startWithoutCount(m_ui->Combo1);
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
    connect(m_ui->Command4, &QPushButton::clicked, this, [this] { run([this] { Command4_Click(); }); });
}

Deliveryv::~Deliveryv() = default;

void Deliveryv::Form_Load()
{
    HandOff &h = handOff();
    m_delId = h.searchNo;
    m_session.open();
    // The delivery, its booking, the booking's consumer and the rate: one statement.
    const ReadAhead ahead(m_session, {Lookup::number(tables::delivery, col::delivery::del_id, m_delId), Lookup::first(tables::booking),
                                      Lookup::numberIn(tables::booking, col::booking::book_id, 0, col::delivery::book_id),
                                      Lookup::numberIn(tables::consumer, col::consumer::con_no, 2, col::booking::con_no),
                                      Lookup::first(tables::rate)});

    QVariant price;
    m_session.openTable(QStringLiteral("delivery"));
    if (m_session.find(col::delivery::del_id, m_delId)) {
        m_deliveryRow = m_session.rowIdentity();
        m_ui->Text2->setText(displayText(m_session.get(col::delivery::del_id)));
        m_ui->Text1->setText(displayText(m_session.get(col::delivery::book_id)));
        m_ui->Text3->setText(displayText(m_session.get(col::delivery::con_no)));
        showDate(m_ui->DTPicker2, m_session.get(col::delivery::dod));
        // The delivery's own count: what left the stock, what the invoice
        // shows and what Delete returns, whatever the booking says by now.
        m_ui->Combo1->setCurrentText(displayText(m_session.get(col::delivery::noc)));
        price = m_session.get(col::delivery::price);
    }

    m_session.openTable(QStringLiteral("booking"));
    if (m_session.atEnd())
        ui().message(QStringLiteral("No booking exits"), QStringLiteral("Error"));
    h.bookNo = wholeNumberIn(m_ui->Text1->text());
    if (m_session.find(col::booking::book_id, h.bookNo)) {
        m_ui->Text1->setText(displayText(m_session.get(col::booking::book_id)));
        m_ui->Text3->setText(displayText(m_session.get(col::booking::con_no)));
        showDate(m_ui->DTPicker1, m_session.get(col::booking::dob));
    }
    m_bookId = leadingNumber(m_ui->Text1->text());

    showConsumerAndAmounts(m_session, *m_ui, h, m_conNo, m_cylQty);
    if (m_deliveryRow) {
        // The amounts of the delivery as stored: its total is the stored price.
        const DeliveryAmounts stored = storedDeliveryAmounts(price, m_cylQty, m_ui->Text12->text());
        m_ui->Text12->setText(stored.unit);
        m_ui->Text13->setText(stored.tax);
        m_ui->Text18->setText(stored.total);
    }
}

void Deliveryv::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Deliveryv::Command1_Click()
{
    // The invoice is for the delivery row on show, by its identity: its own
    // consumer, count and price, never those of a delivery that took its
    // number after it was deleted.
    if (!m_deliveryRow) {
        ui().message(QStringLiteral("No record found"), QStringLiteral("Error"));
        return;
    }
    HandOff &h = handOff();
    h.searchNo = m_delId;
    h.conNo = m_conNo;
    h.cylQty = m_cylQty;
    invoiceDeliveryRow() = m_deliveryRow;
    host().showReport(ReportId::DataReport1);
}

void Deliveryv::Command2_Click()
{
    unload();
}

// Deletes the delivery on show, decided on what is stored now: the row the form
// showed (by its identity, never whichever row now holds its number) must still
// be there, and what goes back is that row's own count and booking.
Deliveryv::Outcome Deliveryv::deleteDelivery()
{
    EditLogAction action(m_session, QStringLiteral("Delete delivery"), why::returned);
    Transaction tx(m_session);
    // The delivery, its consumer, the stock and its booking: one statement
    // under the lock (a form without a delivery reads none).
    const ReadAhead ahead(m_session, {Lookup::row(tables::delivery, m_deliveryRow.value_or(0)),
                                      Lookup::numberIn(tables::consumer, col::consumer::con_no, 0, col::delivery::con_no),
                                      Lookup::first(tables::stock),
                                      Lookup::numberIn(tables::booking, col::booking::book_id, 0, col::delivery::book_id)});

    m_session.openTable(QStringLiteral("delivery"));
    if (!m_deliveryRow || !m_session.findRow(*m_deliveryRow))
        return Outcome::Gone;
    const QVariant bookId = m_session.get(col::delivery::book_id);
    const QVariant conNo = m_session.get(col::delivery::con_no);
    const qlonglong cylinders = qlonglong(numberOf(m_session.get(col::delivery::noc)));

    // The cylinder type comes from the consumer: the delivery row holds none.
    bool domestic = m_ui->Option1->isChecked();
    m_session.openTable(QStringLiteral("consumer"));
    if (isNumberValue(conNo) && m_session.find(col::consumer::con_no, numberOf(conNo)))
        domestic = !isCommercial(m_session.get(col::consumer::ctype));

    m_session.openTable(QStringLiteral("stock"));
    const int column = domestic ? col::stock::domestic : col::stock::commercial;
    const std::optional<qint64> back = stockAfterReturn(m_session.get(column), cylinders);
    if (!back)
        return Outcome::StockFull;
    m_session.set(column, QVariant(qlonglong(*back)));
    m_session.update();

    m_session.openTable(QStringLiteral("booking"));
    if (isNumberValue(bookId) && m_session.find(col::booking::book_id, numberOf(bookId))) {
        m_session.set(col::booking::stat, QStringLiteral("Not Delivered"));
        m_session.update();
    }

    m_session.openTable(QStringLiteral("delivery"));
    if (!m_session.findRow(*m_deliveryRow))
        return Outcome::Gone;
    m_session.deleteRow();

    tx.commit();
    return Outcome::Deleted;
}

void Deliveryv::Command4_Click()
{
    if (m_ui->Text1->text().isEmpty()) {
        ui().message(QStringLiteral("No Consumer"), QStringLiteral("error"));
        unload();
        return;
    }
    handOff().cylQty = m_cylQty;
    switch (deleteDelivery()) {
    case Outcome::Deleted:
        break;
    case Outcome::Gone:
        // Deleted at another counter meanwhile: nothing is left to show, and
        // Delete ends as it always does.
        ui().message(QStringLiteral("No record found"), QStringLiteral("Error"));
        unload();
        return;
    case Outcome::StockFull:
        ui().message(QStringLiteral("The stock count cannot hold the cylinders of this delivery"), QStringLiteral("Stock"));
        return;
    }
    ui().message(QStringLiteral("Record Deleted"), QStringLiteral("Delete"));
    unload();
}

} // namespace cylidex
