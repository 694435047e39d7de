#include "stock/singlerowform.h"

#include "consumers/keyfilter.h"
#include "shell/interaction.h"
#include "stock/countinput.h"
#include "store/values.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cylidex {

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
    m_filter1 = new KeyFilter(text1, KeyFilterKind::Digits, ui());
    m_filter2 = new KeyFilter(text2, KeyFilterKind::Digits, ui());
    connect(command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

void SingleRowForm::Form_Load()
{
    m_session.open();
    m_session.openTable(m_texts.table);
    if (!m_session.atEnd()) {
        m_session.moveFirst();
        m_text1->setText(displayText(m_session.get(0)));
        m_text2->setText(displayText(m_session.get(1)));
    }
}

void SingleRowForm::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void SingleRowForm::Command1_Click()
{
    // Both numbers must be whole numbers: a pasted or blank value is refused
    // here rather than by the table's number columns.
    if (!isWholeCount(m_text1->text()) || !isWholeCount(m_text2->text())) {
        ui().message(m_texts.emptyMessage, QStringLiteral("Error"));
        return;
    }
    if (m_session.atEnd())
        m_session.addNew();
    else
        m_session.moveFirst();
    m_session.set(0, m_text1->text());
    m_session.set(1, m_text2->text());
    m_session.update();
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
