#include "consumers/consumerv.h"

#include "consumers/keyfilter.h"
#include "shell/conflict.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_consumerv.h"

#include <QLocale>

namespace cylidex {

namespace {

// Shows a stored text whole: the box's length limit is for typing, and a longer
// text cut here would be written back cut by Update.
void showText(QLineEdit *box, const QString &text)
{
    if (box->maxLength() < text.size())
        box->setMaxLength(int(text.size()));
    box->setText(text);
}

} // namespace

ConsumerV::ConsumerV(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::ConsumerV>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker2});
    prepareDatePicker(m_ui->DTPicker1); // its own "dd.MM.yyyy" format stays
    m_filter2 = new KeyFilter(m_ui->Text2, KeyFilterKind::Letters, ui());
    m_filter3 = new KeyFilter(m_ui->Text3, KeyFilterKind::Letters, ui());
    m_filter6 = new KeyFilter(m_ui->Text6, KeyFilterKind::Digits, ui());
    m_filter7 = new KeyFilter(m_ui->Text7, KeyFilterKind::Digits, ui());
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
    connect(m_ui->Command3, &QPushButton::clicked, this, [this] { run([this] { Command3_Click(); }); });
}

ConsumerV::~ConsumerV() = default;

void ConsumerV::Form_Load()
{
    m_session.open();
    m_session.openTable(QStringLiteral("consumer"));
    m_session.moveFirst();
    const qint32 wanted = handOff().searchNo;
    if (m_session.find(0, wanted)) {
        m_conNo = wanted;
        showCurrentRow();
    }
    m_ui->Text1->setEnabled(false);
    m_ui->Command2->setFocus();
}

void ConsumerV::showCurrentRow()
{
    m_rowId = m_session.rowIdentity();
    m_shownValues.clear();
    for (int i = 0; i < m_session.table()->columnCount(); ++i)
        m_shownValues << m_session.get(i);
    QLineEdit *const boxes[] = {m_ui->Text1, m_ui->Text2, m_ui->Text3, m_ui->Text4,
                                m_ui->Text5, m_ui->Text6, m_ui->Text7};
    for (int i = 0; i < 7; ++i)
        showText(boxes[i], displayText(m_shownValues[i]));
    m_doc.show(m_ui->DTPicker1, m_shownValues[7]);
    const QVariant lastbook = m_shownValues[8];
    if (equalsText(lastbook, QStringLiteral("No"))) {
        m_ui->Label1->setEnabled(false); // never booked: the picker keeps its initial value
    } else {
        m_ui->Label1->setEnabled(true);
        // A text that holds no date leaves the picker at its initial value.
        const QDate last = parseDateText(displayText(lastbook));
        if (canShow(m_ui->DTPicker2, last))
            m_ui->DTPicker2->setDate(last);
    }
    if (equalsText(m_shownValues[9], QStringLiteral("Commercial")))
        m_ui->Option2->setChecked(true);
    else
        m_ui->Option1->setChecked(true);
}

void ConsumerV::showEvent(QShowEvent *event)
{
    Form::showEvent(event);
    // Putting the form into its child window clears the focus the load step
    // chose; the first showing gives it back.
    if (!m_shown) {
        m_shown = true;
        m_ui->Command2->setFocus();
    }
}

void ConsumerV::Form_Unload()
{
    m_session.close();
}

// Reads the consumer on show afresh, inside the writing transaction, and tells
// whether the write may go ahead: the row must still exist, must not have been
// deleted, and (for an update) the columns the form writes over must still hold
// what the form showed. A booking's last booking date may change freely.
ConsumerV::Check ConsumerV::recheck(bool forUpdate)
{
    if (!m_rowId || !m_session.findRow(*m_rowId))
        return Check::Gone;
    if (equalsText(m_session.get(10), u"Deleted"))
        return Check::Deleted;
    if (forUpdate) {
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9})
            if (m_session.get(i) != m_shownValues.value(i))
                return Check::Changed;
    }
    return Check::Ok;
}

// Shows the refusal for a failed recheck; true when there was one.
bool ConsumerV::refused(Check check)
{
    switch (check) {
    case Check::Ok:
        return false;
    case Check::Gone:
        ui().message(QStringLiteral("No Consumer"), QStringLiteral("Error"));
        return true;
    case Check::Deleted:
        ui().message(QStringLiteral("Consumer already deleted"), QStringLiteral("error"));
        return true;
    case Check::Changed:
        if (m_rowId && m_session.findRow(*m_rowId))
            showCurrentRow();
        showChangedMeanwhile(ui());
        return true;
    }
    return false;
}

void ConsumerV::Command1_Click()
{
    QLineEdit *const boxes[] = {m_ui->Text1, m_ui->Text2, m_ui->Text3, m_ui->Text4,
                                m_ui->Text5, m_ui->Text6, m_ui->Text7};
    for (QLineEdit *box : boxes) {
        if (box->text().isEmpty()) {
            ui().message(QStringLiteral("Enter all Fields"), QStringLiteral("Error"));
            return;
        }
    }
    Check check = Check::Ok;
    {
        Transaction tx(m_session);
        check = recheck(true);
        if (check == Check::Ok) {
            // The number is the one loaded: the box cannot be changed.
            m_session.set(0, qlonglong(*m_conNo));
            for (int i = 1; i < 7; ++i)
                m_session.set(i, boxes[i]->text());
            if (m_doc.writesBack())
                m_session.set(7, m_ui->DTPicker1->date());
            m_session.set(9, m_ui->Option1->isChecked() ? m_ui->Option1->text() : m_ui->Option2->text());
            m_session.update();
            tx.commit();
            // What the form shows is now what is stored.
            for (int i : {1, 2, 3, 4, 5, 6, 7, 9})
                m_shownValues[i] = m_session.get(i);
        }
    }
    if (refused(check))
        return;
    ui().message(QStringLiteral("Record updated Sucessfully"), QStringLiteral("Update"));
}

void ConsumerV::Command2_Click()
{
    unload();
}

void ConsumerV::Command3_Click()
{
    if (m_ui->Text1->text().isEmpty() || !m_conNo) {
        ui().message(QStringLiteral("No Consumer"), QStringLiteral("Error"));
        return;
    }
    Check check = Check::Ok;
    {
        Transaction tx(m_session);
        check = recheck(false);
        if (check == Check::Ok) {
            m_session.set(10, QStringLiteral("Deleted"));
            m_session.update();
            tx.commit();
        }
    }
    if (refused(check))
        return;
    ui().message(QStringLiteral("Consumer deleted"), QStringLiteral("Delete"));
    unload();
}

void ConsumerV::Text2_KeyUp(int keyCode, int shift)
{
    m_filter2->keyUp(keyCode, shift);
}

void ConsumerV::Text3_KeyUp(int keyCode, int shift)
{
    m_filter3->keyUp(keyCode, shift);
}

void ConsumerV::Text6_KeyUp(int keyCode, int shift)
{
    m_filter6->keyUp(keyCode, shift);
}

void ConsumerV::Text7_KeyUp(int keyCode, int shift)
{
    m_filter7->keyUp(keyCode, shift);
}

} // namespace cylidex
