#pragma once

#include "store/connection.h"

namespace cylidex {

// Fills an empty database with a small, believable agency: consumers of both
// cylinder types, bookings in every state, deliveries, stock and rates.
// Refuses (StoreError) when the consumer table already holds rows.
void writeDemoData(Connection &connection);

// True when the consumer table holds at least one row.
bool hasConsumers(Connection &connection);

} // namespace cylidex
