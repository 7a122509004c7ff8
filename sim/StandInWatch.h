// A stand-in daemon of a run folder ends with the folder: a test that removes
// its run folder without stopping the daemons leaves nothing running behind.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace standin {

// Calls stop once the file is gone, looking once a second.
inline void stopWhenGone(std::string path, std::function<void()> stop) {
    std::thread([path = std::move(path), stop = std::move(stop)] {
        while (access(path.c_str(), F_OK) == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        stop();
    }).detach();
}

}  // namespace standin
