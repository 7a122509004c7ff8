#pragma once

#include <stdint.h>

// The files that carry a job's energy, hardware counters and CPU accounting
// from one sample to the next on its execution host, and the host's power
// meter. The energy and counter files live in /tmp/.energy, a directory
// every sampler shares: it is kept sticky and refused when it is not a real
// directory, and its files are opened without following links, so a planted
// link never turns a root sampler's write elsewhere.

#define VY_ENERGY_DIR "/tmp/.energy"

// Bytes read from the meter's attribute (the buffer terminated), or 0.
int readAemFile_(const char* name, char* buffer, int size);
// The attribute of the index (0 to 13) as a number; 0 when it cannot be had.
float readAemValue_(int index);
uint64_t readAemEnergy_(void);

int updateCurrentPowerUsageFile(int64_t jobId, long key, const char* host, uint64_t raw,
                                double energy);
// 0 (outputs unchanged for an empty file); -1 no file or null arguments; -2
// when it holds no number.
int readPowerUsageFromFile(int64_t jobId, long key, const char* host, double* energy,
                           uint64_t* raw);
int removeCurrentPowerUsageFile(int64_t jobId, long key, const char* host);

// Five lines, one a counter; a null array writes zeros in its column.
int updateHardwareCounterFile(int64_t jobId, long key, const char* host, const double* values,
                              const uint64_t* raw);
int readHardwareCounterFromFile(int64_t jobId, long key, const char* host, double* values,
                                uint64_t* raw);
int removeHardwareCounterFile(int64_t jobId, long key, const char* host);

// base: "job.<job id text>.<int key>.<long key>".
int writeResourceUsageFile(const char* host, const char* base, uint64_t first, uint64_t second);
// 0; -1 no file; -2 when it does not hold two numbers.
int readResourceUsageFromFile(const char* host, const char* jobIdText, int key, long key2,
                              uint64_t* first, uint64_t* second);
int removeResourceUsageFile(const char* host, const char* jobIdText, int key, long key2);
