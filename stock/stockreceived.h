#pragma once

#include "shell/form.h"
#include "store/tablesession.h"

#include <memory>

namespace Ui {
class StockReceived;
}

namespace cylidex {

class KeyFilter;

// Takes in the filled cylinders that came from the plant: the counts of a
// delivery note are added to the stock row under the write lock, and the
// stock register records each with the note's reference and day.
class StockReceived : public Form
{
    Q_OBJECT
public:
    explicit StockReceived(FormContext &context, QWidget *parent = nullptr);
    ~StockReceived() override;

    FormId id() const override { return FormId::StockReceived; }
    void Form_Load() override;
    void Form_Unload() override;

    void Command1_Click(); // Receive
    void Command2_Click(); // Cancel

    // The most characters the reference takes.
    static constexpr int referenceLength = 20;

private:
    enum class Outcome { Received, TooMany };
    Outcome receive(qint64 domestic, qint64 commercial);

    std::unique_ptr<Ui::StockReceived> m_ui;
    TableSession m_session;
    KeyFilter *m_filter1 = nullptr;
    KeyFilter *m_filter2 = nullptr;
};

} // namespace cylidex
