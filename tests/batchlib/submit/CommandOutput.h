#pragma once

#include <cstdio>
#include <string>

// Everything a shell command prints on its standard output, as a test asks
// the system's own tools (md5sum, du) for the answer to compare with.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return out;
}
