#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>

namespace Ui {
class Stock;
}

namespace cylidex {

class KeyFilter;

// Shows and sets the counts of filled domestic and commercial cylinders held in
// the one row of the stock table.
class Stock : public Form
{
    Q_OBJECT
public:
    explicit Stock(FormContext &context, QWidget *parent = nullptr);
    ~Stock() override;

    FormId id() const override { return FormId::Stock; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();
    void Text1_KeyUp(int keyCode, int shift);
    void Text2_KeyUp(int keyCode, int shift);

private:
    std::unique_ptr<Ui::Stock> m_ui;
    TableSession m_session;
    KeyFilter *m_filter1 = nullptr;
    KeyFilter *m_filter2 = nullptr;
};

} // namespace cylidex
