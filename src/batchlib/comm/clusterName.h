#pragma once

// The cluster's name, asked of the load daemon once per process; null when it
// cannot be had. Until the load daemon's calls are part of the library there
// is no daemon to ask, and the answer is always null.
const char* vy_getclustername(void);
