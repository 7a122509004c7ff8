#pragma once

// The role of one work item in one time event that an exception generator
// watches: a calendar time it depends on, or one of its own timers.
enum class WKTimeEventRole : int {
    DependentTime = 0,
    MisscheduleTimer = 1,
    OverrunTimer = 2,
    UnderrunTimer = 3,
};
