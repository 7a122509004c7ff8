#pragma once

#include <stdint.h>

#include "batchlib/calls/hwCounters.h"
#include "batchlib/comm/commonRecords.h"

// The five-entry counter arrays of energy-aware scheduling (raw readings
// unsigned, accumulated values doubles) and the summary of a job's energy
// and counter rates. Kind bits: VY_HWC_CORE entries 0, 1 and 4,
// VY_HWC_UNCORE entries 2 and 3.

int clearHardwareCounters(uint64_t* counters, int kinds);
int clearHardwareCounterValues(double* values, int kinds);
int copyHardwareCounters(uint64_t* dst, const uint64_t* src, int kinds);
int copyHardwareCounterValues(double* dst, const double* src, int kinds);
// 1, -1 or 0 (within 1e-7) by the last entry; -2 at once when neighbouring
// entries differ in opposite directions; -1 for a null array.
int compareHardwareCounters(const double* first, const double* second);
int getLargerHardwareCounters(double* dst, const double* src);
// Adds current - last to each accumulated value; a current reading below
// the last one leaves its value.
int calculateAccumulateHardwareCounters(double* accumulated, const uint64_t* current,
                                        const uint64_t* last);
void logHwCounterValues_(const char* label, const double* values);

// A host's measurements: counter names paired with their value texts.
struct hostRusageRecord {
    char* hostName;
    struct paramList list;
};
// The job's energy, cycles per instruction and the instruction, cache-miss
// and floating-point rates in billions a second: 0, or -1 for a null host
// name, usage or output.
int calculateZIDJobRusage(const char* execHost, int numHosts, int numRecords,
                          const struct hostRusageRecord* records, const struct jRusage* usage,
                          int runTime, double* energy, double* cpi, double* instRate,
                          double* missRate, double* flopRate);
