#pragma once

#include "shell/form.h"
#include "shell/formvalues.h"
#include "store/tablesession.h"

#include <memory>
#include <optional>

namespace Ui {
class ConsumerV;
}

namespace cylidex {

class KeyFilter;

// Shows the consumer the search prompt found, rewrites the consumer's details
// and marks the consumer deleted. It works only on the row it loaded, whatever
// later prompts leave in searchNo.
class ConsumerV : public Form
{
    Q_OBJECT
public:
    explicit ConsumerV(FormContext &context, QWidget *parent = nullptr);
    ~ConsumerV() override;

    FormId id() const override { return FormId::ConsumerV; }
    void Form_Load() override;
    void Form_Unload() override;
    std::optional<qint32> recordNumber() const override { return m_conNo; }
    // A prompt for another consumer only raises the open form; it keeps its consumer.
    bool reloadsForNewRecord() const override { return false; }

    void Command1_Click(); // Update
    void Command2_Click(); // Cancel
    void Command3_Click(); // Delete

    // The key-up handlers of the filtered boxes: names take letters, pin and phone digits.
    void Text2_KeyUp(int keyCode, int shift);
    void Text3_KeyUp(int keyCode, int shift);
    void Text6_KeyUp(int keyCode, int shift);
    void Text7_KeyUp(int keyCode, int shift);

private:
    enum class Check { Ok, Gone, Deleted, Changed };
    void showCurrentRow();
    Check recheck(bool forUpdate);
    bool refused(Check check);

    std::unique_ptr<Ui::ConsumerV> m_ui;
    TableSession m_session;
    // The number of the consumer shown, kept from the load step; empty when none was found.
    std::optional<qint32> m_conNo;
    std::optional<qint64> m_rowId; // the row on show
    QVector<QVariant> m_shownValues; // its values as shown
    StoredDate m_doc; // the Date of Connection as loaded
    KeyFilter *m_filter2 = nullptr;
    KeyFilter *m_filter3 = nullptr;
    KeyFilter *m_filter6 = nullptr;
    KeyFilter *m_filter7 = nullptr;
};

} // namespace cylidex
