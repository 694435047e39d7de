#pragma once

#include "shell/form.h"
#include "store/consumersearch.h"
#include "store/tablesession.h"

#include <QTimer>
#include <memory>

namespace Ui {
class FindConsumer;
}

class QTreeWidgetItem;

namespace cylidex {

class SearchWorker;

// Finds consumers by name, phone, address, pin code or number while the user
// types, and opens the chosen one in Consumer View or the Booking form
// through the same checks as the menu's prompts. It writes nothing.
class FindConsumer : public Form
{
    Q_OBJECT
public:
    explicit FindConsumer(FormContext &context, QWidget *parent = nullptr);
    ~FindConsumer() override;

    FormId id() const override { return FormId::FindConsumer; }
    bool growsWithWindow() const override { return true; }
    void Form_Load() override;
    void Form_Unload() override;

    // How long after the last key the search starts.
    static constexpr int settleMs = 150;

    void Text1_Change();    // restarts the wait for the typing to settle
    void Timer1_Timer();    // asks for the search of the box's text
    void List1_DblClick();  // Consumer View for the chosen consumer
    void Command1_Click();  // View: the same
    void Command2_Click();  // Book: the Booking form for the chosen consumer

    // Every change of the box counts one; a search asked for and the list
    // shown carry the count of the text they were for.
    quint64 typed() const { return m_typed; }
    quint64 requested() const { return m_requested; }
    quint64 listed() const { return m_listed; }
    // Answers that came after newer typing and were not shown.
    int dropped() const { return m_dropped; }
    // Whether the list shows the answer for the box's text as it is now.
    bool settled() const { return m_listed == m_typed && !m_timer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answer(quint64 request, const ConsumerSearchResult &result);
    void showResult(const ConsumerSearchResult &result);
    void openChosen(const QString &menuItem);
    void clearSearch();

    std::unique_ptr<Ui::FindConsumer> m_ui;
    QTimer m_timer;
    std::unique_ptr<SearchWorker> m_worker;
    // The session of the checks before a form opens, as the main window's prompts keep one.
    TableSession m_session;
    quint64 m_typed = 0;
    quint64 m_requested = 0;
    int m_dropped = 0;
    quint64 m_listed = 0;
};

} // namespace cylidex
