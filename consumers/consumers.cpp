/*
 * Runs the form that registers a consumer, on one table session opened at load and kept until
 * unload. Loading reads the last consumer row to propose a number, which is only a display value.
 * Add checks the boxes, takes a fresh number inside a transaction, writes the row, then clears and
 * closes the form. Add works on the table that loading left open, so loading must come first.
 */
#include "consumers/consumers.h"

#include "consumers/keyfilter.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/readahead.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_consumers.h"

#include <QLocale>
#include <limits>

namespace cylidex {

Consumers::Consumers(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Consumers>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1});
    m_filter2 = new KeyFilter(m_ui->Text2, KeyFilterKind::Letters, ui());
    m_filter3 = new KeyFilter(m_ui->Text3, KeyFilterKind::Letters, ui());
    m_filter6 = new KeyFilter(m_ui->Text6, KeyFilterKind::Digits, ui());
    m_filter7 = new KeyFilter(m_ui->Text7, KeyFilterKind::Digits, ui());
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

// Defined here because destroying the unique_ptr needs the complete Ui::Consumers, which the
// header only declares.
Consumers::~Consumers() = default;

QString Consumers::numbersUsedUpMessage()
{
    return QStringLiteral("No consumer number is left: consumer numbers end at %1").arg(std::numeric_limits<qint32>::max());
}

void Consumers::Form_Load()
{
    m_session.open();
    m_session.openTable(QStringLiteral("consumer"));
    // The next number follows the last row in reading order, not the largest
    // number; the last row is read once, whatever other counters do meanwhile.
    m_session.moveLast();
    // An empty table proposes 1. After 2147483647 no 32-bit number follows, so the optional stays
    // empty.
    m_nextNo = m_session.atEnd() ? std::optional<qint32>(1) : numberAfter(m_session.get(col::consumer::con_no));
    if (!m_nextNo) {
        // A number past the 32-bit range could never be stored or found again: propose none.
        m_ui->Text1->clear();
        ui().message(numbersUsedUpMessage(), QStringLiteral("Error"));
    } else {
        showWhole(m_ui->Text1, QString::number(*m_nextNo));
    }
    // Disabled in both cases: Add never reads this box, so a typed number would have no effect.
    m_ui->Text1->setEnabled(false);
    m_ui->DTPicker1->setDate(QDate::currentDate());
}

void Consumers::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Consumers::Command1_Click()
{
    const QString errorTitle = QStringLiteral("Error");
    // Text5, the second address line, is left out of the check and may be stored empty.
    if (m_ui->Text2->text().isEmpty() || m_ui->Text3->text().isEmpty() || m_ui->Text4->text().isEmpty()
        || m_ui->Text6->text().isEmpty() || m_ui->Text7->text().isEmpty()) {
        ui().message(QStringLiteral("Enter all fields"), errorTitle);
        return;
    }
    // The number is taken again under the write lock: another counter may have
    // stored a consumer since this form proposed its number.
    EditLogAction action(m_session, QStringLiteral("Add consumer"));
    Transaction tx(m_session);
    // Built after the transaction begins, so that the number is read under the lock.
    const ReadAhead ahead(m_session, {Lookup::nextNumber(tables::consumer)});
    // Held in 64 bits so that 2147483648, one past the limit, can still be compared instead of
    // wrapping.
    const qlonglong number = m_session.nextNumber();
    if (number > std::numeric_limits<qint32>::max()) {
        // Ends the transaction before the message, so the lock is not held while the clerk reads
        // it.
        tx.rollback();
        ui().message(numbersUsedUpMessage(), errorTitle);
        return;
    }
    m_session.addNew();
    m_session.set(col::consumer::con_no, number);
    m_session.set(col::consumer::fname, m_ui->Text2->text());
    m_session.set(col::consumer::lname, m_ui->Text3->text());
    m_session.set(col::consumer::aline1, m_ui->Text4->text());
    m_session.set(col::consumer::aline2, m_ui->Text5->text());
    m_session.set(col::consumer::pin, m_ui->Text6->text());
    m_session.set(col::consumer::phone, m_ui->Text7->text());
    m_session.set(col::consumer::doc, m_ui->DTPicker1->date());
    m_session.set(col::consumer::lastbook, QStringLiteral("No"));
    // The caption of the chosen option is the stored value, so rewording a caption changes the
    // data that later type checks read.
    m_session.set(col::consumer::ctype, m_ui->Option1->isChecked() ? m_ui->Option1->text() : m_ui->Option2->text());
    m_session.set(col::consumer::cstat, QStringLiteral("Active"));
    m_session.update();
    tx.commit();
    // This empties the number box too. If 42 was proposed but 43 stored, 43 is put back for the
    // message; if they match, the box stays empty.
    clear();
    if (!m_nextNo || number != *m_nextNo) {
        // The box shows the number the consumer was stored with.
        showWhole(m_ui->Text1, QString::number(number));
    }
    ui().message(QStringLiteral("Consumer entered"), QStringLiteral("Saved"));
    unload();
}

void Consumers::Command2_Click()
{
    unload();
}

// Empties the text boxes only; the date and the type option keep their values.
void Consumers::clear()
{
    for (QLineEdit *box : {m_ui->Text1, m_ui->Text2, m_ui->Text3, m_ui->Text4, m_ui->Text5, m_ui->Text6, m_ui->Text7})
        box->setText(QString());
}

void Consumers::Text2_KeyUp(int keyCode, int shift)
{
    m_filter2->keyUp(keyCode, shift);
}

void Consumers::Text3_KeyUp(int keyCode, int shift)
{
    m_filter3->keyUp(keyCode, shift);
}

void Consumers::Text6_KeyUp(int keyCode, int shift)
{
    m_filter6->keyUp(keyCode, shift);
}

void Consumers::Text7_KeyUp(int keyCode, int shift)
{
    m_filter7->keyUp(keyCode, shift);
}

} // namespace cylidex
