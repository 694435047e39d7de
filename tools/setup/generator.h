#pragma once

#include "store/connection.h"

#include <QTextStream>

namespace cylidex {

// Writes n consumers with about three bookings each (most delivered), a stock
// row and a rate row, in large transactions. For benchmarks at scale.
void generateData(Connection &connection, int consumers, QTextStream &log);

} // namespace cylidex
