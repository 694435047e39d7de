#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace cylidex {

// The tax and total of a delivery, as number text.
struct InvoiceAmounts
{
    QString tax;   // 4 % of one cylinder's unit price
    QString total; // (unit price + tax as shown) for every cylinder
};

// Works out the amounts from the unit price as shown: the tax is unit × 4 ÷ 100
// (multiplied first), and the total takes the tax back from its shown text so
// that it enters exactly as printed. Nothing is rounded to currency units:
// 350 and 2 give 14 and 728; 345 and 3 give 13.8 and 1076.4.
InvoiceAmounts invoiceAmounts(const QString &unitPriceText, qint32 cylinders);

// The amounts of a stored delivery, as number text: its total is the stored
// price. The unit price and tax are the current rate's when that rate gives
// the stored total for the delivery's count; otherwise (the rate changed
// since) they are worked back from the total: unit = price ÷ count ÷ 1.04.
struct DeliveryAmounts
{
    QString unit;
    QString tax;
    QString total;
};
DeliveryAmounts storedDeliveryAmounts(const QVariant &price, qint32 cylinders, const QString &currentRateText);

} // namespace cylidex
