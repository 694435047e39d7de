#pragma once

#include "agency/daybookfigures.h"
#include "shell/form.h"
#include "store/connection.h"

#include <memory>
#include <optional>

namespace Ui {
class DayBook;
}

namespace cylidex {

// The day's work at a glance: the deliveries of a range of days by cylinder
// type with their amounts, before tax and tax, the bookings taken in it, the
// bookings open now and the stock now; Preview prints the day book with every
// delivery of the range. It writes nothing.
class DayBook : public Form
{
    Q_OBJECT
public:
    explicit DayBook(FormContext &context, QWidget *parent = nullptr);
    ~DayBook() override;

    FormId id() const override { return FormId::DayBook; }
    bool growsWithWindow() const override { return true; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click(); // Show: the figures of the pickers' range
    void Command2_Click(); // Preview: the printable day book of that range
    void Command3_Click(); // Cancel: closes the form

    // The figures on show (none before the first Show).
    const std::optional<DayBookFigures> &shown() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The pickers' range; refuses with a message when From is after To.
    bool rangeChosen(QDate &from, QDate &to);
    void showFigures(const DayBookFigures &f);

    std::unique_ptr<Ui::DayBook> m_ui;
    Connection m_connection;
    std::optional<DayBookFigures> m_shown;
};

} // namespace cylidex
