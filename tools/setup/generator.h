#pragma once

#include "store/connection.h"

#include <QTextStream>

namespace cylidex {

// Writes n consumers with about three bookings each (most delivered), a stock
// row and a rate row, in transactions of `consumersPerChunk` consumers each.
// Numbers continue after the rows the tables already hold. For benchmarks at
// scale.
// With `progress`, the progress line of a copy goes there after each chunk.
void generateData(Connection &connection, int consumers, QTextStream &log, int consumersPerChunk = 100000, QTextStream *progress = nullptr,
                  bool progressIsTerminal = false);

} // namespace cylidex
