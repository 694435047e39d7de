#pragma once

#include "store/connection.h"

#include <QTextStream>

namespace cylidex {

// Writes n consumers with about three bookings each (most delivered), a stock
// row and a rate row, in transactions of `consumersPerChunk` consumers each.
// Numbers continue after the rows the tables already hold. For benchmarks at
// scale.
void generateData(Connection &connection, int consumers, QTextStream &log, int consumersPerChunk = 100000);

} // namespace cylidex
