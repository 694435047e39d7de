#include "reports/report.h"

#include "ui_report.h"

namespace cylidex {

Report::Report(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::Report>())
{
    m_ui->setupUi(this);
    // In the designer file the form goes by another name, so that its button can be called Report.
    setObjectName(QStringLiteral("Report"));
    setFixedSize(sizeHint());
    // Ui::Report::Report would name the class itself; the button is the generated base's member.
    connect(m_ui->Ui_Report::Report, &QPushButton::clicked, this, &Report::Report_Click);
}

Report::~Report() = default;

void Report::Report_Click()
{
    if (m_ui->Option1->isChecked())
        host().showReport(ReportId::Conreport);
    else if (m_ui->Option2->isChecked())
        host().showReport(ReportId::Bookreport);
    else if (m_ui->Option3->isChecked())
        host().showReport(ReportId::Delreport);
}

} // namespace cylidex
