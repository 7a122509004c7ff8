#pragma once

#include <grp.h>

// What the configuration readers use of the live reconfiguration client: the
// collector of the messages a live change reports back, and the account
// look-up behind a share holder's name.

enum { VY_CONF_MSG_SIZE = 4096 };

// With a buffer (VY_CONF_MSG_SIZE bytes): the message, logged as "caller:
// message" when the level is LOG_INFO or more severe or the LC2_LIVECONF log
// class is on, is stored into the empty buffer or appended after "; " as far
// as the buffer holds (4095 characters); a full buffer stays as it is.
// Nothing, not even the log line, without one.
void appendConfMsg(int level, const char* caller, char* buffer, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The operating-system group the share holder stands for, or null: a name
// ending in "/" is the group without it; any other name only when it is no
// batch user and not "default" or "others". Above timing level 2 each
// look-up's times are logged.
struct group* classifyShareHolder(const char* name);
