#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>

namespace Ui {
class Password;
}

namespace cylidex {

// Sets the program's single password the first time and changes it afterwards.
class Password : public Form
{
    Q_OBJECT
public:
    explicit Password(FormContext &context, QWidget *parent = nullptr);
    ~Password() override;

    FormId id() const override { return FormId::Password; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();

private:
    std::unique_ptr<Ui::Password> m_ui;
    TableSession m_session;
    bool m_setMode = false;
};

} // namespace cylidex
