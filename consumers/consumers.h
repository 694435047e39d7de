#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>
#include <optional>

namespace Ui {
class Consumers;
}

namespace cylidex {

class KeyFilter;

// Registers a new consumer: proposes the next number and appends one row to
// the consumer table, with no booking yet ("No") and the status "Active".
class Consumers : public Form
{
    Q_OBJECT
public:
    explicit Consumers(FormContext &context, QWidget *parent = nullptr);
    ~Consumers() override;

    FormId id() const override { return FormId::Consumers; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click(); // Add
    void Command2_Click(); // Cancel

    // The key-up handlers of the filtered boxes: names take letters, pin and phone digits.
    void Text2_KeyUp(int keyCode, int shift);
    void Text3_KeyUp(int keyCode, int shift);
    void Text6_KeyUp(int keyCode, int shift);
    void Text7_KeyUp(int keyCode, int shift);

    // The message shown when the last consumer already holds the largest number.
    static QString numbersUsedUpMessage();

private:
    void clear();

    std::unique_ptr<Ui::Consumers> m_ui;
    TableSession m_session;
    // The number proposed at load: the number saved, whatever the box can show.
    std::optional<qint32> m_nextNo;
    KeyFilter *m_filter2 = nullptr;
    KeyFilter *m_filter3 = nullptr;
    KeyFilter *m_filter6 = nullptr;
    KeyFilter *m_filter7 = nullptr;
};

} // namespace cylidex
