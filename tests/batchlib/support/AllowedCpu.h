// The lowest CPU this process may run on: a run pinned to others (taskset, a
// container's cpuset) may not have CPU 0. CPU_SETSIZE when none can be told.
#pragma once

#include <sched.h>

inline int firstAllowedCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return CPU_SETSIZE;
    }
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) {
        ++cpu;
    }
    return cpu;
}
