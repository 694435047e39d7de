#pragma once

namespace cylidex {

// Tells the window layer the tab order of every form as its design gives it
// (the file that defines this is made from the forms' .ui files at build time).
void registerDesignedTabOrders();

} // namespace cylidex
