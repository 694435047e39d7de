#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>
#include <optional>

namespace Ui {
class Deliveryv;
}

namespace cylidex {

// Shows one stored delivery with its booking, consumer and the amounts at the
// current rate; prints its invoice or deletes it, which returns the cylinders
// to stock and reopens the booking.
class Deliveryv : public Form
{
    Q_OBJECT
public:
    explicit Deliveryv(FormContext &context, QWidget *parent = nullptr);
    ~Deliveryv() override;

    FormId id() const override { return FormId::Deliveryv; }
    void Form_Load() override;
    void Form_Unload() override;

    // The delivery the form was loaded for; the prompt reloads the form when it
    // succeeds for another delivery.
    std::optional<qint32> recordNumber() const override { return m_delId; }
    bool reloadsForNewRecord() const override { return true; }

    void Command1_Click();
    void Command2_Click();
    void Command4_Click();

private:
    enum class Outcome { Deleted, Gone, StockFull };
    Outcome deleteDelivery();

    std::unique_ptr<Ui::Deliveryv> m_ui;
    TableSession m_session;
    // What the form shows, kept from its load step: Print and Delete act on
    // these, whatever the hand-off variables hold by then.
    qint32 m_delId = 0;
    double m_bookId = 0;
    qint32 m_conNo = 0;
    qint32 m_cylQty = 0;
    std::optional<qint64> m_deliveryRow; // the delivery row on show
};

} // namespace cylidex
