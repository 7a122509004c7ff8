#pragma once

#include "batchlib/xdr/parameterInfo.h"

// The read-only queries that report the batch system's configuration.

// The batch parameters: the process-wide record, overwritten by the next
// call (callers copy what they keep), or null with vyqerrno set (the master's
// reply code when it refused). A reply of code 16, an unknown user, still
// carries the parameters. Options bit 1 marks the request non-interactive.
struct parameterInfo* vyq_parameterinfo(char** names, int* numNames, int options);
