#include "deliveries/deliveryv.h"

#include "deliveries/consumerblock.h"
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

    // The amounts at today's rate; the price stored with the delivery is not shown.
    showConsumerAndAmounts(m_session, *m_ui, h, m_conNo, m_cylQty);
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
