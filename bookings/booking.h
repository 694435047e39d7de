#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>
#include <optional>

namespace Ui {
class Booking;
}

namespace cylidex {

// Takes a refill booking for the consumer chosen at Bookings > Book, under the
// one-cylinder and 45-day rules of domestic connections.
class Booking : public Form
{
    Q_OBJECT
public:
    explicit Booking(FormContext &context, QWidget *parent = nullptr);
    ~Booking() override;

    FormId id() const override { return FormId::Booking; }
    // The consumer the form books for; the form keeps it when the prompt is used again.
    std::optional<qint32> recordNumber() const override { return m_conNo; }

    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();

private:
    enum class Outcome { Booked, NoConsumer, Deleted, Changed, TooSoon, NumbersUsedUp };
    void showConsumer();
    void showLastBooking(const QVariant &lastbook);
    Outcome book(const QDate &date, qint32 count);
    static QString numbersUsedUpMessage();

    std::unique_ptr<Ui::Booking> m_ui;
    TableSession m_session;
    std::optional<qint32> m_conNo; // the consumer loaded, when one was found
    std::optional<qint64> m_consumerRow;
    QVariant m_shownType;
    QVariant m_shownLastbook;
    bool m_numbersUsedUp = false; // the last booking's number leaves none to propose
};

} // namespace cylidex
