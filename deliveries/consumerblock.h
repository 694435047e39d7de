#pragma once

#include "agency/invoiceamounts.h"
#include "shell/formvalues.h"
#include "store/handoff.h"
#include "store/tablesession.h"
#include "store/values.h"

#include <QComboBox>

namespace cylidex {

// The count combo of both delivery forms starts empty, not at its first item:
// the count is the record's own, and until the load step finds one the amounts
// are worked out for none (a total of 0).
inline void startWithoutCount(QComboBox *combo)
{
    combo->setCurrentIndex(-1);
    combo->clearEditText();
}

// Both delivery forms show the same block under the booking: the consumer
// whose number is in Text3, the unit rate of its cylinder type, and the tax
// and total for the count in Combo1. Fills the block from the session's
// consumer and rate tables, hands the consumer number and count on, and
// returns the unit rate as stored.
template <typename DeliveryUi>
QVariant showConsumerAndAmounts(TableSession &session, DeliveryUi &ui, HandOff &h, qint32 &conNo, qint32 &cylQty)
{
    session.openTable(QStringLiteral("consumer"));
    conNo = wholeNumberIn(ui.Text3->text());
    h.conNo = conNo;
    if (session.find(col::consumer::con_no, conNo)) {
        ui.Text4->setText(displayText(session.get(col::consumer::fname)) + QLatin1Char(' ')
                          + displayText(session.get(col::consumer::lname)));
        ui.Text5->setText(displayText(session.get(col::consumer::aline1)));
        ui.Text6->setText(displayText(session.get(col::consumer::aline2)));
        ui.Text7->setText(displayText(session.get(col::consumer::pin)));
        ui.Text8->setText(displayText(session.get(col::consumer::phone)));
        showCylinderType(ui.Option1, ui.Option2, session.get(col::consumer::ctype));
    }

    session.openTable(QStringLiteral("rate"));
    session.moveFirst();
    cylQty = wholeNumberIn(ui.Combo1->currentText());
    h.cylQty = cylQty;
    const QVariant rate = session.get(ui.Option2->isChecked() ? col::rate::commercial : col::rate::domestic);
    ui.Text12->setText(displayText(rate));

    const InvoiceAmounts amounts = invoiceAmounts(ui.Text12->text(), cylQty);
    ui.Text13->setText(amounts.tax);
    ui.Text18->setText(amounts.total);
    return rate;
}

} // namespace cylidex
