#include "stock/stock.h"

#include "consumers/keyfilter.h"
#include "shell/interaction.h"
#include "stock/countinput.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_stock.h"

namespace cylidex {

Stock::Stock(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Stock>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    for (QWidget *label : {static_cast<QWidget *>(m_ui->Label2), static_cast<QWidget *>(m_ui->Label3)}) {
        QFont f = label->font();
        f.setPointSizeF(13.5);
        label->setFont(f);
    }
    m_filter1 = new KeyFilter(m_ui->Text1, KeyFilterKind::Digits, ui());
    m_filter2 = new KeyFilter(m_ui->Text2, KeyFilterKind::Digits, ui());
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

Stock::~Stock() = default;

void Stock::Form_Load()
{
    m_session.open();
    m_session.openTable(QStringLiteral("stock"));
    if (!m_session.atEnd()) {
        m_session.moveFirst();
        m_ui->Text1->setText(displayText(m_session.get(0)));
        m_ui->Text2->setText(displayText(m_session.get(1)));
    }
}

void Stock::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Stock::Command1_Click()
{
    // Both counts must be whole numbers: a pasted or blank count is refused
    // here rather than by the stock table's number columns.
    if (!isWholeCount(m_ui->Text1->text()) || !isWholeCount(m_ui->Text2->text())) {
        ui().message(QStringLiteral("Enter stock"), QStringLiteral("Error"));
        return;
    }
    // The one stock row: made on the first update, rewritten afterwards.
    // Adding a row takes two statements on some data sources; one transaction
    // keeps a failure between them from leaving a row behind.
    Transaction tx(m_session);
    if (m_session.atEnd())
        m_session.addNew();
    else
        m_session.moveFirst();
    m_session.set(0, m_ui->Text1->text());
    m_session.set(1, m_ui->Text2->text());
    m_session.update();
    tx.commit();
    ui().message(QStringLiteral("Stock updated Succesfully"), QStringLiteral("Stock"));
}

void Stock::Command2_Click()
{
    unload();
}

void Stock::Text1_KeyUp(int keyCode, int shift)
{
    m_filter1->keyUp(keyCode, shift);
}

void Stock::Text2_KeyUp(int keyCode, int shift)
{
    m_filter2->keyUp(keyCode, shift);
}

} // namespace cylidex
