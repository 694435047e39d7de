#pragma once

#include <QtGlobal>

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

} // namespace cylidex
