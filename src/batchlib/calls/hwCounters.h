#pragma once

#include <cstdint>

// Per-job hardware counters for energy-aware scheduling: cycles (0),
// instructions (1), memory traffic in bytes (2), an unused second uncore
// counter (3) and floating-point operations (4). Type bit 1 asks for the
// per-process counters, bit 2 for the per-socket memory-controller ones.
enum { VY_HWC_CORE = 1, VY_HWC_UNCORE = 2, VY_HWC_COUNT = 5 };

// 0 or a negative value; a null array resets the collection. The first
// successful call binds the per-process counters to its process until the
// reset.
int getCurrentInstHardwareCounters(int pid, uint64_t* counters, int type);
int resetCurrentInstHardwareCounters(int pid, int type);

int writeMsr_(int cpu, unsigned int reg, uint64_t value);
// The register's value; left unchanged when it cannot be read.
void readMsr_(int cpu, unsigned int reg, uint64_t* value);
void* mapPciConfig_(int bus, int device, int function, int* fd);
int initUncoreCounters_(void);
int readUncoreCounters_(uint64_t* counters);
void logHwCounters_(const char* label, const uint64_t* counters);

// The value of a counter that ran only part of the time it was enabled,
// scaled up to the whole time; 0 when it never ran.
uint64_t scaleHwCounter_(uint64_t value, uint64_t enabled, uint64_t running);

// Where the processor description is read ("/proc/cpuinfo" by default).
void setHwCpuinfoPath_(const char* path);
