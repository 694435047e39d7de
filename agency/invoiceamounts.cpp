/*
 * Works out unit price, tax and total as number text, forwards from a rate or backwards from a
 * stored price.
 */
#include "agency/invoiceamounts.h"

#include "store/values.h"

namespace cylidex {

InvoiceAmounts invoiceAmounts(const QString &unitPriceText, qint32 cylinders)
{
    const double unit = leadingNumber(unitPriceText);
    InvoiceAmounts out;
    out.tax = numberText(unit * 4 / 100);
    out.total = numberText((unit + leadingNumber(out.tax)) * cylinders);
    return out;
}

DeliveryAmounts storedDeliveryAmounts(const QVariant &price, qint32 cylinders, const QString &currentRateText)
{
    DeliveryAmounts out;
    const double total = numberOf(price);
    out.total = displayText(price);
    const InvoiceAmounts current = invoiceAmounts(currentRateText, cylinders);
    // A count below 1 must not match here, since a zero total would equal a zero price.
    if (cylinders > 0 && leadingNumber(current.total) == total) {
        out.unit = numberText(leadingNumber(currentRateText));
        out.tax = current.tax;
        return out;
    }
    // A price of 728 for 2 gives 350, then a tax of 14.
    const double unit = cylinders > 0 ? total / cylinders / 1.04 : 0;
    out.unit = numberText(unit);
    out.tax = numberText(unit * 4 / 100);
    return out;
}

} // namespace cylidex
