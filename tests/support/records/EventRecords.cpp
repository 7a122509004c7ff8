#include "support/records/EventRecords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "batchlib/calls/affinityData.h"
#include "batchlib/calls/valuePairs.h"
#include "batchlib/events/recordLine.h"

namespace wktest {

namespace {

// A text with a doubled quote and a blank, told apart by its field.
char* text(const std::string& field) {
    return strdup((field + " \"q\" x").c_str());
}

char* plain(const std::string& value) {
    return strdup(value.c_str());
}

char** names(std::initializer_list<const char*> items) {
    if (items.size() == 0) {
        return nullptr;
    }
    auto** list = static_cast<char**>(calloc(items.size(), sizeof(char*)));
    size_t i = 0;
    for (const char* item : items) {
        list[i++] = strdup(item);
    }
    return list;
}

template <typename T>
T* entries(size_t count) {
    return static_cast<T*>(calloc(count, sizeof(T)));
}

const std::string kUser59(59, 'u');
const std::string kQueue59(59, 'q');
const std::string kHost63(63, 'h');

void header(eventRec& rec, int type) {
    rec = eventRec{};
    strcpy(rec.version, "10.1");
    rec.type = type;
    rec.eventTime = 1700000000 + type;
}

void buildJobNew(eventRec& rec) {
    jobNewRec& r = rec.eventLog.jobNewRec;
    r.jobId = 4242;
    r.userId = 1001;
    strcpy(r.userName, kUser59.c_str());
    r.options = 0x04000000;
    r.options2 = 0x4 | 0x8000 | 0x40000 | 0x80000 | 0x100000 | 0x4000 | 0x2000 | 0x200000;
    r.numProcessors = 4;
    r.subTime = 1700000001;
    r.beginTime = 0;
    r.termTime = -1;
    r.sigValue = 9;
    r.chkpntPeriod = 60;
    r.restartPid = 0;
    for (int i = 0; i < 11; ++i) {
        r.rLimits[i] = -1;
    }
    r.rLimits[1] = 2048;
    r.rLimits[5] = 512;
    r.rLimits[11] = 8;
    strcpy(r.hostSpec, kHost63.c_str());
    r.hostFactor = 1.5F;
    r.umask = 18;
    strcpy(r.queue, kQueue59.c_str());
    r.resReq = text("resReq");
    strcpy(r.fromHost, kHost63.c_str());
    r.cwd = plain("/home/alice/work dir");
    r.chkpntDir = plain("");
    r.inFile = plain("/dev/null");
    r.outFile = text("out");
    r.errFile = plain("err.%J");
    r.subHomeDir = plain("/home/alice");
    r.jobFile = plain("1700000001.4242");
    r.numAskedHosts = 3;
    r.askedHosts = names({"hostA", "hostB", "hostA"});
    r.dependCond = plain("done(41)");
    r.preExecCmd = plain("");
    r.jobName = plain("7:payroll:build[1-5]");
    r.command = text("command");
    r.nxf = 1;
    r.xf = entries<xFile>(1);
    r.xf[0] = {plain("in.dat"), plain("/tmp/in dat"), 3};
    r.mailUser = plain("alice@example");
    r.projectName = plain("payroll");
    r.niosPort = 7001;
    r.maxNumProcessors = 8;
    r.schedHostType = plain("LINUX");
    r.loginShell = plain("/bin/sh");
    r.timeEvent = plain("");
    r.userGroup = plain("staff");
    r.exceptList = plain("");
    r.idx = 3;
    r.inFileSpool = plain("");
    r.commandSpool = plain("/spool/4242");
    r.jobSpoolDir = plain("");
    r.userPriority = 50;
    r.rsvId = plain("rsv#1");
    r.jobGroup = plain("/payroll");
    r.sla = plain("gold");
    r.extsched = plain("");
    r.warningAction = plain("URG");
    r.warningTimePeriod = 30;
    r.SLArunLimit = -1;
    r.licenseProject = plain("lp");
    r.options3 = 0;
    r.app = plain("app1");
    r.postExecCmd = text("post");
    r.runtimeEstimation = 600;
    r.requeueEValues = plain("99");
    r.initChkpntPeriod = 0;
    r.migThreshold = -1;
    r.notifyCmd = plain("");
    r.jobDescription = text("description");
    addValuePair(&r.submitExt, 7, "seven");
    r.srcCluster = plain("");
    r.dstCluster = plain("remote");
    r.dstJobId = 21474837714LL;
    r.options4 = 0x80 | 0x200000 | 0x800000;
    r.numAskedClusters = 1;
    r.askedClusters = names({"remote"});
    r.flow_id = plain("flow-7");
    r.subcwd = plain("/home/alice");
    r.outdir = plain("");
    r.mgTmpls = plain("");
    r.mgVmActions = plain("");
    r.network = {1, 2, 3, plain("tcp ib")};
    r.allocHostfilePath = plain("/tmp/hosts");
    r.allocHosts = entries<allocHostInfo>(1);
    r.allocHosts->numHosts = 3;
    r.allocHosts->hostNames = names({"hostA", "hostB", "hostC"});
    r.allocHosts->numSlots = entries<int>(3);
    r.allocHosts->numSlots[0] = 2;
    r.allocHosts->numSlots[1] = 1;
    r.allocHosts->numSlots[2] = 1;
    r.nStinFile = 1;
    r.stinFile = entries<stinFileEnt>(1);
    r.stinFile[0] = {1, plain("hostA"), text("name"), plain("abc123"), 4096, 1700000002};
    r.dataGrp = plain("dg");
}

void buildJobStart(eventRec& rec) {
    jobStartRec& r = rec.eventLog.jobStartRec;
    r.jobId = 4242;
    r.jStatus = 4;
    r.jobPid = 3101;
    r.jobPGid = 3101;
    r.hostFactor = 2.5F;
    r.numExHosts = 4;
    r.execHosts = names({"hostA", "hostA", "hostA", "hostB"});
    r.queuePreCmd = plain("");
    r.queuePostCmd = text("post");
    r.jFlags = 1;
    r.userGroup = plain("staff");
    r.idx = 3;
    r.additionalInfo = plain("");
    r.duration4PreemptBackfill = 2147483647;
    r.jFlags2 = 0;
    r.effectiveResReq = text("select");
    r.srcCluster = plain("");
    r.dstCluster = plain("");
    r.num_network = 1;
    r.networkAlloc = entries<networkAlloc>(1);
    r.networkAlloc[0] = {plain("net0"), 2};
    r.affinity = parseAffinityAllocField("{c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}");
    r.nextStatusNo = 5;
    r.optInt912 = 0;
    r.numAllocSlots = 3;
    r.allocSlots = names({"hostA", "hostA", "hostB"});
    r.optInt101a = 1;
    r.optLong101c = -2;
}

void buildJobStatus(eventRec& rec) {
    jobStatusRec& r = rec.eventLog.jobStatusRec;
    r.jobId = 4242;
    r.jStatus = 0x40;
    r.reason = 0;
    r.subreasons = 0;
    r.cpuTime = 3.75F;
    r.endTime = 1700000100;
    r.ru = 1;
    r.vyrRusage.utime = 1.5;
    r.vyrRusage.stime = 2.25;
    r.vyrRusage.maxrss = 2048;
    r.exitStatus = 0;
    r.idx = 3;
    r.exitInfo = 0;
    r.numhRusage = 2;
    r.hostRusage = entries<hRusage>(2);
    r.hostRusage[0].host = plain("hostA");
    r.hostRusage[0].mem = 100;
    r.hostRusage[1].host = plain(kHost63);
    r.hostRusage[1].utime = 7;
    r.maxMem = 100;
    r.avgMem = 50;
    r.srcCluster = plain("");
    r.dstCluster = text("dst");
    r.maskedJStatus = 0x40;
    r.nextStatusNo = 6;
    r.ineligiblePendingTime = 12;
    r.arrayIndex.indexRangeCnt = 2;
    allocIndexRangeList(&r.arrayIndex);
    r.arrayIndex.indexRangeStart[0] = 1;
    r.arrayIndex.indexRangeEnd[0] = 10;
    r.arrayIndex.indexRangeStep[0] = 1;
    r.arrayIndex.indexRangeStart[1] = 20;
    r.arrayIndex.indexRangeEnd[1] = 30;
    r.arrayIndex.indexRangeStep[1] = 2;
    r.numGPURusages = 1;
    r.GPURusages = entries<GPURusage>(1);
    r.GPURusages[0].hostname = plain(kHost63);
    r.GPURusages[0].numkvs = 2;
    r.GPURusages[0].kvs = entries<keyValue>(2);
    r.GPURusages[0].kvs[0] = {plain("mem"), plain("12")};
    r.GPURusages[0].kvs[1] = {plain("util"), plain("3")};
}

void buildJobClean(eventRec& rec) {
    jobCleanRec& r = rec.eventLog.jobCleanRec;
    r.jobId = 4242;
    r.idx = 0;
    r.arrayIndex.indexRangeCnt = 1;
    allocIndexRangeList(&r.arrayIndex);
    r.arrayIndex.indexRangeStart[0] = 1;
    r.arrayIndex.indexRangeEnd[0] = 5;
    r.arrayIndex.indexRangeStep[0] = 1;
}

void buildJobStartAccept(eventRec& rec) {
    jobStartAcceptRec& r = rec.eventLog.jobStartAcceptRec;
    r.jobId = 4242;
    r.jobPid = 3101;
    r.jobPGid = 3100;
    r.idx = 3;
    r.srcCluster = text("src");
    r.srcJobId = 11;
    r.dstCluster = plain("");
    r.dstJobId = 0;
    r.nextStatusNo = 4;
}

void buildJobExecute(eventRec& rec) {
    jobExecuteRec& r = rec.eventLog.jobExecuteRec;
    r.jobId = 4242;
    r.execUid = 1001;
    r.execHome = plain("/home/alice");
    r.execCwd = text("cwd");
    r.jobPGid = 3100;
    r.execUsername = plain(kUser59);
    r.jobPid = 3101;
    r.idx = 3;
    r.additionalInfo = plain("");
    r.SLAscaledRunLimit = -1;
    r.position = 0;
    r.execRusage = plain("");
    r.duration4PreemptBackfill = 2147483647;
    r.srcCluster = plain("");
    r.dstCluster = plain("");
    r.outdir = plain("/out");
    r.nextStatusNo = 3;
}

void buildJobSignal(eventRec& rec) {
    jobSignalRec& r = rec.eventLog.jobSignalRec;
    r.userId = 1001;
    r.jobId = 4242;
    r.signalSymbol = plain("KILL");
    r.runCount = 1;
    r.idx = 3;
    strcpy(r.userName, kUser59.c_str());
    r.srcCluster = plain("");
    r.dstCluster = text("dst");
    r.dstJobId = 99;
    r.arrayIndex.indexRangeCnt = 0;
    r.jStatus = 4;
}

void buildRequeue(eventRec& rec) {
    rec.eventLog.requeueRec = {4242, 3, 1};
}

void buildJobMsg(eventRec& rec) {
    jobMsgRec& r = rec.type == EVENT_JOB_MSG ? rec.eventLog.jobMsgRec : rec.eventLog.jobMsgAckRec;
    r.userId = 1001;
    r.jobId = 4242;
    r.msgId = 2;
    r.type = 1;
    r.src = plain("alice");
    r.dest = plain("");
    r.msg = text("msg");
    r.idx = 3;
}

void buildJobExtMsg(eventRec& rec) {
    jobExtMsgRec& r = rec.eventLog.jobExtMsgRec;
    r.jobId = 4242;
    r.idx = 3;
    r.msgIdx = 1;
    r.desc = text("desc");
    r.userId = 1001;
    r.dataSize = 5000000000LL;
    r.postTime = 1700000200;
    r.dataStatus = 2;
    strcpy(r.userName, kUser59.c_str());
    r.options = 1;
    r.nextStatusNo = 7;
}

void buildJobAttaData(eventRec& rec) {
    jobExtMsgRec& r = rec.eventLog.jobExtMsgRec;
    r.jobId = 4242;
    r.idx = 3;
    r.msgIdx = 1;
    r.dataSize = 12;
    r.dataStatus = 1;
    r.fileName = text("file");
}

void buildJobStatAck(eventRec& rec) {
    jobStatAckRec& r = rec.eventLog.jobStatAckRec;
    r.jobId = 4242;
    r.statusNum = 5;
    r.idx = 3;
    r.srcCluster = plain("");
    r.dstCluster = plain("remote");
    r.dstJobId = 8;
}

void buildJobAcceptack(eventRec& rec) {
    jobAcceptackRec& r = rec.eventLog.jobAcceptackRec;
    r.jobId = 4242;
    r.idx = 3;
    r.jobRmtAttr = 2;
    r.srcCluster = text("src");
    r.srcJobId = 77;
    r.dstCluster = plain("");
}

void buildJobException(eventRec& rec) {
    rec.eventLog.jobExceptionRec = {4242, 1, 2, 1700000300, 4, 3};
}

void buildJobAttrSet(eventRec& rec) {
    rec.eventLog.jobAttrSetRec = {4242, 3, 1001, 7002};
}

void buildJobFinish(eventRec& rec) {
    jobFinishRec& r = rec.eventLog.jobFinishRec;
    r.jobId = 4242;
    r.userId = 1001;
    strcpy(r.userName, kUser59.c_str());
    r.options = 0;
    r.numProcessors = 4;
    r.jStatus = 0x40;
    r.submitTime = 1700000001;
    r.beginTime = 0;
    r.termTime = 0;
    r.startTime = 1700000050;
    r.endTime = rec.eventTime;
    strcpy(r.queue, kQueue59.c_str());
    r.resReq = text("resReq");
    strcpy(r.fromHost, kHost63.c_str());
    r.cwd = plain("/home/alice");
    r.inFile = plain("");
    r.outFile = plain("out");
    r.errFile = plain("err");
    r.inFileSpool = plain("");
    r.commandSpool = plain("");
    r.jobFile = plain("job.4242");
    r.numAskedHosts = 0;
    r.hostFactor = 1.0F;
    r.numExHosts = 3;
    r.execHosts = names({"hostA", "hostA", "hostB"});
    r.jobName = plain("7:payroll:build[3]");
    r.command = text("command");
    r.vyrRusage.utime = 1.5;
    r.vyrRusage.stime = 2.25;
    r.vyrRusage.nvcsw = 12;
    r.cpuTime = 3.75F;
    r.dependCond = plain("");
    r.timeEvent = plain("");
    r.preExecCmd = plain("");
    r.mailUser = plain("");
    r.projectName = plain("payroll");
    r.exitStatus = 256;
    r.maxNumProcessors = 4;
    r.loginShell = plain("");
    r.idx = 3;
    r.maxRMem = 100;
    r.maxRSwap = 200;
    r.rsvId = plain("");
    r.sla = plain("");
    r.additionalInfo = plain("");
    r.warningAction = plain("");
    r.warningTimePeriod = -1;
    r.chargedSAAP = plain("/acct");
    r.licenseProject = plain("");
    r.app = plain("");
    r.postExecCmd = plain("");
    r.runtimeEstimation = -1;
    r.jgroup = plain("/payroll");
    r.requeueEValues = plain("");
    r.notifyCmd = plain("");
    r.jobDescription = text("description");
    addValuePair(&r.submitExt, 3, "three");
    r.numhRusage = 1;
    r.hostRusage = entries<hRusage>(1);
    r.hostRusage[0].host = plain("hostA");
    r.hostRusage[0].mem = 10;
    r.hostRusage[0].utime = 1;
    r.effectiveResReq = plain("");
    r.srcCluster = plain("");
    r.dstCluster = plain("");
    r.flow_id = plain("");
    r.outdir = plain("");
    r.runTime = 50;
    r.subcwd = plain("/home/alice");
    r.num_network = 0;
    r.serial_job_energy = 1.25;
    r.cpi = 0.5;
    r.numAllocSlots = 3;
    r.allocSlots = names({"hostA", "hostA", "hostB"});
    r.ineligiblePendingTime = 0;
    r.indexRangeCnt = 1;
    r.indexRangeStart = entries<int>(1);
    r.indexRangeEnd = entries<int>(1);
    r.indexRangeStep = entries<int>(1);
    r.indexRangeStart[0] = 1;
    r.indexRangeEnd[0] = 5;
    r.indexRangeStep[0] = 1;
    r.requeueTime = 0;
    r.numGPURusages = 0;
}

const std::map<int, std::function<void(eventRec&)>>& builders() {
    static const std::map<int, std::function<void(eventRec&)>> table = {
        {EVENT_JOB_NEW, buildJobNew},
        {EVENT_JOB_MODIFY, buildJobNew},
        {EVENT_JOB_START, buildJobStart},
        {EVENT_PRE_EXEC_START, buildJobStart},
        {EVENT_JOB_ROUTE, buildJobStart},
        {EVENT_JOB_STATUS, buildJobStatus},
        {EVENT_JOB_CLEAN, buildJobClean},
        {EVENT_JOB_START_ACCEPT, buildJobStartAccept},
        {EVENT_JOB_EXECUTE, buildJobExecute},
        {EVENT_JOB_SIGNAL, buildJobSignal},
        {EVENT_JOB_REQUEUE, buildRequeue},
        {EVENT_JOB_MSG, buildJobMsg},
        {EVENT_JOB_MSG_ACK, buildJobMsg},
        {EVENT_JOB_EXT_MSG, buildJobExtMsg},
        {EVENT_JOB_ATTA_DATA, buildJobAttaData},
        {EVENT_JOB_STAT_ACK, buildJobStatAck},
        {EVENT_JOB_ACCEPTACK, buildJobAcceptack},
        {EVENT_JOB_EXCEPTION, buildJobException},
        {EVENT_JOB_ATTR_SET, buildJobAttrSet},
        {EVENT_JOB_FINISH, buildJobFinish},
    };
    return table;
}

}  // namespace

eventRec buildRecord(int type) {
    eventRec rec;
    header(rec, type);
    builders().at(type)(rec);
    return rec;
}

const std::vector<int>& builtTypes() {
    static const std::vector<int> types = [] {
        std::vector<int> all;
        for (const auto& entry : builders()) {
            all.push_back(entry.first);
        }
        return all;
    }();
    return types;
}

int writeRecordBody(FILE* out, const eventRec& rec) {
    return writeEventRecordBody_(out, &rec);
}

std::string recordLine(const eventRec& rec) {
    char* line = eventRecordLine_(&rec);
    std::string text = line != nullptr ? line : "";
    free(line);
    return text;
}

std::map<std::string, std::string> labelledLines(const std::string& fixture) {
    std::map<std::string, std::string> lines;
    std::ifstream in(fixturePath(fixture));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            lines[line.substr(0, tab)] = line.substr(tab + 1) + "\n";
        }
    }
    return lines;
}

std::string fixturePath(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/" + name;
}

}  // namespace wktest
