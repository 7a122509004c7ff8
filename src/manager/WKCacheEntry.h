#pragma once

#include "storage/WKCachedInstance.h"

// One entry read back from a cache file: an instance added (the whole record)
// or removed (only the id is set).
struct WKCacheEntry {
    enum Kind : int { kAdd = 0, kRemove = 1 };

    int kind = kAdd;
    WKCachedInstance instance;
};
