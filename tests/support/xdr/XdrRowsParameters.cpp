// The row of the batch parameters reply: the record travels with the list
// its builder made, so the row's record holds both.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/parameterInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

struct ParametersWithList {
    parameterInfo info;
    paramList list;
};

int codeParameters(XDR* xdrs, void* record, VYRHeader* hdr) {
    auto* both = static_cast<ParametersWithList*>(record);
    return xdr_parameterInfo(xdrs, &both->info, &both->list, hdr);
}

void buildParameters(void* record, int variant) {
    auto* both = static_cast<ParametersWithList*>(record);
    parameterInfo& info = both->info;
    initParameterInfoExt(&info);
    if (variant == 0) {
        info.defaultQueue = dupText("normal");
        info.defaultHostSpec = dupText("hostA");
        info.vqmSleepTime = 10;
        info.jobAcceptInterval = 2;
        info.histHours = 5.5f;
        info.defaultProject = dupText("proj");
        info.maxJobArraySize = 1000;
        info.disableUacctMap = 1;
        info.fyStart = 4;
        info.jobSpoolDir = dupText("/spool");
        info.jobAttaDir = dupText("/atta");
        info.maxJobid = 9999999;
        info.autoadjustAtPercent = 0.25f;
        info.userAdvanceReservation = 1;
        info.enableHistRunTime = 1;
        info.vqmRefreshTimeMin = 7;
        info.exitRateType = dupText("JOBEXIT_NONLSF");
        info.globalExitRate = 3.5f;
        info.jobAcceptIntervalUnit = 2;
        info.maxProtocolInstances = 4;
        info.computeUnitTypes = dupText("enclosure rack");
        info.fairshareAdjustmentFactor = 0.5f;
        info.extendJobExceptionNotify = 3;
        info.jobCwdTtl = 60;
        info.jobInfoMemoryCacheSize = 8589934592LL;
        info.defaultResreqOrder = dupText("r1m:pg");
        info.rcMaxRequests = 50;
        info.maxPendSlots = 77;
    } else {
        info.defaultQueue = dupText("");
        info.vqmSleepTime = INT_MIN;
        info.maxJobid = INT_MAX;
        info.histHours = -1.0f;
        info.jobInfoMemoryCacheSize = LLONG_MIN;
        info.jobCwdTtl = INT_MIN + 1;
    }
    buildParameterList(&info, &both->list);
    // A fixed time, so that the golden bytes hold.
    free(both->list.timeStamp);
    both->list.timeStamp = dupText("Wed Dec 16 05:00:00 2026\n");
}

unsigned estimateParameters(const void* record) {
    const auto* both = static_cast<const ParametersWithList*>(record);
    return xdrsize_parameterInfo(&both->info, &both->list);
}

void releaseParameters(void* record) {
    auto* both = static_cast<ParametersWithList*>(record);
    freeParameterInfo(&both->info);
    freeParamList(&both->list);
}

}  // namespace

const Row& parameterInfoRow() {
    static const Row row{"xdr_parameterInfo",
                         sizeof(ParametersWithList),
                         codeParameters,
                         buildParameters,
                         2,
                         estimateParameters,
                         nullptr,
                         releaseParameters,
                         nullptr,
                         {3, 5, 8, 9, 11, 12, 13, 14, 15, 17, 18, 19, 33}};
    return row;
}

}  // namespace wktest::xdr
