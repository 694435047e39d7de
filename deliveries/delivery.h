#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>
#include <optional>

namespace Ui {
class Delivery;
}

namespace cylidex {

// Turns one open booking into a delivery: shows the booking, its consumer and
// the amounts at the current rate, and on Deliver lowers the stock, stores the
// delivery, marks the booking delivered and opens the invoice.
class Delivery : public Form
{
    Q_OBJECT
public:
    explicit Delivery(FormContext &context, QWidget *parent = nullptr);
    ~Delivery() override;

    FormId id() const override { return FormId::Delivery; }
    void Form_Load() override;
    void Form_Unload() override;

    // The booking the form was loaded for; the prompt reloads the form when it
    // succeeds for another booking. Once delivered, the form stands for no
    // booking: the prompt succeeds for that booking again only after its
    // delivery was deleted meanwhile, and the form is then loaded afresh.
    std::optional<qint32> recordNumber() const override
    {
        return m_deliveryRow ? std::nullopt : std::optional<qint32>(m_bookNo);
    }
    bool reloadsForNewRecord() const override { return true; }

    void Command1_Click();
    void Command2_Click();

private:
    enum class Refusal { None, Delivered, Canceled, DomesticStock, CommercialStock, PriceNotSet, Changed, BadCount, NumbersUsedUp };

    Refusal deliver();
    static QString numbersUsedUpMessage();
    void showAmounts();

    std::unique_ptr<Ui::Delivery> m_ui;
    TableSession m_session;
    // What the form shows, kept from its load step: Deliver and the invoice act
    // on these, whatever the hand-off variables hold by then.
    qint32 m_bookNo = 0;
    qint32 m_conNo = 0;
    qint32 m_cylQty = 0;
    qlonglong m_invoiceNo = 0;
    std::optional<qint64> m_bookingRow;
    QVariant m_shownCount; // the booking's count as loaded
    QVariant m_shownRate;  // the unit rate the amounts were worked out from
    bool m_commercialAmounts = false; // whether that rate is the commercial one
    std::optional<qint64> m_deliveryRow; // the delivery row Deliver stored
};

} // namespace cylidex
