#pragma once

#include <ctime>

// The library defines the process's time() (the C library's name, C linkage).
// Mode 1 takes the seconds from an installed source; any other mode from the
// system clock. The daemon never switches; tests drive timers with it.
typedef time_t (*vyTimeSource_)(time_t* out);

void setTimeMode(int mode);
int getTimeMode(void);
void setTimeSource(vyTimeSource_ source);
time_t timeFromSource_(time_t* out);
time_t systemTime_(time_t* out);
