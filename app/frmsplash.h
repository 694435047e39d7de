#pragma once

#include "store/tablesession.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class frmSplash;
}

namespace cylidex {

class Interaction;
class MDIForm1;

// The start-up form: shown first, and one second later it looks at the password
// table, prepares the main window with its data menus disabled, hands over to
// the Password or the Login form and closes. A key press or a click on its frame
// before then closes it, and the program ends.
class frmSplash : public QWidget
{
    Q_OBJECT
public:
    frmSplash(Interaction &ui, std::function<MDIForm1 &()> mainWindow, std::function<void(const QString &)> fatal,
              const QString &dataSource = QStringLiteral("gas"), QWidget *parent = nullptr);
    ~frmSplash() override;

    void Form_Load();
    void Timer1_Timer();
    void Frame1_Click();

    QTimer &timer() { return Timer1; }
    bool decided() const { return m_decided; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::frmSplash> m_ui;
    Interaction &m_interaction;
    std::function<MDIForm1 &()> m_mainWindow;
    std::function<void(const QString &)> m_fatal;
    QTimer Timer1;
    TableSession m_session;
    bool m_decided = false;
};

} // namespace cylidex
