#pragma once

#include <cstdint>
#include <string>

// One request waiting for a runner's queue thread. Its output and output
// limit are not kept: nobody reads the answer of a queued request.
struct WKExternalExecutionRequest {
    std::string command;
    // Kept as given; the queue thread runs every request without a limit.
    int32_t timeOut = 0;
    std::string jobName;
    std::string user;
    // 0 submit, 1 kill, 2 suspend, 3 resume.
    int32_t operation = 0;
};
