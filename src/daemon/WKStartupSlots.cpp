/*
 * Keeps the steps of each slot in one table, from which the daemon runs them; running a slot
 * leaves its steps in place.
 */
#include "daemon/WKStartupSlots.h"

#include <vector>

namespace {
// Returns the first of SLOT_COUNT lists, so a slot's value is its index.
std::vector<WKStartupSlots::Step>* slots() {
    // Filled before any thread exists and only read afterwards.
    static std::vector<WKStartupSlots::Step> table[WKStartupSlots::SLOT_COUNT];
    return table;
}
}  // namespace

void WKStartupSlots::add(Slot slot, Step step) {
    slots()[slot].push_back(std::move(step));
}

void WKStartupSlots::run(Slot slot) {
    for (const Step& step : slots()[slot]) {
        step();
    }
}

bool WKStartupSlots::isFilled(Slot slot) {
    return !slots()[slot].empty();
}

void WKStartupSlots::clear() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        slots()[i].clear();
    }
}
