#pragma once

// The official name of the local host (VIRTUAL_HOSTNAME when set), kept for later
// calls; null when it cannot be resolved.
const char* vy_getmyhostname2(void);
