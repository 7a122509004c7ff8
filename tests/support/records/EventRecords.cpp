/*
 * Builds one filled event record per event type, turns records into text through the batch
 * library, and reads expected lines from fixture files. buildRecord resets the record and stamps
 * its type and time, then looks the type up in a table of builder functions, each of which fills
 * the one member of eventLog that belongs to its type. The values are fixed, so a type yields the
 * same content on each call. Strings and arrays come from strdup and calloc, as the C structures
 * hold plain pointers, and each array is paired with a count that has to match it.
 */
#include "support/records/EventRecords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "batchlib/xdr/affinityData.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/events/recordLine.h"

namespace wktest {

namespace {

// A text with a doubled quote and a blank, told apart by its field.
char* text(const std::string& field) {
    // text("cwd") gives cwd "q" x, so a writer that fails to quote, or that mixes up two fields,
    // shows in the output.
    return strdup((field + " \"q\" x").c_str());
}

// Copies to the heap, so that a record never points at a literal or at a temporary string;
// plain("") is an allocated empty string, which differs from a null pointer.
char* plain(const std::string& value) {
    return strdup(value.c_str());
}

// Copies the items into a list of exactly that many pointers. There is no closing null entry, so
// the count stored beside the list is the only way to know its end.
char** names(std::initializer_list<const char*> items) {
    if (items.size() == 0) {
        // An empty list is null, the same as a list field that a builder leaves alone.
        return nullptr;
    }
    auto** list = static_cast<char**>(calloc(items.size(), sizeof(char*)));
    size_t i = 0;
    for (const char* item : items) {
        list[i++] = strdup(item);
    }
    return list;
}

// A zero-filled array of count elements. No constructor runs, so T must be a plain C structure,
// and members a builder doesn't set afterwards read as 0 or null.
template <typename T>
T* entries(size_t count) {
    return static_cast<T*>(calloc(count, sizeof(T)));
}

// These go through strcpy into fixed arrays of the records. With the terminator they take 60, 60
// and 64 bytes, so a target array must be at least that large; longer values here would write past
// it.
const std::string kUser59(59, 'u');
const std::string kQueue59(59, 'q');
const std::string kHost63(63, 'h');

// Must run before a builder: it clears the whole record, which would wipe fields already filled,
// and some builders read the type or the time it sets.
void header(eventRec& rec, int type) {
    // Value initialisation makes unset numbers 0 and unset pointers null, which is what lets
    // builders skip fields.
    rec = eventRec{};
    strcpy(rec.version, "10.1");
    rec.type = type;
    // The time differs by type: type 1 would get 1700000001, type 20 would get 1700000020.
    rec.eventTime = 1700000000 + type;
}

// Fills jobNewRec for both EVENT_JOB_NEW and EVENT_JOB_MODIFY. Long, empty and quoted strings,
// lists and nested structures all occur in this one record, which makes it the broadest check of
// the plain fields.
void buildJobNew(eventRec& rec) {
    jobNewRec& r = rec.eventLog.jobNewRec;
    r.jobId = 4242;
    r.userId = 1001;
    strcpy(r.userName, kUser59.c_str());
    r.options = 0x04000000;
    // The bits are distinct, so the word comes to 0x3CE004; dropping one from the list changes the
    // number and possibly which fields the record is expected to show.
    r.options2 = 0x4 | 0x8000 | 0x40000 | 0x80000 | 0x100000 | 0x4000 | 0x2000 | 0x200000;
    r.numProcessors = 4;
    r.subTime = 1700000001;
    r.beginTime = 0;
    r.termTime = -1;
    r.sigValue = 9;
    r.chkpntPeriod = 60;
    r.restartPid = 0;
    // Sets limits 0 to 10 only. Limit 11 gets its own value below, and limits 1 and 5 are
    // overwritten after the loop, so the order of these lines matters.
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
    // hostA is listed twice with hostB between, so the three entries must survive in order and
    // without merging of duplicates.
    r.askedHosts = names({"hostA", "hostB", "hostA"});
    r.dependCond = plain("done(41)");
    r.preExecCmd = plain("");
    r.jobName = plain("7:payroll:build[1-5]");
    r.command = text("command");
    r.nxf = 1;
    r.xf = entries<xFile>(1);
    // The braces fill the members by position, so the order must follow the declaration of xFile.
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
    // Needs more than 32 bits: it is 5 * 4294967296 + 1234, so a value cut to 32 bits would show
    // up as 1234.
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
    // allocHosts points at a single structure; numHosts is the length of both hostNames and
    // numSlots, so the three must change together. The slots 2 + 1 + 1 add up to the 4 of
    // numProcessors.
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

// Serves the job start, pre-exec start and job route types, which all keep their data in
// jobStartRec.
void buildJobStart(eventRec& rec) {
    jobStartRec& r = rec.eventLog.jobStartRec;
    r.jobId = 4242;
    r.jStatus = 4;
    r.jobPid = 3101;
    r.jobPGid = 3101;
    r.hostFactor = 2.5F;
    // The execution hosts have four entries and the allocated slots below only three, so a reader
    // that uses one count for the other list gets a different result.
    r.numExHosts = 4;
    r.execHosts = names({"hostA", "hostA", "hostA", "hostB"});
    r.queuePreCmd = plain("");
    r.queuePostCmd = text("post");
    r.jFlags = 1;
    r.userGroup = plain("staff");
    r.idx = 3;
    r.additionalInfo = plain("");
    // The largest 32-bit signed value, at the edge of what an int holds.
    r.duration4PreemptBackfill = 2147483647;
    r.jFlags2 = 0;
    r.effectiveResReq = text("select");
    r.srcCluster = plain("");
    r.dstCluster = plain("");
    r.num_network = 1;
    r.networkAlloc = entries<networkAlloc>(1);
    r.networkAlloc[0] = {plain("net0"), 2};
    // The affinity structure is made by the library's own parser from its text form, instead of
    // being put together by hand; the text has to stay in the syntax that parser accepts.
    r.affinity = parseAffinityAllocField("{c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}");
    r.nextStatusNo = 5;
    r.optInt912 = 0;
    r.numAllocSlots = 3;
    r.allocSlots = names({"hostA", "hostA", "hostB"});
    r.optInt101a = 1;
    r.optLong101c = -2;
}

// Covers the nested lists of a status record: usage per host, array index ranges, and usage per
// GPU with key and value pairs.
void buildJobStatus(eventRec& rec) {
    jobStatusRec& r = rec.eventLog.jobStatusRec;
    r.jobId = 4242;
    r.jStatus = 0x40;
    r.reason = 0;
    r.subreasons = 0;
    // The sum of the user and system times below, 1.5 + 2.25; all three are exact in binary, so
    // printing them brings no rounding noise.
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
    // The second entry sets only host and utime; its other members stay 0 from calloc, while the
    // first leaves utime at 0.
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
    // The count has to be set before allocIndexRangeList, which is handed nothing but the list and
    // so can learn the size only from it.
    r.arrayIndex.indexRangeCnt = 2;
    allocIndexRangeList(&r.arrayIndex);
    r.arrayIndex.indexRangeStart[0] = 1;
    r.arrayIndex.indexRangeEnd[0] = 10;
    r.arrayIndex.indexRangeStep[0] = 1;
    // The second range runs from 20 to 30 in steps of 2, that is 20, 22, 24, 26, 28 and 30, so a
    // step other than 1 is covered as well.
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
    // Index 0 goes together with a range of 1 to 5 here, whereas most builders use index 3.
    r.idx = 0;
    r.arrayIndex.indexRangeCnt = 1;
    allocIndexRangeList(&r.arrayIndex);
    r.arrayIndex.indexRangeStart[0] = 1;
    r.arrayIndex.indexRangeEnd[0] = 5;
    r.arrayIndex.indexRangeStep[0] = 1;
}

// Process id and group id differ by one, 3101 and 3100, so swapping them is visible; buildJobStart
// has them equal.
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

// The same two ids as in the start accept record, here beside a home directory without special
// characters and a working directory with quotes.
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
    // No ranges: the three range arrays stay null, as the header left them.
    r.arrayIndex.indexRangeCnt = 0;
    r.jStatus = 4;
}

void buildRequeue(eventRec& rec) {
    // Assigned by position, so the values follow the member order of requeueRec; inserting a
    // member there would shift them without a compile error if the types still convert.
    rec.eventLog.requeueRec = {4242, 3, 1};
}

void buildJobMsg(eventRec& rec) {
    // The message and its acknowledgement have the same layout but separate members of eventLog.
    // The stored type picks the member, so rec.type must be set before this runs; both sides must
    // have the same type for the reference to bind.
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
    // Above the 32-bit range, which ends at 4294967295 even without a sign, so a size stored in an
    // int would come out wrong.
    r.dataSize = 5000000000LL;
    r.postTime = 1700000200;
    r.dataStatus = 2;
    strcpy(r.userName, kUser59.c_str());
    r.options = 1;
    r.nextStatusNo = 7;
}

// Uses the same jobExtMsgRec as buildJobExtMsg but fills fileName and leaves desc, the user and
// the post time unset, so those stay null or 0.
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

// Source cluster and id are given while the destination is an empty string, the reverse of
// buildJobStatAck.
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
    // Positional again; 1700000300 has to land in the member that holds a time.
    rec.eventLog.jobExceptionRec = {4242, 1, 2, 1700000300, 4, 3};
}

void buildJobAttrSet(eventRec& rec) {
    rec.eventLog.jobAttrSetRec = {4242, 3, 1001, 7002};
}

// Fills the finish record with most of its strings empty but allocated, and with one entry each in
// the host usage and index range lists.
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
    // Taken from the header's time, 1700000000 plus the type, so header must have run before.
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
    // With a count of 0 askedHosts is left null on purpose of the pair: a count above 0 would need
    // a list of that length.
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
    // This record holds the range count and arrays as members of its own rather than in an
    // indexRangeList, so they are allocated one by one, each with indexRangeCnt elements.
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

// Makes one usage entry per host name with values that depend on the position: the first host gets
// mem 100, swap 200, utime 3 and stime 4, the second 101, 201, 4 and 5. Entries in the wrong order
// are therefore noticed. The caller sets numhRusage to the number of names.
hRusage* execHostUsage(std::initializer_list<const char*> hosts) {
    auto* list = entries<hRusage>(hosts.size());
    int i = 0;
    for (const char* host : hosts) {
        // The name is copied, so the pointers passed in need to live only until the call returns.
        list[i].host = plain(host);
        list[i].mem = 100 + i;
        list[i].swap = 200 + i;
        list[i].utime = 3 + i;
        list[i].stime = 4 + i;
        ++i;
    }
    return list;
}

void buildVqhJobStatus(eventRec& rec) {
    vqhJobStatusRec& r = rec.eventLog.vqhJobStatusRec;
    r.jobId = 4242;
    r.jStatus = 0x40;
    r.reasons = 1;
    r.subreasons = 2;
    r.actPid = 3101;
    // The numbers of this record mostly differ from one another, so an exchange of two
    // neighbouring fields changes the output.
    r.actValue = 9;
    r.actPeriod = -1;
    r.actFlags = 4;
    r.actStatus = 5;
    r.actReasons = 6;
    r.actSubReasons = 7;
    r.idx = 3;
    r.sigValue = 15;
    r.exitInfo = 2;
    r.numhRusage = 2;
    // Two names, matching the count set just above.
    r.hostRusage = execHostUsage({"hostA", kHost63.c_str()});
    r.optInt913a = 1;
    r.optInt913b = 2;
    r.optInt913c = 3;
    r.optLong913a = 1700000001;
    r.optLong913b = -4;
    r.optInt101a = 5;
    r.optInt101b = -1;
    r.optInt101c = 6;
}

// The usage of the job's processes: two processes, one group.
void runUsage(jRusage& run) {
    // The list lengths npids and npgids must agree with the arrays allocated here. Both entries
    // carry 3101 as their third value, the one id that pgid lists.
    run.mem = 10;
    run.swap = 20;
    run.utime = 30;
    run.stime = 40;
    run.npids = 2;
    run.pidInfo = entries<pidInfo>(2);
    run.pidInfo[0] = {3101, 1, 3101, 4242};
    run.pidInfo[1] = {3102, 3101, 3101, 4242};
    run.npgids = 1;
    run.pgid = entries<int>(1);
    run.pgid[0] = 3101;
}

// A template because the two record types that use it are separate structures that merely share
// these member names. It fills the common part; the caller adds the host usage, the output
// directory and whatever else its own type has.
template <typename Rec>
void reportHead(Rec& r) {
    r.jobId = 4242;
    r.actPid = 3100;
    r.jobPid = 3101;
    r.jobPGid = 3101;
    r.newStatus = 0x20;
    r.reason = 1;
    r.subreasons = 2;
    r.vyrRusage.utime = 1.5;
    r.vyrRusage.maxrss = 2048;
    r.execUid = 1001;
    r.exitStatus = 256;
    r.execCwd = text("cwd");
    r.execHome = plain("/home/alice");
    r.execUsername = plain(kUser59);
    r.msgId = 7;
    r.sigValue = 9;
    r.actStatus = 3;
    r.seq = 11;
    r.idx = 3;
    // Fills the nested process usage in place, including its two allocated arrays.
    runUsage(r.runRusage);
    r.exitInfo = 1;
    r.maxMem = 300;
    r.avgMem = 150;
}

void buildVqhUnreportedStatus(eventRec& rec) {
    vqhUnreportedStatusRec& r = rec.eventLog.vqhUnreportedStatusRec;
    reportHead(r);
    r.numhRusage = 2;
    r.hostRusage = execHostUsage({"hostA", "hostB"});
    // Only the second host gets an extended entry; the first keeps numParams 0 and null params, so
    // both forms occur in one record. The reference is valid only after hostRusage has been
    // assigned.
    paramList& info = r.hostRusage[1].hostExtendInfo;
    info.numParams = 1;
    info.params = entries<paramEntry>(1);
    info.params[0].key = plain("HOST_GPU_USAGE");
    info.params[0].value = text("value");
    r.outdir = plain("/out");
}

// Shares the head with the unreported status record, then sets a single host and the fields that
// only this request has.
void buildVqhAsyncJobStatusReq(eventRec& rec) {
    vqhAsyncJobStatusReqRec& r = rec.eventLog.vqhAsyncJobStatusReqRec;
    reportHead(r);
    r.numhRusage = 1;
    r.hostRusage = execHostUsage({"hostA"});
    r.resizeEvent = 2;
    r.outdir = plain("");
    r.additionalInfo = text("info");
    r.reqType = 1;
    r.timestamp = 1700000300;
    r.seqno = 12;
    r.optInt101a = 4;
    r.optLong101a = -2;
}

void buildVqhAsyncJobStatusReply(eventRec& rec) {
    // The last value is negative, so the sign has to survive too.
    rec.eventLog.vqhAsyncJobStatusReplyRec = {4242, 3, 1, 12, -5};
}

void buildVqhJobStartAccept(eventRec& rec) {
    rec.eventLog.vqhJobStartAcceptRec = {4242, 3101, 3100, 3, 1, 1700000400};
}

// A task record embeds a whole jobFinishRec next to its own task fields. The embedded part is
// filled here separately from buildJobFinish, with different values; host usage and index ranges
// stay at 0 and null.
void buildTaskFinish(eventRec& rec) {
    taskFinishRec& r = rec.eventLog.taskFinishRec;
    jobFinishRec& f = r.jobFinish;
    f.jobId = 4242;
    f.userId = 1001;
    strcpy(f.userName, kUser59.c_str());
    f.numProcessors = 2;
    f.jStatus = 0x40;
    f.submitTime = 1700000001;
    f.startTime = 1700000050;
    f.endTime = rec.eventTime;
    // Already empty after header; written out to show that this record has no queue name.
    f.queue[0] = '\0';
    f.resReq = text("resReq");
    strcpy(f.fromHost, kHost63.c_str());
    f.cwd = plain("/home/alice");
    f.inFile = plain("");
    f.outFile = plain("out");
    f.errFile = plain("err");
    f.jobFile = plain("job.4242");
    f.numAskedHosts = 2;
    // The same host twice, which must stay two entries to match the count of 2.
    f.askedHosts = names({"hostA", "hostA"});
    f.hostFactor = 1.5F;
    f.numExHosts = 3;
    f.execHosts = names({"hostA", "hostA", "hostB"});
    f.jobName = plain("task job");
    f.command = text("command");
    f.vyrRusage.utime = 1.5;
    f.vyrRusage.stime = 2.25;
    f.cpuTime = 3.75F;
    f.dependCond = plain("");
    f.preExecCmd = plain("");
    f.mailUser = plain("alice");
    // Seventy characters, longer than the fixed-size names used elsewhere here; the field is a
    // pointer, so the heap copy sets no limit.
    f.projectName = plain(std::string(70, 'p'));
    f.exitStatus = 0;
    f.maxNumProcessors = 2;
    f.loginShell = plain("/bin/sh");
    f.timeEvent = plain("");
    f.idx = 3;
    f.maxRMem = 10;
    f.maxRSwap = 20;
    f.inFileSpool = plain("");
    f.commandSpool = plain("");
    // At 130 characters, the longest string in this record.
    f.rsvId = plain(std::string(130, 'r'));
    f.sla = plain("gold");
    f.exceptMask = 1;
    f.additionalInfo = plain("");
    f.exitInfo = 2;
    f.warningAction = plain("");
    f.warningTimePeriod = -1;
    f.chargedSAAP = plain("");
    f.licenseProject = plain("lp");
    f.app = plain("app1");
    r.taskId = 17;
    r.taskIdx = 2;
    r.taskName = text("task");
    r.taskOptions = 4;
    r.taskExitReason = 5;
}

// One cluster's remote job-control result: two ids done, two failed.
rmtJobCtrlResult* rmtResults() {
    // One element, so callers set their count to 1. Each call allocates a fresh list, and no two
    // records share these pointers.
    auto* list = entries<rmtJobCtrlResult>(1);
    rmtJobCtrlResult& e = list[0];
    e.rmtCluster = plain("remote");
    e.rmtJobCtrlId = text("ctrl");
    e.numSuccJobId = 2;
    e.succJobIdArray = entries<int64_t>(2);
    e.succJobIdArray[0] = 21474837714LL;
    // Id 5 stands in the failed list as well, so the two lists have to be kept apart and not
    // merged by id.
    e.succJobIdArray[1] = 5;
    e.numFailJobId = 2;
    e.failJobIdArray = entries<int64_t>(2);
    // Runs parallel to failJobIdArray: id 5 failed for reason 1 and id 6 for reason 2. Both arrays
    // have numFailJobId elements.
    e.failReason = entries<int>(2);
    e.failJobIdArray[0] = 5;
    e.failReason[0] = 1;
    e.failJobIdArray[1] = 6;
    e.failReason[1] = 2;
    return list;
}

// Takes flat triples of start, end and step. {1, 10, 1, 20, 30, 2} makes two ranges, 1 to 10 by 1
// and 20 to 30 by 2.
void ranges(indexRangeList& list, std::initializer_list<int> values) {
    // Integer division: values beyond the last full triple are ignored, so four values still make
    // one range.
    list.indexRangeCnt = static_cast<int>(values.size() / 3);
    list.indexRangeStart = entries<int>(list.indexRangeCnt);
    list.indexRangeEnd = entries<int>(list.indexRangeCnt);
    list.indexRangeStep = entries<int>(list.indexRangeCnt);
    auto v = values.begin();
    for (int i = 0; i < list.indexRangeCnt; ++i) {
        list.indexRangeStart[i] = *v++;
        list.indexRangeEnd[i] = *v++;
        list.indexRangeStep[i] = *v++;
    }
}

// For records that hold the count and the three arrays directly, as jobSwitchRec does. It builds
// an indexRangeList and moves its pointers over.
template <typename Rec>
void recordRanges(Rec& r, std::initializer_list<int> values) {
    // The local list only carries the pointers; the arrays are on the heap and outlive it, and
    // from here on belong to the record.
    indexRangeList list{};
    ranges(list, values);
    r.indexRangeCnt = list.indexRangeCnt;
    r.indexRangeStart = list.indexRangeStart;
    r.indexRangeEnd = list.indexRangeEnd;
    r.indexRangeStep = list.indexRangeStep;
}

// Here the remote control results hang on a signal action record; the count of 1 matches the
// single element rmtResults returns.
void buildJobSigact(eventRec& rec) {
    jobSigactRec& r = rec.eventLog.jobSigactRec;
    r.jobId = 4242;
    r.period = -1;
    r.pid = 3101;
    r.jStatus = 4;
    r.reasons = 1;
    r.flags = 2;
    r.signalSymbol = plain("SIG_CHKPNT");
    r.actStatus = 3;
    r.idx = 3;
    r.rmtJobCtrlStage = 1;
    r.numRmtCtrlResult = 1;
    r.rmtCtrlResult = rmtResults();
}

// The full form of a switch: longest queue and user names, a remote result and two index ranges.
void buildJobSwitch(eventRec& rec) {
    jobSwitchRec& r = rec.eventLog.jobSwitchRec;
    r.userId = 1001;
    r.jobId = 4242;
    strcpy(r.queue, kQueue59.c_str());
    r.idx = 3;
    strcpy(r.userName, kUser59.c_str());
    r.srcCluster = plain("");
    r.dstCluster = text("dst");
    r.dstJobId = 8;
    r.rmtJobCtrlStage = 2;
    r.numRmtCtrlResult = 1;
    r.rmtCtrlResult = rmtResults();
    recordRanges(r, {1, 10, 1, 20, 30, 2});
}

// The lean counterpart of buildJobSwitch: short names, one range, and no remote results, so
// rmtCtrlResult stays null beside its count of 0.
void buildJobSwitch2(eventRec& rec) {
    jobSwitch2Rec& r = rec.eventLog.jobSwitch2Rec;
    r.userId = 1001;
    r.jobId = 4242;
    strcpy(r.queue, "night");
    strcpy(r.userName, "alice");
    recordRanges(r, {1, 5, 1});
    r.srcCluster = text("src");
    r.srcJobId = 11;
    r.dstCluster = plain("");
    r.rmtJobCtrlStage = -1;
    r.numRmtCtrlResult = 0;
}

// Carries both kinds of remote results: the older-shaped list of plain 64-bit ids from rmtResults
// and a second list whose ids are a base id plus index ranges.
void buildJobMove(eventRec& rec) {
    jobMoveRec& r = rec.eventLog.jobMoveRec;
    r.userId = 1001;
    r.jobId = 4242;
    r.position = 1;
    r.base = 2;
    r.idx = 3;
    strcpy(r.userName, "alice");
    r.rmtJobCtrlStage = 0;
    r.numRmtCtrlResult = 1;
    r.rmtCtrlResult = rmtResults();
    recordRanges(r, {2, 4, 1});
    r.numRmtCtrlResult2 = 1;
    r.rmtCtrlResult2 = entries<rmtJobCtrlResult2>(1);
    rmtJobCtrlResult2& e = r.rmtCtrlResult2[0];
    e.rmtCluster = plain("remote");
    e.rmtJobCtrlId = plain("");
    e.numSuccJobId = 1;
    e.succJobIdArray = entries<jobArrayId>(1);
    e.succJobIdArray[0].baseID = 4242;
    // An array id is a base with ranges, here 4242 with the indexes 1 to 3.
    ranges(e.succJobIdArray[0].arrayIndex, {1, 3, 1});
    e.numFailJobId = 1;
    e.failJobIdArray = entries<jobArrayId>(1);
    e.failJobIdArray[0].baseID = 7;
    // Two ranges for one failed id: 1 to 5, then 8 and 10.
    ranges(e.failJobIdArray[0].arrayIndex, {1, 5, 1, 8, 10, 2});
    e.failReason = entries<int>(1);
    e.failReason[0] = 3;
    r.tailValue = 9;
}

// The job is named by a string, 4242[1-5], instead of by number, and queue, user and host are heap
// strings here where jobNewRec has fixed arrays.
void buildJobModify2(eventRec& rec) {
    jobModify2Rec& r = rec.eventLog.jobModify2Rec;
    r.jobIdStr = plain("4242[1-5]");
    // Every optional field announced, so each is on the line.
    r.options = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800 | 0x10000 | 0x20000 |
                0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x2000000 | 0x20000000 |
                0x40000000;
    r.options2 = 0x2 | 0x80 | 0x100 | 0x200 | 0x2000 | 0x4000 | 0x8000 | 0x40000 | 0x80000 |
                 0x100000 | 0x200000;
    r.delOptions = 1;
    r.delOptions2 = 2;
    r.userId = 1001;
    r.userName = plain("alice");
    r.submitTime = 1700000001;
    r.umask = 18;
    r.numProcessors = 2;
    r.termTime = -1;
    r.sigValue = 9;
    r.jobName = text("name");
    r.queue = plain(kQueue59);
    r.numAskedHosts = 2;
    r.askedHosts = names({"hostA", "hostB"});
    r.resReq = text("resReq");
    // All twelve limits, 0 to 11, start at -1 here, unlike in buildJobNew; afterwards only limit 3
    // has a value.
    for (int i = 0; i < 12; ++i) {
        r.rLimits[i] = -1;
    }
    r.rLimits[3] = 4096;
    r.hostSpec = plain(kHost63);
    r.dependCond = plain("done(41)");
    r.timeEvent = plain("");
    r.subHomeDir = plain("/home/alice");
    r.inFile = plain("/dev/null");
    r.outFile = text("out");
    r.errFile = plain("err");
    r.command = text("command");
    r.inFileSpool = plain("/spool/in");
    r.commandSpool = plain("/spool/cmd");
    r.chkpntPeriod = 60;
    r.chkpntDir = plain("/chk");
    r.nxf = 1;
    r.xf = entries<xFile>(1);
    r.xf[0] = {text("sub"), plain("/tmp/x"), 3};
    r.jobFile = plain("job.4242");
    r.fromHost = plain("submit1");
    r.cwd = plain("/home/alice");
    r.preExecCmd = plain("");
    r.mailUser = plain("alice@example");
    r.projectName = plain("payroll");
    r.niosPort = 7001;
    r.maxNumProcessors = 4;
    r.loginShell = plain("/bin/sh");
    r.schedHostType = plain("LINUX");
    r.userGroup = plain("staff");
    r.exceptList = plain("");
    r.userPriority = 50;
    r.rsvId = plain("rsv#1");
    r.extsched = plain("");
    r.warningTimePeriod = 30;
    r.warningAction = plain("URG");
    r.jobGroup = plain("/payroll");
    r.sla = plain("gold");
    r.licenseProject = plain("lp");
    // Distinct bits again, 0xE95 together. Like the two option words above, it has to change along
    // with the fields it announces.
    r.options3 = 0x1 | 0x4 | 0x10 | 0x80 | 0x200 | 0x400 | 0x800;
    r.delOptions3 = 3;
    r.app = plain("app1");
    r.spsString = plain("sps");
    r.postExecCmd = text("post");
    r.runtimeEstimation = 600;
    r.requeueEValues = plain("99");
    r.initChkpntPeriod = 5;
    r.migThreshold = 7;
    r.notifyCmd = plain("");
    r.jobDescription = text("description");
    addValuePair(&r.submitExt, 7, "seven");
    r.srcCluster = plain("");
    r.dstCluster = plain("remote");
    r.dstJobId = 21474837714LL;
    r.options4 = 0x80 | 0x200000 | 0x800000;
    r.delOptions4 = 4;
    r.numAskedClusters = 1;
    r.askedClusters = names({"remote"});
    r.rmtJobCtrlStage = 1;
    r.numRmtCtrl = 1;
    r.rmtCtrl = rmtResults();
    r.outdir = plain("");
    r.mgTmpls = plain("tmpl");
    r.mgVmActions = plain("");
    r.network = {1, 2, 3, plain("tcp ib")};
    r.allocHostfilePath = plain("/tmp/hosts");
    r.allocHosts = entries<allocHostInfo>(1);
    // Two hosts and so two names and two slot counts, 2 and 1.
    r.allocHosts->numHosts = 2;
    r.allocHosts->hostNames = names({"hostA", "hostB"});
    r.allocHosts->numSlots = entries<int>(2);
    r.allocHosts->numSlots[0] = 2;
    r.allocHosts->numSlots[1] = 1;
    r.nStinFile = 1;
    r.stinFile = entries<stinFileEnt>(1);
    r.stinFile[0] = {1, plain("hostA"), text("name"), plain("abc123"), 4096, 1700000002};
    r.dataGrp = plain("dg");
    // Nothing in the second result list, which stays null.
    r.numRmtCtrlResult2 = 0;
}

void buildJobForward(eventRec& rec) {
    jobForwardRec& r = rec.eventLog.jobForwardRec;
    r.jobId = 4242;
    r.cluster = text("cluster");
    r.numReserHosts = 3;
    // The list keeps its repeated host, so the count is three although there are two different
    // names.
    r.reserHosts = names({"hostA", "hostA", "hostB"});
    r.idx = 3;
    r.jobRmtAttr = 2;
    r.srcCluster = plain("local");
    r.srcJobId = 4242;
    // Too large for 32 bits while srcJobId beside it is small, so the width of each field is
    // tested on its own.
    r.dstJobId = 21474837714LL;
    r.effectiveResReq = text("select");
    r.ineligiblePendingTime = 12;
}

void buildJobForce(eventRec& rec) {
    jobForceRec& r = rec.eventLog.jobForceRec;
    r.userId = 1001;
    r.numExecHosts = 2;
    r.execHosts = names({"hostA", "hostB"});
    r.jobId = 4242;
    r.idx = 3;
    r.options = 1;
    strcpy(r.userName, kUser59.c_str());
    // A long text of 512 characters behind a pointer; with the terminator it needs 513 bytes.
    r.optText42 = plain(std::string(512, 't'));
    r.rmtJobCtrlStage = 0;
    r.numRmtCtrl = 1;
    r.rmtCtrl = rmtResults();
}

void buildJobChunk(eventRec& rec) {
    jobChunkRec& r = rec.eventLog.jobChunkRec;
    // The length of memJobId; the ids themselves are 64 bits wide, and the third one needs that
    // width.
    r.memSize = 3;
    r.memJobId = entries<int64_t>(3);
    r.memJobId[0] = 4242;
    r.memJobId[1] = 4243;
    r.memJobId[2] = 21474837714LL;
    r.numExHosts = 2;
    r.execHosts = names({"hostA", "hostB"});
    r.nextStatusNo = 4;
    r.numAllocSlots = 3;
    r.allocSlots = names({"hostA", "hostA", "hostB"});
}

// Fills a start record nested in another record, which is why it takes the jobStartRec itself and
// not an eventRec. Strings are empty but allocated, and the host and slot lists have two entries
// each.
void startRecord(jobStartRec& r) {
    r.jobId = 4242;
    r.jStatus = 4;
    r.jobPid = 3101;
    r.jobPGid = 3101;
    r.hostFactor = 1.0F;
    r.numExHosts = 2;
    r.execHosts = names({"hostA", "hostB"});
    r.queuePreCmd = plain("");
    r.queuePostCmd = plain("");
    r.userGroup = plain("");
    r.idx = 3;
    r.additionalInfo = plain("");
    r.duration4PreemptBackfill = 2147483647;
    r.effectiveResReq = plain("");
    r.srcCluster = plain("");
    r.dstCluster = plain("");
    r.nextStatusNo = -1;
    r.numAllocSlots = 2;
    r.allocSlots = names({"hostA", "hostB"});
}

void buildJobProvisionStart(eventRec& rec) {
    jobProvisionStartRec& r = rec.eventLog.jobProvisionStartRec;
    r.jobId = 4242;
    r.idx = 3;
    r.provision_reqid = text("req");
    r.provisionFlags = 0x80 | 0x1;
    // Says that the nested start record is present; it is set together with the startRecord call
    // below.
    r.hasJobStartLog = 1;
    startRecord(r.jobStartLog);
    r.liveMigrateHost = plain("hostC");
}

void buildJobProvisionEnd(eventRec& rec) {
    jobProvisionEndRec& r = rec.eventLog.jobProvisionEndRec;
    r.jobId = 4242;
    r.idx = 3;
    r.provision_reqid = plain("req-1");
    r.provisionFlags = 0x80;
    r.state = 2;
    r.numExecHosts = 2;
    r.execHosts = names({"hostA", "hostB"});
    // This list and its count are separate from the execution hosts above: one entry against two.
    r.numHosts = 1;
    r.hosts = names({"hostC"});
    r.liveMigrateHost = plain("hostC");
}

void buildJobProvHost(eventRec& rec) {
    jobProvHostRec& r = rec.eventLog.jobProvHostRec;
    r.jobId = 4242;
    r.idx = 3;
    r.status = 1;
    r.hasJobStartLog = 1;
    r.numHost = 3;
    // The entry 2*hostB is a single string and counts once, so numHost is 3 and hostStatusList
    // needs three elements.
    r.hosts = names({"hostA", "hostA", "2*hostB"});
    r.hostStatusList = entries<int>(3);
    r.hostStatusList[0] = 0;
    r.hostStatusList[1] = 1;
    r.hostStatusList[2] = -1;
    startRecord(r.jobStartLog);
}

void buildJobDataStage(eventRec& rec) {
    jobDataStageRec& r = rec.eventLog.jobDataStageRec;
    r.jobId = 4242;
    r.idx = 3;
    r.id = 5;
    r.flags = 1;
    r.state = 2;
    // The length of hosts below.
    r.nHosts = 2;
    r.hosts = names({"hostA", "hostB"});
    r.userName = plain("alice");
    r.minSize = 1024;
    r.size = 5000000000LL;
    r.stageInCmd = text("in");
    r.stageOutCmd = plain("");
    r.stageJobId = 4300;
    r.stageJobExitStatus = 0;
    r.exitStatus = 1;
}

void buildJobAccept(eventRec& rec) {
    jobAcceptRec& r = rec.eventLog.jobAcceptRec;
    r.jobId = 4242;
    r.remoteJid = 21474837714LL;
    r.cluster = text("cluster");
    r.idx = 3;
    r.jobRmtAttr = 2;
    r.dstCluster = plain("");
    // Also beyond 32 bits but different from remoteJid, so the two remote ids can't be confused.
    r.dstJobId = 5000000000LL;
}

void buildGroup(eventRec& rec) {
    // Adding and modifying use the same structure in two members of eventLog; the type stamped by
    // header decides which one is filled.
    grpAddRec& r = rec.type == EVENT_GRP_ADD ? rec.eventLog.grpAddRec : rec.eventLog.grpModRec;
    r.userId = 1001;
    r.submitTime = 1700000001;
    strcpy(r.userName, kUser59.c_str());
    r.depCond = plain("done(/a)");
    r.timeEvent = plain("");
    r.groupSpec = plain("/payroll/build");
    r.descSpec = text("desc");
    r.delOptions = 0x4;
    r.delOptions2 = 1;
    r.fromVantorel = 2;
    r.sla = plain("gold");
    r.maxJLimit = 2147483647;
    r.grpFlag = 1;
    // The new owner is set only for a modification; an added group keeps id 0 and an empty name.
    if (rec.type == EVENT_GRP_MOD) {
        r.new_owner_id = 1002;
        strcpy(r.new_owner_name, "bob");
    }
}

void buildGrpCtrl(eventRec& rec) {
    grpCtrlRec& r = rec.eventLog.grpCtrlRec;
    r.userId = 1001;
    strcpy(r.userName, "alice");
    r.groupSpec = text("group");
    r.options = 1;
    r.ctrlOp = 2;
}

void buildGrpStatus(eventRec& rec) {
    grpStatusRec& r = rec.eventLog.grpStatusRec;
    r.groupSpec = plain("/payroll");
    r.status = 2;
    r.oldStatus = 1;
}

void buildQueueCtrl(eventRec& rec) {
    queueCtrlRec& r = rec.eventLog.queueCtrlRec;
    r.opCode = 1;
    strcpy(r.queue, kQueue59.c_str());
    r.userId = 1001;
    strcpy(r.userName, "alice");
    // Takes 512 bytes with its terminator, so the fixed message array must have at least that much
    // room.
    strcpy(r.message, std::string(511, 'm').c_str());
}

void buildHostCtrl(eventRec& rec) {
    hostCtrlRec& r = rec.eventLog.hostCtrlRec;
    r.opCode = 2;
    strcpy(r.host, kHost63.c_str());
    r.userId = 0;
    strcpy(r.userName, "root");
    // Quotes inside a fixed array, where the other builders mostly put them into heap strings.
    strcpy(r.message, "closed \"for\" repair");
}

void buildHghostCtrl(eventRec& rec) {
    eventHghostCtrlRec& r = rec.eventLog.eventHghostCtrlRec;
    r.opCode = 3;
    strcpy(r.host, "hostA");
    // An empty group name between a host and a user, which has to keep its place in the line.
    strcpy(r.grpname, "");
    r.userId = 1001;
    strcpy(r.userName, "alice");
    strcpy(r.message, "");
}

void buildVqmDie(eventRec& rec) {
    vqmDieRec& r = rec.eventLog.vqmDieRec;
    strcpy(r.master, "master1");
    r.numRemoveJobs = 3;
    r.exitCode = -1;
    // Followed by one more number, so the message is not the last value set in this record.
    strcpy(r.message, "shutdown");
    r.numHostStautsLogs = 7;
}

void buildVqmStart(eventRec& rec) {
    vqmStartRec& r = rec.eventLog.vqmStartRec;
    strcpy(r.master, "master1");
    // Forty bytes with the terminator go into the fixed cluster array.
    strcpy(r.cluster, std::string(39, 'c').c_str());
    r.numHosts = 4;
    r.numQueues = 5;
}

void buildUnfulfill(eventRec& rec) {
    // Eight values by position, among them -1 and 0, in the member order of unfulfillRec.
    rec.eventLog.unfulfillRec = {4242, 1, 9, 15, 2, -1, 0, 3};
}

void buildLoadIndex(eventRec& rec) {
    loadIndexRec& r = rec.eventLog.loadIndexRec;
    r.nIdx = 3;
    // The middle name is empty but still counts, so nIdx is 3; skipping it would shift mem to the
    // second place.
    r.name = names({"r15s", "", "mem"});
}

// One builder for the four calendar types: new, modify, delete and undelete all store their data
// in calNewRec, so only the header tells them apart.
void buildCalendar(eventRec& rec) {
    calNewRec& r = rec.eventLog.calNewRec;
    r.options = 3;
    r.userId = 500;
    r.name = plain("weekdays");
    r.desc = text("desc");
    r.calExpr = plain("*:*:*:1-5");
}

void buildLogSwitch(eventRec& rec) {
    // A single number is the whole content of this record.
    rec.eventLog.logSwitchRec.lastJobId = 1234;
}

void buildCpuprofileStatus(eventRec& rec) {
    cpuprofileStatusRec& r = rec.eventLog.cpuprofileStatusRec;
    strcpy(r.servicePartition, "sp1");
    r.slotsRequired = 8;
    r.slotsAllocated = 6;
    r.slotsBorrowed = 1;
    r.slotsLent = 2;
}

void buildHostPowerStatus(eventRec& rec) {
    hostPowerStatusRec& r = rec.eventLog.hostPowerStatusRec;
    r.reqId = 1;
    r.status = 2;
    r.trigger = 3;
    r.triggerName = plain("policy");
    r.opCode = 4;
    r.numHosts = 3;
    // Three entries with hostA repeated, matching numHosts.
    r.hosts = names({"hostA", "hostA", "hostB"});
    r.message = text("message");
}

void buildChkpnt(eventRec& rec) {
    chkpntRec& r = rec.eventLog.chkpntRec;
    r.jobId = 4242;
    r.period = 600;
    r.pid = 3101;
    r.ok = 1;
    r.flags = 2;
    r.idx = 3;
    r.srcCluster = plain("src");
    r.srcJobId = 11;
    // The source side is filled and the destination is empty with id 0; buildMig has it the other
    // way round.
    r.dstCluster = plain("");
    r.dstJobId = 0;
}

void buildMig(eventRec& rec) {
    migRec& r = rec.eventLog.migRec;
    r.jobId = 4242;
    r.numAskedHosts = 2;
    r.askedHosts = names({"hostA", "hostB"});
    r.userId = 1001;
    r.idx = 3;
    strcpy(r.userName, "alice");
    r.srcCluster = plain("");
    r.dstCluster = plain("remote");
    r.dstJobId = 8;
    r.sig1Flags = 1;
    // A negative action number next to an action text with quotes.
    r.acAction = -1;
    r.acActionStr = text("action");
}

void buildMigTimeout(eventRec& rec) {
    // Positional: the job id first, then the index.
    rec.eventLog.migTimeoutRec = {4242, 3};
}

// The one builder whose list is a library queue and not an array with a count. numOccupyRequests
// has to equal the number of requests appended below.
void buildJobOccupyReq(eventRec& rec) {
    jobOccupyReqRec& r = rec.eventLog.jobOccupyReqRec;
    r.userId = 1001;
    r.jobId = 4242;
    r.numOccupyRequests = 2;
    // The queue must exist before the first append. It is given the functions that compare and
    // free its elements.
    lockedQueueCreate(&r.occupyReqQueue, occupyReqCompare, freeOccupyReq);
    const char* const clusters[] = {"east", "west"};
    for (int i = 0; i < 2; ++i) {
        // Each request is allocated on its own, because the queue is handed the pointer; a local
        // variable would be gone when the builder returns.
        auto* request = entries<occupyReq>(1);
        request->jobId = 4242;
        request->execJid = 21474837714LL + i;
        request->execCluster = plain(clusters[i]);
        // The first request has one host and the second two, in step with the lists chosen on the
        // next line.
        request->numOccupyHosts = i + 1;
        request->occupyHosts = i == 0 ? names({"hostA"}) : names({"hostB", "hostC"});
        lockedQueueAppend(request, r.occupyReqQueue);
    }
    r.idx = 3;
    strcpy(r.userName, "alice");
}

void buildJobVacated(eventRec& rec) {
    jobVacatedRec& r = rec.eventLog.jobVacatedRec;
    r.userId = 1001;
    r.jobId = 4242;
    r.idx = 3;
    strcpy(r.userName, "alice");
}

// Nests three levels: the record points to one host specification, which holds the task entries
// and the key and value pairs, and a task entry in turn holds a list of cpus.
void buildJobFanoutInfo(eventRec& rec) {
    jobFanoutInfoRec& r = rec.eventLog.jobFanoutInfoRec;
    r.jobId = 21474837714LL;
    r.fanoutLong = -1;
    r.fanoutInt1 = 1;
    r.fanoutInt2 = 2;
    r.fanoutInt3 = 3;
    r.hostSpec = entries<fanoutHostSpec>(1);
    fanoutHostSpec& host = *r.hostSpec;
    host.hostName = plain("hostA");
    host.numTaskAffSpecs = 2;
    host.taskAffSpecs = entries<taskAffSpec>(2);
    // The first entry has a list of two cpus, the second a null list, so both cases are covered.
    host.taskAffSpecs[0] = {1, 0, 2, 1, 2, entries<uint16_t>(2)};
    host.taskAffSpecs[0].cpus[0] = 0;
    // The largest value a uint16_t can hold.
    host.taskAffSpecs[0].cpus[1] = 65535;
    host.taskAffSpecs[1] = {0, 1, 1, 1, 0, nullptr};
    host.numKeyVals = 1;
    host.keyVals = entries<keyVal>(1);
    host.keyVals[0] = {plain("gpu"), text("value")};
}

void buildAdrsvFinish(eventRec& rec) {
    eventAdrsvFinishRec& r = rec.eventLog.eventAdrsvFinishRec;
    r.rsvReqTime = 1700000001;
    r.options = 1;
    r.uid = 1001;
    r.rsvId = plain("rsv#1");
    r.name = text("name");
    r.numReses = 2;
    r.alloc = entries<rsvAlloc>(2);
    r.alloc[0] = {plain("hostA"), 4};
    // An entry with an empty host name and 0, which still counts towards numReses.
    r.alloc[1] = {plain(""), 0};
    r.timeWindow = plain("8:0-17:0");
    r.duration = 3600;
    r.creator = plain("alice");
    r.rsvUnit = plain("slot");
    r.users = plain("alice bob");
}

void buildResizeNotifyStart(eventRec& rec) {
    jobResizeNotifyStartRec& r = rec.eventLog.jobResizeNotifyStartRec;
    r.jobId = 4242;
    r.idx = 3;
    r.notifyId = 1;
    r.numResizeHosts = 2;
    r.resizeHosts = names({"hostA", "hostB"});
    r.flags = 4;
    r.nextStatusNo = 6;
    // The slot list is longer than the host list because hostA appears twice, so each list needs
    // its own count.
    r.numResizeHosts4Slots = 3;
    r.resizeHosts4Slots = names({"hostA", "hostA", "hostB"});
}

void buildResizeNotifyAccept(eventRec& rec) {
    // By position, with the values in the member order of the accept record; the done record below
    // has its own, shorter order.
    rec.eventLog.jobResizeNotifyAcceptRec = {4242, 3, 1, 3201, 3200, 0, 7};
}

void buildResizeNotifyDone(eventRec& rec) {
    rec.eventLog.jobResizeNotifyDoneRec = {4242, 3, 1, 2, 8};
}

void buildResizeRelease(eventRec& rec) {
    jobResizeReleaseRec& r = rec.eventLog.jobResizeReleaseRec;
    r.jobId = 4242;
    r.idx = 3;
    r.reqId = 2;
    r.options = 1;
    r.userId = 1001;
    r.userName = plain("alice");
    r.resizeNotifyCmd = text("notify");
    r.numResizeHosts = 1;
    r.resizeHosts = names({"hostB"});
    // Parsed from text as in buildJobStart, this time for hostB, the host that resizeHosts names.
    r.affinity = parseAffinityAllocField("{c;1;[1.00;hostB(0;/0/0/1:c:o:0;)]}");
    r.nextStatusNo = 9;
    r.numResizeHosts4Slots = 2;
    r.resizeHosts4Slots = names({"hostB", "hostB"});
}

void buildResizeCancel(eventRec& rec) {
    jobResizeCancelRec& r = rec.eventLog.jobResizeCancelRec;
    r.jobId = 4242;
    r.idx = 3;
    r.userId = 1001;
    // Empty but allocated, so a writer finds a string here and not a null pointer.
    r.userName = plain("");
    r.nextStatusNo = -1;
}

void buildJobResize(eventRec& rec) {
    jobResizeRec& r = rec.eventLog.jobResizeRec;
    r.jobId = 4242;
    r.idx = 3;
    r.startTime = 1700000050;
    r.userId = 1001;
    strcpy(r.userName, "alice");
    r.resizeType = 1;
    r.lastResizeStartTime = 1700000060;
    r.lastResizeFinishTime = 1700000070;
    r.numExecHosts = 2;
    r.execHosts = names({"hostA", "hostB"});
    r.numResizeHosts = 1;
    r.resizeHosts = names({"hostB"});
    r.numAllocSlots = 3;
    r.allocSlots = names({"hostA", "hostA", "hostB"});
    // No resized slots, so that list stays null, although one resized host is given above.
    r.numResizeSlots = 0;
    // Announces the trigger numbers. There is no count for them in this builder, so the three
    // elements allocated here are a fixed number.
    r.hasTrigger = 1;
    r.trigger = entries<int>(3);
    r.trigger[0] = 1;
    r.trigger[1] = -2;
    r.trigger[2] = 3;
}

// Has both bounds, 1 and 8, and an empty notify command, where buildResizeRelease gives one with
// quotes.
void buildResizeRequest(eventRec& rec) {
    jobResizeRequestRec& r = rec.eventLog.jobResizeRequestRec;
    r.jobId = 4242;
    r.idx = 3;
    r.options = 1;
    r.userId = 1001;
    r.userName = plain("alice");
    r.resizeNotifyCmd = plain("");
    r.min = 1;
    r.max = 8;
    r.nextStatusNo = 10;
}

// The single list of supported types: buildRecord and builtTypes both work from it, so a new type
// becomes available to both by one entry here. Types with a common layout share a builder.
const std::map<int, std::function<void(eventRec&)>>& builders() {
    // Built once, on the first call, and kept until the program ends, which keeps the returned
    // reference valid.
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
        {EVENT_VQH_JOB_STATUS, buildVqhJobStatus},
        {EVENT_VQH_UNREPORTED_STATUS, buildVqhUnreportedStatus},
        {EVENT_VQH_ASYNC_JOB_STATUS_REQ, buildVqhAsyncJobStatusReq},
        {EVENT_VQH_ASYNC_JOB_STATUS_REPLY, buildVqhAsyncJobStatusReply},
        {EVENT_VQH_JOB_START_ACCEPT, buildVqhJobStartAccept},
        {EVENT_TASK_FINISH, buildTaskFinish},
        {EVENT_JOB_SIGACT, buildJobSigact},
        {EVENT_JOB_SWITCH, buildJobSwitch},
        {EVENT_JOB_SWITCH2, buildJobSwitch2},
        {EVENT_JOB_MOVE, buildJobMove},
        {EVENT_JOB_MODIFY2, buildJobModify2},
        {EVENT_JOB_FORWARD, buildJobForward},
        {EVENT_JOB_FORCE, buildJobForce},
        {EVENT_JOB_CHUNK, buildJobChunk},
        {EVENT_JOB_PROVISION_START, buildJobProvisionStart},
        {EVENT_JOB_PROVISION_END, buildJobProvisionEnd},
        {EVENT_JOB_PROV_HOST, buildJobProvHost},
        {EVENT_JOB_DATA_STAGE, buildJobDataStage},
        {EVENT_JOB_ACCEPT, buildJobAccept},
        {EVENT_GRP_ADD, buildGroup},
        {EVENT_GRP_MOD, buildGroup},
        {EVENT_GRP_CTRL, buildGrpCtrl},
        {EVENT_GRP_STATUS, buildGrpStatus},
        {EVENT_QUEUE_CTRL, buildQueueCtrl},
        {EVENT_HOST_CTRL, buildHostCtrl},
        {EVENT_HGHOST_CTRL, buildHghostCtrl},
        {EVENT_VQM_DIE, buildVqmDie},
        {EVENT_VQM_START, buildVqmStart},
        {EVENT_UNFULFILL, buildUnfulfill},
        {EVENT_LOAD_INDEX, buildLoadIndex},
        {EVENT_CAL_NEW, buildCalendar},
        {EVENT_CAL_MODIFY, buildCalendar},
        {EVENT_CAL_DELETE, buildCalendar},
        {EVENT_CAL_UNDELETE, buildCalendar},
        {EVENT_LOG_SWITCH, buildLogSwitch},
        {EVENT_CPUPROFILE_STATUS, buildCpuprofileStatus},
        {EVENT_HOST_POWER_STATUS, buildHostPowerStatus},
        {EVENT_CHKPNT, buildChkpnt},
        {EVENT_MIG, buildMig},
        {EVENT_MIG_TIMEOUT, buildMigTimeout},
        {EVENT_JOB_OCCUPY_REQ, buildJobOccupyReq},
        {EVENT_JOB_VACATED, buildJobVacated},
        {EVENT_JOB_FANOUT_INFO, buildJobFanoutInfo},
        {EVENT_ADRSV_FINISH, buildAdrsvFinish},
        {EVENT_JOB_RESIZE_NOTIFY_START, buildResizeNotifyStart},
        {EVENT_JOB_RESIZE_NOTIFY_ACCEPT, buildResizeNotifyAccept},
        {EVENT_JOB_RESIZE_NOTIFY_DONE, buildResizeNotifyDone},
        {EVENT_JOB_RESIZE_RELEASE, buildResizeRelease},
        {EVENT_JOB_RESIZE_CANCEL, buildResizeCancel},
        {EVENT_JOB_RESIZE, buildJobResize},
        {EVENT_JOB_RESIZE_REQUEST, buildResizeRequest},
    };
    return table;
}

}  // namespace

// Returns the record by value. The copy carries the same pointers to heap memory, so copies of a
// record share their strings and lists, and freeing through one of them invalidates the others.
eventRec buildRecord(int type) {
    eventRec rec;
    // Before the builder, since it clears the record and several builders read the type or time.
    header(rec, type);
    // at() throws std::out_of_range for a type that has no entry; it never hands back an empty
    // record.
    builders().at(type)(rec);
    return rec;
}

// The keys of the builder table, in ascending order because std::map sorts them. buildRecord
// accepts each of them, so a test can loop over this list to cover all types.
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

// Passes the record on by address and returns the library's result unchanged; the file stays open
// and remains the caller's.
int writeRecordBody(FILE* out, const eventRec& rec) {
    return writeEventRecordBody_(out, &rec);
}

// Turns the library's heap string into a std::string.
std::string recordLine(const eventRec& rec) {
    char* line = eventRecordLine_(&rec);
    // A null line becomes an empty string, because constructing a std::string from null is
    // undefined.
    std::string text = line != nullptr ? line : "";
    // Only after the copy above; free accepts null, so that case needs no branch.
    free(line);
    return text;
}

// Reads lines of the form label, tab, text into a map. A file that can't be opened gives an empty
// map, not an error, so callers should check that the labels they need are there.
std::map<std::string, std::string> labelledLines(const std::string& fixture) {
    std::map<std::string, std::string> lines;
    std::ifstream in(fixturePath(fixture));
    std::string line;
    while (std::getline(in, line)) {
        // The empty test comes first, so line[0] is read only when there is a character.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first tab separates; later tabs belong to the text. A line without a tab is
        // skipped.
        size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            // getline removes the newline, so it is put back. If a label occurs twice, the later
            // line replaces the earlier one.
            lines[line.substr(0, tab)] = line.substr(tab + 1) + "\n";
        }
    }
    return lines;
}

std::string fixturePath(const std::string& name) {
    // Relative to the source tree given by WK_SOURCE_DIR, so the directory a test is started in
    // doesn't matter.
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/" + name;
}

}  // namespace wktest
