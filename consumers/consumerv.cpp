#include "consumers/consumerv.h"

#include "consumers/keyfilter.h"
#include "shell/conflict.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "store/values.h"
#include "ui_consumerv.h"

#include <QLocale>
#include <array>

namespace cylidex {

namespace {

namespace c = col::consumer;

// The boxes Text1 to Text7 and the columns they show.
struct BoxColumn
{
    QLineEdit *box;
    int column;
};
std::array<BoxColumn, 7> boxColumns(const Ui::ConsumerV &ui)
{
    return {{{ui.Text1, c::con_no},
             {ui.Text2, c::fname},
             {ui.Text3, c::lname},
             {ui.Text4, c::aline1},
             {ui.Text5, c::aline2},
             {ui.Text6, c::pin},
             {ui.Text7, c::phone}}};
}

// The columns Update writes over: the number (written back as loaded), the
// boxes, the date of connection and the type.
constexpr int updatedColumns[] = {c::con_no, c::fname, c::lname, c::aline1, c::aline2,
                                  c::pin,    c::phone, c::doc,   c::ctype};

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
    if (m_session.find(c::con_no, wanted)) {
        m_conNo = wanted;
        showCurrentRow();
    }
    m_ui->Text1->setEnabled(false);
}

void ConsumerV::showCurrentRow()
{
    m_rowId = m_session.rowIdentity();
    m_shownValues.clear();
    for (int i = 0; i < m_session.table()->columnCount(); ++i)
        m_shownValues << m_session.get(i);
    for (const BoxColumn &field : boxColumns(*m_ui))
        showWhole(field.box, displayText(m_shownValues[field.column]));
    m_doc.show(m_ui->DTPicker1, m_shownValues[c::doc]);
    const QVariant lastbook = m_shownValues[c::lastbook];
    if (equalsText(lastbook, QStringLiteral("No"))) {
        m_ui->Label1->setEnabled(false); // never booked: the picker keeps its initial value
    } else {
        m_ui->Label1->setEnabled(true);
        // A text that holds no date leaves the picker at its initial value.
        const QDate last = parseDateText(displayText(lastbook));
        if (canShow(m_ui->DTPicker2, last))
            m_ui->DTPicker2->setDate(last);
    }
    if (isCommercial(m_shownValues[c::ctype]))
        m_ui->Option2->setChecked(true);
    else
        m_ui->Option1->setChecked(true);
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
    if (equalsText(m_session.get(c::cstat), u"Deleted"))
        return Check::Deleted;
    if (forUpdate) {
        // The type is written from the option shown, so only a change of
        // what it means blocks the update, not one of its spelling.
        for (int column : updatedColumns)
            if (column == c::ctype ? isCommercial(m_session.get(column)) != isCommercial(m_shownValues.value(column))
                                   : m_session.get(column) != m_shownValues.value(column))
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
    const std::array<BoxColumn, 7> fields = boxColumns(*m_ui);
    for (const BoxColumn &field : fields) {
        if (field.box->text().isEmpty()) {
            ui().message(QStringLiteral("Enter all Fields"), QStringLiteral("Error"));
            return;
        }
    }
    Check check = Check::Ok;
    {
        EditLogAction action(m_session, QStringLiteral("Consumer Update"));
        Transaction tx(m_session);
        check = recheck(true);
        if (check == Check::Ok) {
            // The number stays as stored: the box cannot be changed. So do an
            // untouched date and a type whose option the clerk left as it
            // was, in whatever spelling the row holds it ("commercial", none).
            for (const BoxColumn &field : fields)
                if (field.column != c::con_no)
                    m_session.set(field.column, field.box->text());
            if (m_doc.writesBack())
                m_session.set(c::doc, m_ui->DTPicker1->date());
            if (m_ui->Option2->isChecked() != isCommercial(m_session.get(c::ctype)))
                m_session.set(c::ctype, m_ui->Option1->isChecked() ? m_ui->Option1->text() : m_ui->Option2->text());
            m_session.update();
            tx.commit();
            // What the form shows is now what is stored.
            for (int column : updatedColumns)
                if (column != c::con_no)
                    m_shownValues[column] = m_session.get(column);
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
        EditLogAction action(m_session, QStringLiteral("Consumer Delete"));
        Transaction tx(m_session);
        check = recheck(false);
        if (check == Check::Ok) {
            m_session.set(c::cstat, QStringLiteral("Deleted"));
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
