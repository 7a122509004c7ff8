#pragma once

#include <functional>

// Polls a condition until it holds or a generous deadline passes; tests assert
// on outcomes, never on how long something took.
bool eventually(const std::function<bool()>& condition, int seconds = 60);

// The threads of this process, as the kernel lists them (-1 when unknown).
int threadCount();
