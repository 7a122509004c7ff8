#include "batchlib/events/archiveAcct.h"

#include <rpc/xdr.h>
#include <stdio.h>
#include <stdlib.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"

namespace {

struct exitReason {
    const char* name;
    const char* text;
};

// By reason code; a null name is a code without a text of its own.
const exitReason kReasons[] = {
    {nullptr, nullptr},
    {"TERM_PREEMPT", "job killed after preemption"},
    {"TERM_WINDOW", "job killed after queue run window is closed"},
    {"TERM_LOAD", "job killed after load exceeds threshold"},
    {nullptr, nullptr},
    {"TERM_RUNLIMIT", "job killed after reaching VYR run time limit"},
    {"TERM_DEADLINE", "job killed after deadline expires"},
    {"TERM_PROCESSLIMIT", "job killed after reaching VYR process limit"},
    {"TERM_FORCE_OWNER", "job killed by owner without time for cleanup"},
    {"TERM_FORCE_ADMIN", "job killed by root or VYR administrator without time for cleanup"},
    {"TERM_REQUEUE_OWNER", "job killed and requeued by owner"},
    {"TERM_REQUEUE_ADMIN", "job killed and requeued by root or VYR administrator"},
    {"TERM_CPULIMIT", "job killed after reaching VYR CPU usage limit"},
    {"TERM_CHKPNT", "job killed after checkpointing"},
    {"TERM_OWNER", "job killed by owner"},
    {"TERM_ADMIN", "job killed by root or an administrator"},
    {"TERM_MEMLIMIT", "job killed after reaching VYR memory usage limit"},
    {"TERM_EXTERNAL_SIGNAL", "job killed by a signal external to VYR"},
    {"TERM_RMS", "job terminated abnormally in RMS"},
    {"TERM_ZOMBIE", "job killed when VYR is not available"},
    {"TERM_SWAP", "job killed after reaching VYR swap usage limit"},
    {"TERM_THREADLIMIT", "job killed after reaching VYR thread limit"},
    {"TERM_SLURM", "job terminated abnormally in SLURM"},
    {nullptr, nullptr},
    {"TERM_CTRL_PID", "job terminated after control PID died"},
    {"TERM_CWD_NOTEXIST",
     "Current working directory is not accessible or does not exist on the execution host"},
    {"TERM_REMOVE_HUNG_JOB", "hung job removed from the VYR system"},
    {"TERM_ORPHAN_SYSTEM", "orphaned job terminated automatically by VYR"},
    {"TERM_PRE_EXEC_FAIL", "Job has reached its pre-execution retry limit"},
    {"TERM_DATA", "job killed by VYR due to failed data staging"},
    {"TERM_PYD_RECALL", "job killed by VYR due to Polydom job recall"},
    {"TERM_RC_RECLAIM", "job killed and requeued by VYR due to execution host reclaim"},
};
const unsigned kReasonCount = sizeof kReasons / sizeof kReasons[0];
const exitReason kUnknown = {"TERM_UNKNOWN", "job exited, reason unknown"};

}  // namespace

const char* getExitReasonText(int code) {
    static char text[512];
    unsigned reason = static_cast<unsigned>(code);
    const exitReason& chosen =
        reason < kReasonCount && kReasons[reason].name != nullptr ? kReasons[reason] : kUnknown;
    snprintf(text, sizeof text, "%s: %s", chosen.name, chosen.text);
    return text;
}

int vyq_archiveAcct(void) {
    if ((logclass & (LC_EXEC | LC_TRACE)) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "vyq_archiveAcct");
    }
    VYRHeader hdr{};
    vyrAuth auth{};
    if (authTicketTokens_(&auth, nullptr, nullptr, nullptr) == -1) {
        return -1;
    }
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth) + vyrHeaderSize_() + 100);
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        vyqerrno = 55;
        free(auth.data);
        return -1;
    }
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    defaultVYRHeader_(&hdr);
    hdr.opcode = 50;
    bool encoded = xdr_encodeMsg(&xdrs, nullptr, &hdr, nullptr, 0, &auth) != 0;
    free(auth.data);
    if (!encoded) {
        vyqerrno = 61;
        xdr_destroy(&xdrs);
        free(buffer);
        return -1;
    }
    char* body = nullptr;
    int length = callmaster(nullptr, buffer, static_cast<int>(xdr_getpos(&xdrs)), &body, &hdr,
                            nullptr, 0, nullptr);
    xdr_destroy(&xdrs);
    free(buffer);
    if (length == -1) {
        return -1;
    }
    if (length > 0) {
        free(body);
    }
    vyqerrno = static_cast<int16_t>(hdr.opcode);
    return vyqerrno != 0 ? -1 : 0;
}
