#pragma once

// The cluster's name, asked of the load daemon once per process; null when it
// cannot be had (and asked again at the next call).
const char* vy_getclustername(void);
// Forgets the name learnt (tests that change the daemon).
void resetClusterName_(void);
