#pragma once

// The lines the function profile writes, caught for a test: hand
// captureProfile to funcProfile_init as the log function.
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

inline std::vector<std::string>& profileLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline int captureProfile(int, const char* format, ...) {
    char text[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    profileLines().emplace_back(text);
    return 0;
}

// How many caught lines hold the text.
inline int profileLinesWith(const std::string& part) {
    int n = 0;
    for (const std::string& line : profileLines()) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}
