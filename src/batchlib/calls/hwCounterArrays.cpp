/*
 * Handles five-entry hardware counter arrays and reduces a job's host records to energy and rate
 * figures. The clear and copy functions go through two shared templates, so a single index-to-kind
 * rule serves both element types. The accumulate function turns pairs of unsigned readings into
 * running totals held as doubles. The job summary starts from the job's own usage record, folds in
 * the named values of the host records, averages the counters when several hosts took part, and
 * derives the ratios last.
 */
#include "batchlib/calls/hwCounterArrays.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>

#include <string>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"

namespace {

bool zidLog() {
    return logclassArray[LC2_ZID] != 0;
}

// kinds is a bit mask: both bits together select all five entries, and neither bit selects none.
bool selected(int index, int kinds) {
    const bool core = index == 0 || index == 1 || index == 4;
    return core ? (kinds & VY_HWC_CORE) != 0 : (kinds & VY_HWC_UNCORE) != 0;
}

template <typename T>
int clearOf(T* array, int kinds) {
    if (array == nullptr) {
        return -1;
    }
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        // Entries of a kind not asked for keep their values, so one kind can be reset without
        // losing the other.
        if (selected(i, kinds)) {
            array[i] = 0;
        }
    }
    return 0;
}

template <typename T>
int copyOf(T* dst, const T* src, int kinds) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        if (selected(i, kinds)) {
            dst[i] = src[i];
        }
    }
    return 0;
}

}  // namespace

int clearHardwareCounters(uint64_t* counters, int kinds) {
    return clearOf(counters, kinds);
}

int clearHardwareCounterValues(double* values, int kinds) {
    return clearOf(values, kinds);
}

int copyHardwareCounters(uint64_t* dst, const uint64_t* src, int kinds) {
    return copyOf(dst, src, kinds);
}

int copyHardwareCounterValues(double* dst, const double* src, int kinds) {
    return copyOf(dst, src, kinds);
}

int compareHardwareCounters(const double* first, const double* second) {
    if (first == nullptr || second == nullptr) {
        return -1;
    }
    int result = 0;
    int previous = 0;
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG3,
                      "%s: compared hardware counter (%d): first value (%lf) second value(%lf)",
                      __func__, i, first[i], second[i]);
        }
        // Differences below 1e-7 count as equal. With first {2, 1, ...} and second {1, 2, ...},
        // entry 0 gives 1 and entry 1 gives -1, so the test below returns -2.
        int one = fabs(first[i] - second[i]) < 1e-7 ? 0 : (first[i] > second[i] ? 1 : -1);
        if (i > 0 && one != 0 && previous != 0 && one != previous) {
            return -2;
        }
        previous = one;
        result = one;
    }
    return result;
}

int getLargerHardwareCounters(double* dst, const double* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG3, "%s: hardware counter(%d): first value(%lf) second value(%lf)",
                      __func__, i, dst[i], src[i]);
        }
        // dst is both input and result: it ends as the entry-by-entry maximum, so repeated calls
        // with different src arrays keep a running peak.
        if (src[i] > dst[i]) {
            dst[i] = src[i];
        }
    }
    return 0;
}

int calculateAccumulateHardwareCounters(double* accumulated, const uint64_t* current,
                                        const uint64_t* last) {
    if (accumulated == nullptr || current == nullptr || last == nullptr) {
        return -1;
    }
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        // The readings are unsigned, so subtracting a larger last reading would wrap round to a
        // huge number and spoil the total.
        if (current[i] < last[i]) {
            if (zidLog()) {
                vy_syslog(LOG_DEBUG,
                          "%s: index(%d), currHwCounter(%llu) is smaller than "
                          "lastHwCounters(%llu), hwCounter(%f)",
                          __func__, i, static_cast<unsigned long long>(current[i]),
                          static_cast<unsigned long long>(last[i]), accumulated[i]);
            }
            continue;
        }
        // Subtracting as integers before converting keeps small steps exact even when the readings
        // are too large for a double to hold exactly. A total of 10 with readings 150 and 100
        // becomes 60.
        accumulated[i] += static_cast<double>(current[i] - last[i]);
    }
    return 0;
}

void logHwCounterValues_(const char* label, const double* values) {
    if (values == nullptr) {
        return;
    }
    vy_syslog(LOG_DEBUG3, "%s: %lf %lf %lf %lf %lf", label, values[0], values[1], values[2],
              values[3], values[4]);
}

namespace {

// The counter names a host record pairs with values, in counter order after
// the energy.
const char* const kCounterNames[VY_HWC_COUNT] = {
    "HOST_UNHALTED_CORE_CYCLES", "HOST_INSTRUCTIONS_RETIRED", "HOST_UNC_LLC_MISS_READ",
    "HOST_UNC_QMC_WRITES_FULL_ANY", "HOST_GFLOPS"};

// The position found here also indexes sums, own and counts in the job summary, so the name table
// must stay in counter order. The match is case-sensitive.
int counterIndex(const char* name) {
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        if (strcmp(name, kCounterNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// Yields 0 for a run time below 1, which also avoids dividing by zero. A sum of 6e12 over 100
// seconds gives 60.
double rate(double sum, int runTime) {
    return sum > 0 && runTime >= 1 ? sum / runTime / 1e9 : 0;
}

}  // namespace

int calculateZIDJobRusage(const char* execHost, int numHosts, int numRecords,
                          const struct hostRusageRecord* records, const struct jRusage* usage,
                          int runTime, double* energy, double* cpi, double* instRate,
                          double* missRate, double* flopRate) {
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Entering..", __func__);
    }
    if (execHost == nullptr || usage == nullptr || energy == nullptr || cpi == nullptr ||
        instRate == nullptr || missRate == nullptr || flopRate == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s", __func__, "invalid parameter");
        return -1;
    }
    // The execution host is named without its cluster.
    std::string exec = execHost;
    // Without an '@', find returns npos and substr keeps the whole name.
    exec = exec.substr(0, exec.find('@'));
    double total = 0;
    bool ownEnergy = false;
    double sums[VY_HWC_COUNT] = {};
    bool own[VY_HWC_COUNT] = {};
    int counts[VY_HWC_COUNT] = {};
    if (numHosts >= 1) {
        ownEnergy = usage->energy > 0;
        total = ownEnergy ? usage->energy : 0;
        // The usage record carries the first four counters.
        for (int i = 0; i < 4; ++i) {
            own[i] = usage->hwCounters[i] > 0;
            sums[i] = own[i] ? usage->hwCounters[i] : 0;
        }
    }
    for (int r = 0; records != nullptr && r < numRecords; ++r) {
        const hostRusageRecord& record = records[r];
        // Host names compare without regard to case. A record without a name never counts as the
        // execution host, so its values are added.
        const bool onExec =
            record.hostName != nullptr && strcasecmp(record.hostName, exec.c_str()) == 0;
        for (int e = 0; record.list.params != nullptr && e < record.list.numParams; ++e) {
            const paramEntry& entry = record.list.params[e];
            if (entry.key == nullptr || entry.value == nullptr) {
                continue;
            }
            if (strcmp(entry.key, "HOST_ENERGY_CONSUMPTION") == 0) {
                // The usage record already covers the execution host's energy, so adding that
                // host's record would count it twice. With 500 in usage, 480 recorded for the
                // execution host and 300 for another, the total is 800.
                if (!(ownEnergy && onExec)) {
                    total += strToPosFloat_(entry.value);
                }
                continue;
            }
            int i = counterIndex(entry.key);
            if (i < 0) {
                continue;
            }
            // Counting comes before the skip, so a value taken from usage still stands for one
            // host in the average. With 100 in usage for entry 2, a skipped 90 and another host's
            // 300, the sum is 400, the count 2 and the average 200.
            ++counts[i];
            if ((i == 2 || i == 3) && own[i] && onExec) {
                continue;
            }
            sums[i] += strToPosDouble_(entry.value);
        }
    }
    if (zidLog()) {
        logHwCounterValues_("sum_counters", sums);
    }
    *energy = total;
    // Only the counters are averaged; the energy was stored above and stays a sum over hosts. A
    // counter that no record named keeps its sum, which avoids dividing by zero.
    if (numHosts >= 2) {
        for (int i = 0; i < VY_HWC_COUNT; ++i) {
            if (counts[i] >= 1) {
                sums[i] /= counts[i];
            }
        }
    }
    if (zidLog()) {
        logHwCounterValues_("avg_counters", sums);
    }
    *cpi = sums[0] > 0 && sums[1] > 0 ? sums[0] / sums[1] : 0;
    *instRate = rate(sums[1], runTime);
    *missRate = rate(sums[2], runTime);
    *flopRate = rate(sums[4], runTime);
    return 0;
}
