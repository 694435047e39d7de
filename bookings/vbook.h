#pragma once

#include "shell/form.h"
#include "shell/formvalues.h"
#include "store/tablesession.h"

#include <memory>
#include <optional>

namespace Ui {
class Vbook;
}

namespace cylidex {

// Shows one booking with its consumer; updates its date and cylinders or cancels it.
class Vbook : public Form
{
    Q_OBJECT
public:
    explicit Vbook(FormContext &context, QWidget *parent = nullptr);
    ~Vbook() override;

    FormId id() const override { return FormId::Vbook; }
    // The booking on show. The prompt reopens the form when another booking is chosen,
    // so that its buttons never act on a booking other than the one on screen.
    std::optional<qint32> recordNumber() const override { return m_bookNo; }
    bool reloadsForNewRecord() const override { return true; }

    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

private:
    void showBooking();
    void showStatus(const QVariant &stat);
    void reload();
    void refuseForStatus(bool delivered);
    bool findConsumer();
    void showConsumer();
    bool consumerTypeUnchanged();

    std::unique_ptr<Ui::Vbook> m_ui;
    TableSession m_session;
    std::optional<qint32> m_bookNo; // the booking loaded, when it was found
    qint32 m_conNo = 0;             // the consumer number of that booking
    std::optional<qint64> m_bookingRow;
    std::optional<qint64> m_consumerRow;
    std::optional<bool> m_shownCommercial; // the type shown, when a consumer was found
    QVector<QVariant> m_shown; // book_id, dob and noc as shown
    QVariant m_shownStat;      // the status as shown
    StoredDate m_dob;          // the booking date as loaded
};

} // namespace cylidex
