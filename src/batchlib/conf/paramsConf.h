#pragma once

// What the other readers use of the parameters reader's result.

typedef struct paramsFileConf {
    char* defaultHostSpec;     // DEFAULT_HOST_SPEC, null when not given
    char* estRuntimeHostSpec;  // the host specification of ESTIMATED_RUNTIME
    int schedMetricSamplePeriod;
} paramsFileConf;

// The parameters reader's result; null before the first read.
extern paramsFileConf* paramConf;
// Set by the parameters reader when ESTIMATED_RUNTIME names no host
// specification and there is no DEFAULT_HOST_SPEC to take.
extern int estRuntimeHostRequested;

// The result's SCHED_METRIC_SAMPLE_PERIOD: 60 seconds (the reader's default
// and least) before a read.
int getSchedMetricSamplePeriod(void);
// When a host was requested: the first host of the host table with the
// largest known CPU factor above 0 (its name, or "" when none) becomes the
// ESTIMATED_RUNTIME host specification, the request is cleared, 1. Else 0.
int pickEstimatedRuntimeHost(void);
