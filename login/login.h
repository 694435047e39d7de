#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>

namespace Ui {
class Login;
}

namespace cylidex {

// Asks for the password; a match enables the data menus.
class Login : public Form
{
    Q_OBJECT
public:
    explicit Login(FormContext &context, QWidget *parent = nullptr);
    ~Login() override;

    FormId id() const override { return FormId::Login; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();

private:
    std::unique_ptr<Ui::Login> m_ui;
    TableSession m_session;
};

} // namespace cylidex
