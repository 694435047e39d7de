/*
 * Hands out references to function-local statics, so all callers share one instance.
 */
#include "store/handoff.h"

namespace cylidex {

HandOff &handOff()
{
    static HandOff variables;
    return variables;
}

std::optional<qint64> &invoiceDeliveryRow()
{
    static std::optional<qint64> row;
    return row;
}

} // namespace cylidex
