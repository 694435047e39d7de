#include "login/login.h"

#include "shell/interaction.h"
#include "login/passwordhash.h"
#include "ui_login.h"

namespace cylidex {

Login::Login(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Login>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    // Designer stores whole point sizes only; the caption is 13.5 pt.
    QFont captionFont = m_ui->Label2->font();
    captionFont.setPointSizeF(13.5);
    m_ui->Label2->setFont(captionFont);
    m_ui->Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

Login::~Login() = default;

void Login::Form_Load()
{
    m_session.open();
    m_session.openTable(QStringLiteral("password"));
}

void Login::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Login::Command1_Click()
{
    const QString entry = m_ui->Text1->text();
    // The password as stored now: it may have been set or changed since the
    // form opened (the Password form, or another counter).
    m_session.moveFirst();
    if (m_session.atEnd()) {
        // No password stored (the first-run form was cancelled): set one first.
        ui().message(QStringLiteral("Password not set"), QStringLiteral("Password"));
        host().showForm(FormId::Password);
        return;
    }
    if (passwordMatches(m_session.get(col::password::pwd), entry)) {
        host().setDataMenusEnabled(true);
        unload();
        return;
    }
    if (!entry.isEmpty()) {
        ui().message(QStringLiteral("Incorrect password"), QStringLiteral("Password"));
        m_ui->Text1->clear();
    } else {
        ui().message(QStringLiteral("Enter Password"), QStringLiteral("Password"));
    }
}

void Login::Command2_Click()
{
    host().closeMainWindow();
}

} // namespace cylidex
