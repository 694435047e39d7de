#pragma once

#include "shell/form.h"
#include "store/connection.h"
#include "store/pendingbookings.h"
#include "store/tablesession.h"

#include <QList>
#include <memory>
#include <optional>

namespace Ui {
class Pending;
}

namespace cylidex {

class KeyFilter;

// The run sheet of the bookings not yet delivered: every booking whose status
// is neither Delivered nor Canceled, by pin code, then booking date, then
// booking number, a range of them at a time, with the count of bookings and
// cylinders beneath. A booking chosen opens the Delivery form through the
// same checks as Bookings > Delivery; Preview prints the run sheet. The form
// itself writes nothing.
class Pending : public Form
{
    Q_OBJECT
public:
    explicit Pending(FormContext &context, QWidget *parent = nullptr);
    ~Pending() override;

    // Bookings listed at a time.
    static constexpr int rangeRows = 100;

    FormId id() const override { return FormId::Pending; }
    bool growsWithWindow() const override { return true; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click(); // Show: the first range for the pin code in the box (every pin when empty)
    void Command2_Click(); // Preview: the run sheet for the pin code shown
    void Command3_Click(); // Previous range
    void Command4_Click(); // Next range
    void Command5_Click(); // Cancel: closes the form
    void List1_DblClick(); // the Delivery form for the chosen booking

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the range that starts after `start` (from the first when empty).
    void showRange(const std::optional<PendingKey> &start);

    std::unique_ptr<Ui::Pending> m_ui;
    KeyFilter *m_filter1 = nullptr;
    Connection m_connection;
    // The session of the checks before the Delivery form opens, as the main window's prompts keep one.
    TableSession m_session;
    QString m_pin; // the pin code shown ("" for every pin)
    // Where each range shown so far started, the one shown last: Previous goes back one.
    QList<std::optional<PendingKey>> m_starts;
    std::optional<PendingKey> m_nextStart; // after the last booking listed, when more may follow
    qint64 m_firstShown = 0;               // the place of the first booking of the range, from 1
};

} // namespace cylidex
