#pragma once

#include <pwd.h>

// The password entry of the operating-system account of a batch user name, or
// null (vyerrno 29 when there is no such account).
struct passwd* getpwvyruser_(const char* name);
