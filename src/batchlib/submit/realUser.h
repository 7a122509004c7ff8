#pragma once

#include <sys/types.h>

// A child that reads or writes a user's file for a set-user-id command takes
// the real user's identity whole first: supplementary groups, group and user,
// each step checked, and the effective ids checked after. True when the child
// now is the real user; false (the failing step logged under the caller's
// name) when it must not touch the file.
bool becomeRealUser_(const char* caller);

// Forks such a child with a connected pair of descriptors: the child keeps
// ends[1], the parent ends[0]. -1 when the fork fails, both ends closed and
// errno kept for the caller's message.
pid_t forkWithEnds_(int ends[2]);

// Waits for such a child: its exit status, 255 when a signal ended it, -1
// when it cannot be waited for.
int waitChildExit_(pid_t pid);
