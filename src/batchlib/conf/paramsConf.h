#pragma once

#include "batchlib/xdr/parameterRecord.h"

// What the other readers use of the parameters reader's result.

// The record of the last parameters read (null before the first read): the
// other readers take DEFAULT_HOST_SPEC, SCHED_METRIC_SAMPLE_PERIOD and the
// ESTIMATED_RUNTIME host specification from it. The parameters reader owns
// it; the next read replaces it.
extern struct parameterInfo* paramConf;
// Set by the parameters reader when ESTIMATED_RUNTIME names no host
// specification and there is no DEFAULT_HOST_SPEC to take.
extern int estRuntimeHostRequested;

// The result's SCHED_METRIC_SAMPLE_PERIOD: 60 seconds (the reader's default
// and least) before a read.
int getSchedMetricSamplePeriod(void);
// When a host was requested: the first host of the host table with the
// largest known CPU factor above 0 (its name, or "" when none) becomes the
// ESTIMATED_RUNTIME host specification (HOSTSPEC_ESTIMATED_RUNTIME of the
// record), the request is cleared, 1. Else 0.
// The queues reader asks at its start, when the hosts of this pass are known.
int fillEstRuntimeHostSpec(void);
// The same, under the name the value checks know it by.
int pickEstimatedRuntimeHost(void);
