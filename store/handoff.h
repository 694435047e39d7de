#pragma once

#include <QtGlobal>
#include <optional>

namespace cylidex {

// The five numbers one form leaves for the form it opens. They live for the
// whole run, start at 0 and change only when a writer sets them.
struct HandOff
{
    qint32 searchNo = 0;
    qint32 conNo = 0;
    qint32 bookNo = 0;
    qint32 cylQty = 0;
    qint32 dayGap = 0;
};

HandOff &handOff();

// Beside the five numbers, the hidden identity of the delivery row the next
// invoice prints, left by the form that showed or stored that row. The invoice
// takes it (and clears it), so that it prints that row's own values even when
// another counter gave its number to another delivery meanwhile.
std::optional<qint64> &invoiceDeliveryRow();

} // namespace cylidex
