#include "stock/vrate.h"

#include "consumers/keyfilter.h"
#include "shell/interaction.h"
#include "stock/countinput.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_vrate.h"

namespace cylidex {

Vrate::Vrate(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Vrate>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    for (QWidget *label : {static_cast<QWidget *>(m_ui->Label1), static_cast<QWidget *>(m_ui->Label2)}) {
        QFont f = label->font();
        f.setPointSizeF(12);
        label->setFont(f);
    }
    m_filter1 = new KeyFilter(m_ui->Text1, KeyFilterKind::Digits, ui());
    m_filter2 = new KeyFilter(m_ui->Text2, KeyFilterKind::Digits, ui());
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

Vrate::~Vrate() = default;

void Vrate::Form_Load()
{
    m_session.open();
    m_session.openTable(QStringLiteral("rate"));
    if (!m_session.atEnd()) {
        m_session.moveFirst();
        m_ui->Text1->setText(displayText(m_session.get(0)));
        m_ui->Text2->setText(displayText(m_session.get(1)));
    }
}

void Vrate::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Vrate::Command1_Click()
{
    // Both rates must be whole numbers: a pasted or blank rate is refused here
    // rather than by the rate table's number columns.
    if (!isWholeCount(m_ui->Text1->text()) || !isWholeCount(m_ui->Text2->text())) {
        ui().message(QStringLiteral("Enter Rate"), QStringLiteral("Error"));
        return;
    }
    // The one rate row: made on the first update, rewritten afterwards.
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
    ui().message(QStringLiteral("Rate updated Succesfully"), QStringLiteral("Rate"));
}

void Vrate::Command2_Click()
{
    unload();
}

void Vrate::Text1_KeyUp(int keyCode, int shift)
{
    m_filter1->keyUp(keyCode, shift);
}

void Vrate::Text2_KeyUp(int keyCode, int shift)
{
    m_filter2->keyUp(keyCode, shift);
}

} // namespace cylidex
