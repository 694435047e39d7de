#pragma once

#include "shell/formhost.h"
#include "store/tablesession.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;

namespace cylidex {

class Form;
class Interaction;

// The main window: the menu bar from which every task is reached, and the frame
// in which every working form opens as a child window. It keeps the registry of
// open forms (each form exists once) and the session of the search prompts.
class MDIForm1 : public QMainWindow, public FormHost
{
    Q_OBJECT
public:
    // `exitProgram` ends the program with a status (the tests record it instead).
    MDIForm1(Interaction &ui, std::function<void(int)> exitProgram, QWidget *parent = nullptr);
    ~MDIForm1() override;

    void showForm(FormId id) override;
    void showFormFor(FormId id, qint32 number) override;
    void unloadForm(FormId id) override;
    bool isFormOpen(FormId id) const override;
    void showReport(ReportId id) override;
    void keepReport(QWidget *window) override;
    void showRunSheet(const QString &pin) override;
    void setDataMenusEnabled(bool enabled) override;
    void closeMainWindow() override;

    // Keeps the window's size and place in `settings`: restored now when they
    // hold one, saved when the window closes. Without it the window opens
    // fitting the screen and nothing is saved (the tests).
    void keepPlaceIn(std::unique_ptr<QSettings> settings);
    // Sizes the window for the free area of the screen it is on, as on a
    // first start: 1000 x 760 where that fits, otherwise maximised.
    void fitScreen();

    Form *openForm(FormId id) const;
    QMdiSubWindow *subWindow(FormId id) const;
    QMdiArea *mdiArea() const { return m_area; }
    FormContext &formContext() { return m_context; }
    QList<QWidget *> reportWindows() const;

    // Shows the data source's text and ends the program.
    void fatal(const QString &driverText);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    QAction *item(QMenu *menu, const char *name, const QString &caption);
    void search(const QString &menuItem);
    void keepInside(QMdiSubWindow *sub);
    void savePlace();
    void logout();

    Interaction &m_ui;
    std::function<void(int)> m_exit;
    FormContext m_context;
    QMdiArea *m_area = nullptr;
    QMenu *m_file = nullptr, *m_add = nullptr, *m_bookings = nullptr, *m_view = nullptr;
    QHash<int, QPointer<QMdiSubWindow>> m_forms;
    QList<QPointer<QWidget>> m_reports;
    TableSession m_searchSession;
    std::unique_ptr<QSettings> m_place;
    bool m_maximiseWhenShown = false;
    bool m_ended = false;
};

} // namespace cylidex
