#pragma once

#include "shell/form.h"
#include "store/connection.h"
#include "store/editlogreads.h"

#include <QList>
#include <memory>
#include <optional>

namespace Ui {
class EditLog;
}

namespace cylidex {

class KeyFilter;

// Who changed what: the edit log's lines of a range of days, of one
// consumer, booking or delivery number or of any, newest first, one row per
// column changed, a range of lines at a time; Preview prints them. The form
// itself writes nothing.
class EditLog : public Form
{
    Q_OBJECT
public:
    explicit EditLog(FormContext &context, QWidget *parent = nullptr);
    ~EditLog() override;

    // Log lines listed at a time.
    static constexpr int rangeLines = 100;

    FormId id() const override { return FormId::EditLog; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click(); // Show: the first range of the pickers' days and the number in the box
    void Command2_Click(); // Preview: the printed log of what is shown
    void Command3_Click(); // Previous range
    void Command4_Click(); // Next range
    void Command5_Click(); // Cancel: closes the form

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The filter the form's controls give; refuses with a message (and gives
    // none) when From is after To or the box holds anything but digits.
    std::optional<EditLogFilter> chosenFilter();
    // Shows the range that starts after `start` (from the newest when empty).
    void showRange(const std::optional<EditLogKey> &start);

    std::unique_ptr<Ui::EditLog> m_ui;
    KeyFilter *m_filter1 = nullptr;
    Connection m_connection;
    EditLogFilter m_filter; // what is shown
    QList<std::optional<EditLogKey>> m_starts;
    std::optional<EditLogKey> m_nextStart;
    qint64 m_firstShown = 0;
    bool m_shown = false;
};

} // namespace cylidex
