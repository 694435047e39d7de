#include "deliveries/deliveryv.h"

#include "deliveries/invoiceamounts.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_deliveryv.h"

#include <QLocale>

namespace cylidex {

Deliveryv::Deliveryv(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Deliveryv>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1, m_ui->DTPicker2});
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

    m_session.openTable(QStringLiteral("delivery"));
    if (m_session.find(0, m_delId)) {
        m_ui->Text2->setText(displayText(m_session.get(0)));
        m_ui->Text1->setText(displayText(m_session.get(1)));
        m_ui->Text3->setText(displayText(m_session.get(3)));
        showDate(m_ui->DTPicker2, m_session.get(2));
        m_ui->Combo1->setCurrentText(displayText(m_session.get(4)));
    }

    m_session.openTable(QStringLiteral("booking"));
    if (m_session.atEnd())
        ui().message(QStringLiteral("No booking exits"), QStringLiteral("Error"));
    h.bookNo = wholeNumberIn(m_ui->Text1->text());
    if (m_session.find(0, h.bookNo)) {
        m_ui->Text1->setText(displayText(m_session.get(0)));
        m_ui->Text3->setText(displayText(m_session.get(1)));
        showDate(m_ui->DTPicker1, m_session.get(2));
        // The booking's count is the one returned to stock on Delete.
        m_ui->Combo1->setCurrentText(displayText(m_session.get(3)));
    }
    m_bookId = leadingNumber(m_ui->Text1->text());

    m_session.openTable(QStringLiteral("consumer"));
    m_conNo = wholeNumberIn(m_ui->Text3->text());
    h.conNo = m_conNo;
    if (m_session.find(0, m_conNo)) {
        m_ui->Text4->setText(displayText(m_session.get(1)) + QLatin1Char(' ') + displayText(m_session.get(2)));
        m_ui->Text5->setText(displayText(m_session.get(3)));
        m_ui->Text6->setText(displayText(m_session.get(4)));
        m_ui->Text7->setText(displayText(m_session.get(5)));
        m_ui->Text8->setText(displayText(m_session.get(6)));
        showCylinderType(m_ui->Option1, m_ui->Option2, m_session.get(9));
    }

    m_session.openTable(QStringLiteral("rate"));
    m_session.moveFirst();
    m_cylQty = wholeNumberIn(m_ui->Combo1->currentText());
    h.cylQty = m_cylQty;
    m_ui->Text12->setText(displayText(m_session.get(m_ui->Option2->isChecked() ? 1 : 0)));

    // The amounts at today's rate; the price stored with the delivery is not shown.
    const InvoiceAmounts amounts = invoiceAmounts(m_ui->Text12->text(), m_cylQty);
    m_ui->Text13->setText(amounts.tax);
    m_ui->Text18->setText(amounts.total);
}

void Deliveryv::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Deliveryv::Command1_Click()
{
    // The invoice is for this form's delivery, consumer and count.
    HandOff &h = handOff();
    h.searchNo = m_delId;
    h.conNo = m_conNo;
    h.cylQty = m_cylQty;
    host().showReport(ReportId::DataReport1);
}

void Deliveryv::Command2_Click()
{
    unload();
}

void Deliveryv::Command4_Click()
{
    if (m_ui->Text1->text().isEmpty()) {
        ui().message(QStringLiteral("No Consumer"), QStringLiteral("error"));
        unload();
        return;
    }
    handOff().cylQty = m_cylQty;
    {
        // The booking reopened, the cylinders back in stock and the delivery
        // removed: all three are stored, or none.
        Transaction tx(m_session);

        m_session.openTable(QStringLiteral("booking"));
        if (m_session.find(0, m_bookId)) {
            m_session.set(4, QStringLiteral("Not Delivered"));
            m_session.update();
        }

        m_session.openTable(QStringLiteral("stock"));
        const int column = m_ui->Option1->isChecked() ? 0 : 1;
        m_session.set(column, QVariant(qlonglong(numberOf(m_session.get(column))) + m_cylQty));
        m_session.update();

        m_session.openTable(QStringLiteral("delivery"));
        if (m_session.find(0, m_delId))
            m_session.deleteRow();

        tx.commit();
    }
    ui().message(QStringLiteral("Record Deleted"), QStringLiteral("Delete"));
    unload();
}

} // namespace cylidex
