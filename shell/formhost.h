#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QWidget;

namespace cylidex {

class Interaction;

// The working forms that open inside the main window.
enum class FormId { Login, Password, Consumers, ConsumerV, Stock, Booking, Vbook, Delivery, Deliveryv, Report, Vrate, FindConsumer, DayBook, Pending, StockReceived, EditLog };

// The reports, each shown in a preview window of its own.
enum class ReportId { Conreport, Bookreport, Delreport, DataReport1 };

// What a form may ask of the main window. Forms never call each other: they show
// one another by name through the host and share only the tables and the
// hand-off variables.
class FormHost
{
public:
    virtual ~FormHost() = default;

    // Shows a form inside the main window: a form already open is only brought to
    // the front, and its load step does not run again.
    virtual void showForm(FormId id) = 0;
    // Shows the form for record `number`: a form already open for another record
    // that reloads for a new one is closed and loaded afresh; otherwise as showForm.
    virtual void showFormFor(FormId id, qint32 number) = 0;
    // Closes a form if it is open (its unload step runs).
    virtual void unloadForm(FormId id) = 0;
    virtual bool isFormOpen(FormId id) const = 0;
    // Shows a report in its own non-modal preview window, filled afresh.
    virtual void showReport(ReportId id) = 0;
    // Keeps a report window that a form opened itself, so that it closes with
    // the others on logout and exit.
    virtual void keepReport(QWidget *window) { (void)window; }
    // Shows the run sheet of the open bookings (of one pin code, or every pin
    // when `pin` is empty) in its own non-modal preview window.
    virtual void showRunSheet(const QString &pin) = 0;
    // Enables or disables the top-level menus Add, Bookings and View, in that order.
    virtual void setDataMenusEnabled(bool enabled) = 0;
    // Closes the main window: every child form unloads first, then the program ends.
    virtual void closeMainWindow() = 0;
};

// What every form is handed when it is made.
struct FormContext
{
    Interaction &ui;
    FormHost &host;
    // Shows the data source's error text and ends the program with a non-zero status.
    std::function<void(const QString &driverText)> fatal;
    QString dataSource = QStringLiteral("gas");
};

} // namespace cylidex
