#include "login/password.h"

#include "shell/interaction.h"
#include "login/passwordhash.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/transaction.h"
#include "ui_password.h"

namespace cylidex {

Password::Password(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Password>()), m_session(context.dataSource)
{
    m_ui->setupUi(this);
    for (QLineEdit *box : {m_ui->Text1, m_ui->Text2, m_ui->Text3})
        box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
}

Password::~Password() = default;

void Password::Form_Load()
{
    m_session.open();
    m_session.openTable(QStringLiteral("password"));
    m_setMode = m_session.atEnd();
    if (m_setMode) {
        m_ui->Text1->setEnabled(false);
        m_ui->Label2->setEnabled(false);
    }
}

void Password::Form_Unload()
{
    m_session.closeTable();
    m_session.close();
}

void Password::Command1_Click()
{
    const QString fresh = m_ui->Text2->text();
    if (fresh != m_ui->Text3->text()) {
        ui().message(QStringLiteral("Confirm and new password should be same"), QStringLiteral("Password"));
        return;
    }
    enum class Outcome { Stored, SetMeanwhile, WrongCurrent } outcome = Outcome::Stored;
    const QString current = m_ui->Text1->text();
    // The current password is tested before the write lock is taken: the test
    // only reads, so a wrong one is answered at once, without waiting for
    // another counter's write and also on a database that cannot be written.
    QVariant tested;
    if (!m_setMode) {
        m_session.moveFirst();
        if (!m_session.atEnd()) {
            tested = m_session.get(col::password::pwd);
            if (!passwordMatches(tested, current))
                outcome = Outcome::WrongCurrent;
        }
    }
    if (outcome == Outcome::Stored) {
        // Made before the write lock is taken: the one-way form takes a while.
        const QString hashed = hashPassword(fresh);
        // Decided on the password table as stored now: another counter may
        // have set the first password since this form opened in set mode, or
        // changed the one tested above.
        EditLogAction action(m_session, m_setMode ? QStringLiteral("Password set") : QStringLiteral("Password change"));
        Transaction tx(m_session);
        m_session.moveFirst();
        if (m_session.atEnd()) {
            m_session.addNew();
            m_session.set(col::password::pwd, hashed);
            m_session.update();
            tx.commit();
        } else if (m_setMode) {
            outcome = Outcome::SetMeanwhile;
        } else if (const QVariant stored = m_session.get(col::password::pwd);
                   stored != tested && !passwordMatches(stored, current)) {
            outcome = Outcome::WrongCurrent;
        } else {
            m_session.set(col::password::pwd, hashed);
            m_session.update();
            tx.commit();
        }
    }
    switch (outcome) {
    case Outcome::Stored:
        break;
    case Outcome::SetMeanwhile:
        // The form turns to changing the password that is now stored.
        m_setMode = false;
        m_ui->Text1->setEnabled(true);
        m_ui->Label2->setEnabled(true);
        ui().message(QStringLiteral("A password was set meanwhile. Enter it as the current password to change it."),
                     QStringLiteral("Password"));
        return;
    case Outcome::WrongCurrent:
        ui().message(QStringLiteral("current password is wrong"), QStringLiteral("Password"));
        return;
    }
    ui().message(QStringLiteral("Password Updated sucessfully"), QStringLiteral("Password"));
    host().showForm(FormId::Login);
    unload();
}

void Password::Command2_Click()
{
    unload();
}

} // namespace cylidex
