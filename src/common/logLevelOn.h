#pragma once

#include "common/WKLogger.h"

// Whether a line of this level would pass the level mask: for a caller whose
// arguments cost something to build (a name copied under a lock, a text made
// up), so that a line below the mask costs only this test.
inline bool logLevelOn(int level) {
    return level <= WKLogger::getLogger()->getLevel();
}
