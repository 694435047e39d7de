#include "stock/singlerowform.h"

#include "consumers/keyfilter.h"
#include "shell/conflict.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "stock/countinput.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "store/values.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cylidex {

namespace {
// Both tables hold one count or rate per cylinder type, in the same places.
constexpr int domestic = col::stock::domestic;
constexpr int commercial = col::stock::commercial;
} // namespace

SingleRowForm::SingleRowForm(FormContext &context, Texts texts, QWidget *parent)
    : Form(context, parent), m_texts(std::move(texts)), m_session(context.dataSource)
{
}

void SingleRowForm::connectControls(QLineEdit *text1, QLineEdit *text2, QPushButton *command1, QPushButton *command2,
                                    std::initializer_list<QLabel *> captions)
{
    m_text1 = text1;
    m_text2 = text2;
    for (QLabel *label : captions) {
        QFont f = label->font();
        f.setPointSizeF(m_texts.labelPointSize);
        label->setFont(f);
    }
    m_filter1 = new KeyFilter(text1, m_texts.filter, ui());
    m_filter2 = new KeyFilter(text2, m_texts.filter, ui());
    connect(command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

void SingleRowForm::Form_Load()
{
    m_session.open();
    m_session.openTable(m_texts.table);
    showStored();
}

// Shows the first row as stored (or nothing for an empty table) and remembers it.
void SingleRowForm::showStored()
{
    m_session.moveFirst();
    m_shownRow = !m_session.atEnd();
    m_shownValues = {QVariant(), QVariant()};
    if (m_shownRow) {
        m_shownValues = {m_session.get(domestic), m_session.get(commercial)};
        // Whole, whatever the boxes' limits: a stock of 1001 (a deleted delivery
        // may bring it past three digits) or a rate of 1103.25.
        showWhole(m_text1, displayText(m_shownValues[domestic]));
        showWhole(m_text2, displayText(m_shownValues[commercial]));
    }
}

// Whether the clerk changed a box from the stored value it shows; over an
// empty table both boxes are new values.
bool SingleRowForm::edited(int column) const
{
    const QLineEdit *box = column == domestic ? m_text1 : m_text2;
    return !m_shownRow || box->text() != displayText(m_shownValues[column]);
}

void SingleRowForm::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void SingleRowForm::Command1_Click()
{
    // The first box must be filled, and a box the clerk changed must hold a
    // value the table may take: a pasted or blank value is refused here rather
    // than by the table's number columns. A box left as it was shown keeps the
    // stored value, which is not written again from its text.
    const bool edited1 = edited(domestic);
    const bool edited2 = edited(commercial);
    if (m_text1->text().isEmpty() || (edited1 && !m_texts.accepts(m_text1->text()))
        || (edited2 && !m_texts.accepts(m_text2->text()))) {
        ui().message(m_texts.emptyMessage, QStringLiteral("Error"));
        return;
    }
    bool changed = false;
    {
        // Both numbers are written over the row as stored now: when another
        // counter or a delivery changed it since the form showed it, nothing is
        // written and the form shows what is stored.
        EditLogAction action(m_session, m_texts.action, m_texts.stockReason);
        Transaction tx(m_session);
        m_session.moveFirst();
        const bool hasRow = !m_session.atEnd();
        changed = hasRow != m_shownRow
                  || (hasRow
                      && (m_session.get(domestic) != m_shownValues[domestic]
                          || m_session.get(commercial) != m_shownValues[commercial]));
        if (!changed) {
            if (!hasRow)
                m_session.addNew();
            if (edited1)
                m_session.set(domestic, m_text1->text());
            if (edited2)
                m_session.set(commercial, m_text2->text());
            m_session.update();
            tx.commit();
            m_shownRow = true;
            m_shownValues = {m_session.get(domestic), m_session.get(commercial)};
        }
    }
    if (changed) {
        showStored();
        showChangedMeanwhile(ui());
        return;
    }
    ui().message(m_texts.doneMessage, m_texts.doneTitle);
}

void SingleRowForm::Command2_Click()
{
    unload();
}

void SingleRowForm::Text1_KeyUp(int keyCode, int shift)
{
    m_filter1->keyUp(keyCode, shift);
}

void SingleRowForm::Text2_KeyUp(int keyCode, int shift)
{
    m_filter2->keyUp(keyCode, shift);
}

} // namespace cylidex
