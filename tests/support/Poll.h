#pragma once

#include <functional>
#include <string>

// Polls a condition until it holds or a generous deadline passes; tests assert
// on outcomes, never on how long something took. The deadline is stretched by
// deadlineScale().
bool eventually(const std::function<bool()>& condition, int seconds = 60);

// How many times a test's deadlines stretch in this build: ThreadSanitizer
// makes every step of the daemon several times slower, and a deadline that is
// generous in the other builds is not there. 1 elsewhere.
int deadlineScale();

// The threads of this process, as the kernel lists them (-1 when unknown).
int threadCount();

// The entries of a folder (a process's threads or descriptors under /proc), or
// -1 when it cannot be read.
int countEntries(const std::string& folder);

// Starts the program (no arguments, this process's environment) the way the
// daemon starts its children, and waits for its end: its wait status, or -1
// when it could not be started.
int startAndReap(const char* path);
