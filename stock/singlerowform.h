#pragma once

#include "consumers/keyfilter.h"
#include "shell/form.h"
#include "store/tablesession.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace cylidex {

// A form that shows and sets the two numbers of a one-row table (the stock
// counts, the rates): the first update into an empty table makes the row,
// every later one rewrites the first row.
class SingleRowForm : public Form
{
    Q_OBJECT
public:
    struct Texts
    {
        QString table;
        QString emptyMessage; // shown (title "Error") for an empty first box or a value the table may not take
        QString doneMessage;
        QString doneTitle;
        qreal labelPointSize;
        bool (*accepts)(const QString &text); // whether a box holds a value the table may take
        KeyFilterKind filter;
        QString action;      // the edit log's name of Update
        QString stockReason; // why the stock register says a count changed (the stock table only)
    };

    SingleRowForm(FormContext &context, Texts texts, QWidget *parent = nullptr);

    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();
    void Text1_KeyUp(int keyCode, int shift);
    void Text2_KeyUp(int keyCode, int shift);

protected:
    // Called by the form once its designer controls exist.
    void connectControls(QLineEdit *text1, QLineEdit *text2, QPushButton *command1, QPushButton *command2,
                         std::initializer_list<QLabel *> captions);

private:
    void showStored();
    bool edited(int column) const;

    Texts m_texts;
    TableSession m_session;
    QLineEdit *m_text1 = nullptr;
    QLineEdit *m_text2 = nullptr;
    KeyFilter *m_filter1 = nullptr;
    KeyFilter *m_filter2 = nullptr;
    bool m_shownRow = false;
    QVector<QVariant> m_shownValues;
};

} // namespace cylidex
