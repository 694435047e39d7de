/*
 * Configures SingleRowForm for the rate table, where a changed box must pass isPriceText: 333.5 is
 * taken, 0 and 1.234 are refused.
 */
#include "stock/vrate.h"

#include "stock/countinput.h"
#include "ui_vrate.h"

namespace cylidex {

Vrate::Vrate(FormContext &context, QWidget *parent)
    : SingleRowForm(context,
                    {QStringLiteral("rate"), QStringLiteral("Enter Rate"), QStringLiteral("Rate updated Succesfully"),
                     QStringLiteral("Rate"), 12, isPriceText, KeyFilterKind::Digits, QStringLiteral("Rate Update"), QString()},
                    parent),
      m_ui(std::make_unique<Ui::Vrate>())
{
    m_ui->setupUi(this);
    connectControls(m_ui->Text1, m_ui->Text2, m_ui->Command1, m_ui->Command2, {m_ui->Label1, m_ui->Label2});
}

// Defined here because unique_ptr needs the complete Ui::Vrate to delete it.
Vrate::~Vrate() = default;

} // namespace cylidex
