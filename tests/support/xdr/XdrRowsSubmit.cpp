// Rows of the job submission request and the records inside it.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/submitSize.h"
#include "batchlib/xdr/submitReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

void buildTransfers(submitReq* req) {
    req->nxf = 3;
    req->xf = zeroed<xFile>(3);
    req->xf[0].subFn = dupText("/home/u/in.dat");
    req->xf[0].execFn = dupText("in.dat");
    req->xf[0].options = 1;
    req->xf[1].subFn = dupText("/home/u/" + letters(300));
    req->xf[1].execFn = dupText(letters(256, 3));
    req->xf[1].options = 6;
    req->xf[2].subFn = dupText(letters(255));
    req->xf[2].execFn = dupText("");
    req->xf[2].options = 8;
}

}  // namespace

void buildSubmitReq(submitReq* req, int variant) {
    const bool full = variant == 0;
    req->options = full ? 0x80000001u : 0;
    req->options2 = full ? 0x40002 : 0;
    req->options3 = full ? SUB3_RESIZE_NOTIFY_CMD | SUB3_JOB_DESCRIPTION | 0x80000011 : 0;
    req->jobName = dupText(full ? letters(300) : "j");
    req->queue = dupText(full ? "normal" : "");
    req->resReq = dupText(full ? "select[mem>100] rusage[mem=50]" : "");
    for (int i = 0; i < SUBMIT_RLIMITS; ++i) {
        req->rLimits[i] = full ? 1000 * (i + 1) : -1;
    }
    req->hostSpec = dupText(full ? letters(64) : "");
    req->numProcessors = full ? 4 : 1;
    req->dependCond = dupText(full ? "done(12)" : "");
    req->timeEvent = dupText(full ? "te1" : "");
    req->beginTime = full ? 1700000000 : 0;
    req->termTime = full ? 2000000000 : 0;
    req->sigValue = full ? 15 : 0;
    req->homeDir = dupText(full ? "/home/u" : "");
    req->inFile = dupText(full ? "/in/" + letters(400) : "");
    req->outFile = dupText(full ? "out.%J" : "");
    req->errFile = dupText(full ? letters(255, 7) : "");
    req->command = dupText(full ? "sleep " + letters(600) : "true");
    req->inFileSpool = dupText(full ? letters(256, 1) : "");
    req->commandSpool = dupText(full ? "cmdspool" : "");
    req->chkpntPeriod = full ? 600 : 0;
    req->chkpntDir = dupText(full ? "/ck/" + letters(1000) : "");
    req->reserved1 = 0;
    if (full) {
        buildTransfers(req);
    }
    req->reservedBuf = dupText("");
    req->fromHost = dupText(full ? "subhost.example" : "h");
    req->submitTime = full ? 1690000000 : 1;
    req->umask = 022;
    req->cwd = dupText(full ? "/work/" + letters(300) : "/");
    req->preExecCmd = dupText(full ? "echo pre" : "");
    req->mailUser = dupText(full ? "u@example" : "");
    req->projectName = dupText(full ? "proj" : "");
    req->reserved2 = full ? 7 : 0;
    req->maxNumProcessors = full ? 8 : 1;
    req->loginShell = dupText(full ? "/bin/sh" : "");
    req->reservedText1 = dupText("");
    req->userGroup = dupText(full ? letters(70) : "");
    req->exceptList = dupText(full ? "overrun(5)" : "");
    req->userPriority = full ? 50 : -1;
    req->rsvId = dupText(full ? "rsv#1" : "");
    req->extsched = dupText(full ? "ext" : "");
    req->warningAction = dupText(full ? "USR1" : "");
    req->warningTimePeriod = full ? 60 : -1;
    req->jobGroup = dupText(full ? "/g/sub" : "");
    req->sla = dupText(full ? "gold" : "");
    req->licenseProject = dupText(full ? "lic" : "");
    req->app = dupText(full ? "app1" : "");
    req->apsString = dupText(full ? "aps 10" : "");
    if (full) {
        req->opaqueLen = 5;
        req->opaque = static_cast<char*>(calloc(6, 1));
        memcpy(req->opaque, "\x01\x02\x03\x04\x05", 5);
    }
    req->postExecCmd = dupText(full ? "echo post" : "");
    req->runtimeEstimation = full ? 120 : -1;
    req->requeueEValues = dupText(full ? "2 3 EXCLUDE(4)" : "");
    if (full) {
        req->requeueValues.numValues = 2;
        req->requeueValues.values = zeroed<requeueExitValue>(2);
        req->requeueValues.values[0] = {0, 2, 0};
        req->requeueValues.values[1] = {1, 4, -1};
    }
    req->initChkpntPeriod = full ? 30 : 0;
    req->migThreshold = full ? 5 : -1;
    req->notifyCmd = dupText(full ? "notify.sh" : "");
    req->jobDescription = dupText(full ? "a job " + letters(20) : "");
    if (full) {
        addValuePair(&req->submitExt, 1007, "v1007");
        addValuePair(&req->submitExt, 1062, "proj");
        addValuePair(&req->submitExt, 1047, "core-iso");
        addValuePair(&req->submitExt, 1073, letters(500).c_str());
    }
    req->options4 = full ? 0x10 : 0;
    if (full) {
        req->numClusters = 2;
        req->clusters = dupTexts({"c1", "c2"});
    }
    req->reservedText2 = dupText(full ? "r2" : "");
    if (full) {
        req->opaqueLen2 = 3;
        req->opaque2 = static_cast<char*>(calloc(3, 1));
        memcpy(req->opaque2, "xyz", 3);
    }
    req->cwd2 = dupText(full ? "/work2" : "/");
    req->outDir = dupText(full ? "/out" : "");
    req->vmTemplate = dupText(full ? "tmpl" : "");
    req->vmPreemptAction = dupText(full ? "savevm" : "");
    req->network.options = full ? 7 : 0;
    req->network.nInstance = full ? 2 : 0;
    req->network.nProtocol = full ? 1 : 0;
    req->network.protocols = full ? dupText("mpi") : nullptr;
    req->hostFile = dupText(full ? "/hosts" : "");
    if (full) {
        req->allocHosts = zeroed<allocHostInfo>(1);
        req->allocHosts->numHosts = 2;
        req->allocHosts->hostNames = dupTexts({"ha", "hb"});
        req->allocHosts->numSlots = zeroed<int>(2);
        req->allocHosts->numSlots[0] = 4;
        req->allocHosts->numSlots[1] = 8;
        req->numDataFiles = 2;
        req->dataFiles = zeroed<dataFileSpec>(2);
        for (int i = 0; i < 2; ++i) {
            req->dataFiles[i].options = i;
            req->dataFiles[i].host = dupText("dh" + std::to_string(i));
            req->dataFiles[i].path = dupText("/data/" + std::to_string(i));
            req->dataFiles[i].hash = dupText(i == 0 ? "abc" : "");
            req->dataFiles[i].size = (int64_t{1} << 40) + i;
            req->dataFiles[i].modTime = 1600000000 + i;
        }
    }
    req->dataUserGroup = dupText(full ? "dug" : "");
}

namespace {

void buildSubmitReqRow(void* record, int variant) {
    buildSubmitReq(static_cast<submitReq*>(record), variant);
}

// The two-part form keeps other value pairs and carries the late fields by
// their option bits: variant 0 sets them all and has a long pre-execution
// command.
void buildSubmitReqSplitRow(void* record, int variant) {
    auto* req = static_cast<submitReq*>(record);
    buildSubmitReq(req, variant);
    if (variant != 0) {
        return;
    }
    req->options3 |= 0x800;
    free(req->preExecCmd);
    req->preExecCmd = dupText("pre " + letters(600));
    free(req->postExecCmd);
    req->postExecCmd = dupText("post " + letters(520));
    freeValuePairs(&req->submitExt);
    addValuePair(&req->submitExt, 1007, "v1007");
    addValuePair(&req->submitExt, 1062, "proj");
    addValuePair(&req->submitExt, 1044, letters(300).c_str());
}

unsigned estimateSubmitReq(const void* record) {
    return xdrsize_submitReq(static_cast<const submitReq*>(record));
}

void buildRequeueExitValue(void* record, int variant) {
    auto* value = static_cast<requeueExitValue*>(record);
    *value = variant == 0 ? requeueExitValue{1, 99, -7} : requeueExitValue{0, 0, 0};
}

void buildRequeue(void* record, int variant) {
    auto* values = static_cast<requeue*>(record);
    values->numValues = variant == 0 ? 3 : 0;
    if (variant == 0) {
        values->values = zeroed<requeueExitValue>(3);
        for (int i = 0; i < 3; ++i) {
            values->values[i] = {i, 10 + i, -i};
        }
    }
}

void buildNetworkReq(void* record, int variant) {
    auto* network = static_cast<networkReq*>(record);
    network->options = variant == 0 ? 5 : 7;
    network->nInstance = variant == 0 ? 3 : 1;
    network->nProtocol = variant == 0 ? 2 : 0;
    network->protocols = variant == 0 ? dupText("mpi,lapi") : nullptr;
}

void buildDataFileSpec(void* record, int variant) {
    auto* spec = static_cast<dataFileSpec*>(record);
    spec->options = variant == 0 ? 3 : 0;
    spec->host = dupText(variant == 0 ? "host1" : "");
    spec->path = dupText(variant == 0 ? "/data/file" : "");
    spec->hash = variant == 0 ? dupText("d41d8cd9") : nullptr;
    spec->size = variant == 0 ? -(int64_t{1} << 35) : 0;
    spec->modTime = variant == 0 ? 1234567890 : 0;
}

void buildAllocHostInfo(void* record, int variant) {
    auto** info = static_cast<allocHostInfo**>(record);
    if (variant != 0) {
        return;
    }
    *info = zeroed<allocHostInfo>(1);
    (*info)->numHosts = 3;
    (*info)->hostNames = dupTexts({"h1", letters(70), ""});
    (*info)->numSlots = zeroed<int>(3);
    (*info)->numSlots[0] = 4;
    (*info)->numSlots[1] = 8;
    (*info)->numSlots[2] = -1;
}

int allocHostInfoCoder(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_allocHostInfo(xdrs, static_cast<allocHostInfo**>(record));
}

void releaseAllocHostInfo(void* record) {
    freeAllocHostInfo(static_cast<allocHostInfo**>(record));
}

}  // namespace

const Row& submitReqRow() {
    static const Row row{
        "xdr_submitReq",
        sizeof(submitReq),
        coderOf<submitReq, xdr_submitReq>,
        buildSubmitReqRow,
        2,
        estimateSubmitReq,
        nullptr,
        nullptr,
        nullptr,
        {2, 3, 4, 5, 7, 8, 11, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 29, 30}};
    return row;
}

const Row& submitReqShortRow() {
    static const Row row{"xdr_submitReq_short",
                         sizeof(submitReq),
                         coderOf<submitReq, xdr_submitReq_short>,
                         buildSubmitReqRow,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         releaseOf<submitReq, freeSubmitReq_>,
                         {}};
    return row;
}

const Row& submitReqSplitRow() {
    static const Row row{
        "xdr_submitReqSplit",
        sizeof(submitReq),
        coderOf<submitReq, xdr_submitReqSplit>,
        buildSubmitReqSplitRow,
        2,
        estimateSubmitReq,
        nullptr,
        nullptr,
        releaseOf<submitReq, freeSubmitReq_>,
        {2, 3, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 29, 30}};
    return row;
}

const Row& requeueExitValueRow() {
    static const Row row{"xdr_requeueExitValue",
                         sizeof(requeueExitValue),
                         coderOf<requeueExitValue, xdr_requeueExitValue>,
                         buildRequeueExitValue,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& requeueRow() {
    static const Row row{"xdr_requeue",
                         sizeof(requeue),
                         coderOf<requeue, xdr_requeue>,
                         buildRequeue,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& networkReqRow() {
    static const Row row{"xdr_networkReq",
                         sizeof(networkReq),
                         coderOf<networkReq, xdr_networkReq>,
                         buildNetworkReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& dataFileSpecRow() {
    static const Row row{"xdr_dataFileSpec",
                         sizeof(dataFileSpec),
                         headerlessCoderOf<dataFileSpec, xdr_dataFileSpec>,
                         buildDataFileSpec,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& allocHostInfoRow() {
    static const Row row{"xdr_allocHostInfo",
                         sizeof(allocHostInfo*),
                         allocHostInfoCoder,
                         buildAllocHostInfo,
                         2,
                         nullptr,
                         nullptr,
                         releaseAllocHostInfo,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
