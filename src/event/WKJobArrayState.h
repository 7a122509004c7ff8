#pragma once

#include <cstdint>
#include <string>

// What the job array generator reads of a job array: the name of the job
// instance that stands for it (an index range's "A%2" names "A"), how many
// elements it has and how many of them run, are done or exited, and the sum
// of their exit codes. The instance side fills it from its record.
struct WKJobArrayState {
    std::string name;
    int total = 0;
    int running = 0;
    int done = 0;
    int exit = 0;
    int statusCode = 0;
    // Where the array's current run began in the daemon's order (the job
    // instance's mark, kept in its file); 0 for its first run, before any
    // was run again.
    int64_t runBegan = 0;
};
