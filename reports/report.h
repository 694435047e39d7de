#pragma once

#include "shell/form.h"

#include <memory>

namespace Ui {
class Report;
}

namespace cylidex {

// The report chooser: three options and a View button that shows the chosen
// list report. It holds no connection and keeps no state besides the option.
class Report : public Form
{
    Q_OBJECT
public:
    explicit Report(FormContext &context, QWidget *parent = nullptr);
    ~Report() override;

    FormId id() const override { return FormId::Report; }

    // View: shows the chosen report; with nothing chosen, nothing happens.
    void Report_Click();

private:
    std::unique_ptr<Ui::Report> m_ui;
};

} // namespace cylidex
