// The messages shown while a call waits for the master daemon.
#include "batchlib/calls/masterMessages.h"

#include <cstdio>

#include "batchlib/calls/batchInit.h"

namespace {

// Each master message: its built-in text unless the key is set, silent when
// the key is set empty.
void masterMessage(int row, const char* builtIn, const char* format) {
    const char* configured = vyqParams[row].paramValue;
    if (configured != nullptr) {
        if (*configured != '\0') {
            fprintf(stderr, "%s\n", configured);
        }
        return;
    }
    fprintf(stderr, format, builtIn);
}

}  // namespace

void vqmDownMsg_(void) {
    masterMessage(VYQ_VQM_DOWN_MSG, "VYR is down. Please wait ...", "%s\n");
}

void vqmBusyMsg_(void) {
    masterMessage(VYQ_VQM_BUSY_MSG, "VYR is processing your request. Please wait ...", "%s\n");
}

void vqmConnectFailMsg_(void) {
    masterMessage(VYQ_VQM_CONNECT_FAIL_MSG, "Cannot connect to VYR. Please wait ...", "%s\n");
}

void vqmQueryLimitMsg_(void) {
    // No line end: the retry's dots follow on the same line.
    masterMessage(VYQ_VQM_QUERY_RETRY_MSG, "Batch system concurrent query limit exceeded ... ",
                  "%s");
}
