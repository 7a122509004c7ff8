#pragma once

#include "batchlib/comm/nameService.h"

// The official name of the local host, kept once found; a virtual host name
// (set here or in VIRTUAL_HOSTNAME) takes its place unchanged. Null when the
// name cannot be resolved (the next call tries again).
const char* vy_getmyhostname2(void);
// Non-zero when host lists are read host type first; nothing in this
// program selects that mode.
int getHostTypeFirstMode_(void);
// Switches the virtual name on or off and replaces it (null clears it).
void setVirtualHostName_(int on, const char* name);
