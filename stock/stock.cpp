/*
 * Configures SingleRowForm for the stock table, where a changed box must pass isWholeCount;
 * loading, checking and writing are left to the base class.
 */
#include "stock/stock.h"

#include "stock/countinput.h"
#include "store/ledgerschema.h"
#include "ui_stock.h"

namespace cylidex {

Stock::Stock(FormContext &context, QWidget *parent)
    : SingleRowForm(context,
                    {QStringLiteral("stock"), QStringLiteral("Enter stock"), QStringLiteral("Stock updated Succesfully"),
                     QStringLiteral("Stock"), 13.5, isWholeCount, KeyFilterKind::Digits, QStringLiteral("Stock Update"), why::set},
                    parent),
      m_ui(std::make_unique<Ui::Stock>())
{
    // Must come first: the controls handed to connectControls do not exist before it.
    m_ui->setupUi(this);
    connectControls(m_ui->Text1, m_ui->Text2, m_ui->Command1, m_ui->Command2, {m_ui->Label2, m_ui->Label3});
}

Stock::~Stock() = default;

} // namespace cylidex
