#include "app/frmsplash.h"

#include "shell/appinfo.h"
#include "shell/interaction.h"
#include "app/mdiform1.h"
#include "store/networkfile.h"
#include "store/storeerror.h"
#include "ui_frmsplash.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace cylidex {

frmSplash::frmSplash(Interaction &ui, std::function<MDIForm1 &()> mainWindow, std::function<void(const QString &)> fatal,
                     const QString &dataSource, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_ui(std::make_unique<Ui::frmSplash>()),
      m_interaction(ui),
      m_mainWindow(std::move(mainWindow)),
      m_fatal(std::move(fatal)),
      m_session(dataSource)
{
    m_ui->setupUi(this);
    // Designer stores whole point sizes only; these labels have fractional ones.
    const std::pair<QLabel *, qreal> pointSizes[] = {
        {m_ui->lblProductName, 32.25}, {m_ui->lblPlatform, 15.75}, {m_ui->Label3, 9.75},
        {m_ui->lblLicenseTo, 8.25},    {m_ui->lblCompany, 8.25},   {m_ui->lblCopyright, 8.25},
    };
    for (const auto &[label, points] : pointSizes) {
        QFont font = label->font();
        font.setPointSizeF(points);
        label->setFont(font);
    }
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Light orange, the frame and every label alike.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 224, 192));
    setPalette(pal);
    m_ui->Frame1->setAutoFillBackground(true);
    m_ui->Frame1->setPalette(pal);
    for (QLabel *l : m_ui->Frame1->findChildren<QLabel *>()) {
        l->setAutoFillBackground(true);
        l->setPalette(pal);
    }
    m_ui->imgLogo->setPixmap(QPixmap(QStringLiteral(":/assets/logo.png")));
    m_ui->Frame1->installEventFilter(this);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Form_Load();
    adjustSize();
    setFixedSize(size());
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load()
{
    m_ui->lblVersion->setText(QStringLiteral("Version %1.%2.%3")
                                  .arg(appinfo::versionMajor())
                                  .arg(appinfo::versionMinor())
                                  .arg(appinfo::versionRevision()));
    m_ui->lblProductName->setText(appinfo::title());
    Timer1.start();
}

void frmSplash::Timer1_Timer()
{
    if (m_decided)
        return;
    m_decided = true;
    Timer1.stop();
    try {
        m_session.open();
        // A SQLite file on a network folder is warned of once: several
        // counters there would damage it.
        const QString networkWarning = networkFileWarning(m_session.connection());
        if (!networkWarning.isEmpty())
            m_interaction.messageOver(this, networkWarning, appinfo::title());
        m_session.openTable(QStringLiteral("password"));
        // Read now: a missing table ends the program before any window is made.
        const bool noPassword = m_session.atEnd();
        MDIForm1 &main = m_mainWindow();
        main.setDataMenusEnabled(false);
        if (noPassword) {
            // Over the splash: the main window is not visible yet.
            m_interaction.messageOver(this, QStringLiteral("Password not set"), QStringLiteral("Password"));
            main.showForm(FormId::Password);
        } else {
            main.showForm(FormId::Login);
        }
        // Nothing reads the password table here again.
        m_session.close();
        close();
    } catch (const StoreError &e) {
        m_session.close();
        hide();
        m_fatal(e.text());
    }
}

void frmSplash::Frame1_Click()
{
    close();
}

void frmSplash::keyPressEvent(QKeyEvent *event)
{
    // Any character key closes the splash.
    if (!event->text().isEmpty())
        close();
    else
        QWidget::keyPressEvent(event);
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->Frame1 && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a click on the frame's own surface: the logo and the labels have
        // no click handling (their clicks reach the frame, and are ignored here).
        if (!m_ui->Frame1->childAt(mouse->position().toPoint()))
            Frame1_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::closeEvent(QCloseEvent *event)
{
    Timer1.stop();
    QWidget::closeEvent(event);
}

} // namespace cylidex
