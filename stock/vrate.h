#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>

namespace Ui {
class Vrate;
}

namespace cylidex {

class KeyFilter;

// Shows and sets the unit rate of a domestic and of a commercial cylinder, held
// in the one row of the rate table.
class Vrate : public Form
{
    Q_OBJECT
public:
    explicit Vrate(FormContext &context, QWidget *parent = nullptr);
    ~Vrate() override;

    FormId id() const override { return FormId::Vrate; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();
    void Text1_KeyUp(int keyCode, int shift);
    void Text2_KeyUp(int keyCode, int shift);

private:
    std::unique_ptr<Ui::Vrate> m_ui;
    TableSession m_session;
    KeyFilter *m_filter1 = nullptr;
    KeyFilter *m_filter2 = nullptr;
};

} // namespace cylidex
