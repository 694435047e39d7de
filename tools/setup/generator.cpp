#include "tools/setup/generator.h"

#include "store/storeerror.h"

namespace cylidex {

void generateData(Connection &, int, QTextStream &)
{
    throw StoreError(QStringLiteral("Data generation is not available yet"));
}

} // namespace cylidex
