#include "stock/stockreceived.h"

#include "agency/stockrules.h"
#include "consumers/keyfilter.h"
#include "shell/characterlimit.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "ui_stockreceived.h"


namespace cylidex {

StockReceived::StockReceived(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::StockReceived>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1});
    m_filter1 = new KeyFilter(m_ui->Text1, KeyFilterKind::Digits, ui());
    m_filter2 = new KeyFilter(m_ui->Text2, KeyFilterKind::Digits, ui());
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

StockReceived::~StockReceived() = default;

void StockReceived::Form_Load()
{
    const QDate today = QDate::currentDate();
    m_ui->DTPicker1->setMaximumDate(today);
    m_ui->DTPicker1->setDate(today);
    m_session.open();
    m_session.openTable(QStringLiteral("stock"));
    m_ui->DTPicker1->setFocus();
}

void StockReceived::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

// Adds the counts to the stock row as it is stored now, under the write lock:
// a delivery at another counter meanwhile is neither lost nor counted twice.
// A table without a row gets one with the counts received.
StockReceived::Outcome StockReceived::receive(qint64 domestic, qint64 commercial)
{
    EditLogAction action(m_session, QStringLiteral("Stock Received"), why::received);
    action.setReceipt(m_ui->Text3->text(), m_ui->DTPicker1->date());
    Transaction tx(m_session);
    m_session.moveFirst();
    const bool hasRow = !m_session.atEnd();
    const qint64 received[] = {domestic, commercial};
    qint64 after[2] = {0, 0};
    for (int column : {int(col::stock::domestic), int(col::stock::commercial)}) {
        const std::optional<qint64> sum = stockAfterReceipt(hasRow ? m_session.get(column) : QVariant(), received[column]);
        if (!sum)
            return Outcome::TooMany;
        after[column] = *sum;
    }
    if (!hasRow) {
        m_session.addNew();
        m_session.set(col::stock::domestic, QVariant(qlonglong(after[col::stock::domestic])));
        m_session.set(col::stock::commercial, QVariant(qlonglong(after[col::stock::commercial])));
    } else {
        // Only a count that came in is written: the other stays as stored.
        for (int column : {int(col::stock::domestic), int(col::stock::commercial)})
            if (received[column] > 0)
                m_session.set(column, QVariant(qlonglong(after[column])));
    }
    m_session.update();
    tx.commit();
    return Outcome::Received;
}

void StockReceived::Command1_Click()
{
    const QString error = QStringLiteral("Error");
    const std::optional<qint64> domestic = receivedCount(m_ui->Text1->text());
    const std::optional<qint64> commercial = receivedCount(m_ui->Text2->text());
    // The filter judges keys; a pasted count is judged here, before anything is written.
    if (!domestic || !commercial) {
        ui().message(keyFilterMessage(KeyFilterKind::Digits), error);
        (domestic ? m_ui->Text2 : m_ui->Text1)->setFocus();
        return;
    }
    if (*domestic <= 0 && *commercial <= 0) {
        ui().message(QStringLiteral("Enter the cylinders received"), error);
        m_ui->Text1->setFocus();
        return;
    }
    // The form may have stayed open past midnight: the limit of the picker is
    // the day it opened.
    if (m_ui->DTPicker1->date() > QDate::currentDate()) {
        ui().message(QStringLiteral("The date must not be after today"), error);
        m_ui->DTPicker1->setFocus();
        return;
    }
    if (characterCount(m_ui->Text3->text()) > referenceLength) {
        ui().message(QStringLiteral("The reference takes at most %1 characters").arg(referenceLength), error);
        m_ui->Text3->setFocus();
        return;
    }
    if (receive(*domestic, *commercial) == Outcome::TooMany) {
        ui().message(QStringLiteral("The stock count cannot hold the cylinders received"), QStringLiteral("Stock"));
        return;
    }
    ui().message(QStringLiteral("Stock received"), QStringLiteral("Stock"));
    m_ui->Text1->clear();
    m_ui->Text2->clear();
    m_ui->Text3->clear();
    m_ui->Text1->setFocus();
}

void StockReceived::Command2_Click()
{
    unload();
}

} // namespace cylidex
