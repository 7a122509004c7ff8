#pragma once

#include <functional>
#include <string>

// What the batch side does once a job's New is taken in (it drops the mark of
// a submission in flight). The batch side sets it when its agent is made; the
// instance side only calls it, so it need not know the batch side.
std::function<void(const std::string&)>& jobNewTakenHook();
