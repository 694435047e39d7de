/*
 * Works out the tax on one unit at 4 percent and the total for all cylinders: 500 and 2 give 20
 * and 1040.
 */
#include "deliveries/invoiceamounts.h"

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

} // namespace cylidex
