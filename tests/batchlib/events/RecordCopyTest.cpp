// Releasing and copying records by their type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HeapBalance.h"
#include "batchlib/xdr/affinityData.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/events/eventRec.h"

namespace {

char* text(const std::string& value) {
    return strdup(value.c_str());
}

char** textList(std::initializer_list<const char*> items) {
    auto** list = static_cast<char**>(calloc(items.size(), sizeof(char*)));
    size_t i = 0;
    for (const char* item : items) {
        list[i++] = strdup(item);
    }
    return list;
}

int* ints(std::initializer_list<int> values) {
    auto* array = static_cast<int*>(calloc(values.size(), sizeof(int)));
    size_t i = 0;
    for (int v : values) {
        array[i++] = v;
    }
    return array;
}

// Every text field of a JOB_NEW record, so that a test can fill and check
// them all.
std::vector<char**> jobNewTexts(jobNewRec& r) {
    return {&r.resReq,
            &r.cwd,
            &r.chkpntDir,
            &r.inFile,
            &r.outFile,
            &r.errFile,
            &r.inFileSpool,
            &r.commandSpool,
            &r.jobSpoolDir,
            &r.subHomeDir,
            &r.jobFile,
            &r.dependCond,
            &r.timeEvent,
            &r.jobName,
            &r.command,
            &r.preExecCmd,
            &r.mailUser,
            &r.projectName,
            &r.schedHostType,
            &r.loginShell,
            &r.userGroup,
            &r.exceptList,
            &r.rsvId,
            &r.jobGroup,
            &r.extsched,
            &r.warningAction,
            &r.sla,
            &r.licenseProject,
            &r.app,
            &r.postExecCmd,
            &r.requeueEValues,
            &r.notifyCmd,
            &r.jobDescription,
            &r.srcCluster,
            &r.dstCluster,
            &r.flow_id,
            &r.subcwd,
            &r.outdir,
            &r.mgTmpls,
            &r.mgVmActions,
            &r.network.protocols,
            &r.allocHostfilePath,
            &r.dataGrp};
}

void fillJobNew(eventRec& rec) {
    rec = eventRec{};
    strcpy(rec.version, "10.1");
    rec.type = EVENT_JOB_NEW;
    jobNewRec& r = rec.eventLog.jobNewRec;
    r.jobId = 4242;
    int n = 0;
    for (char** field : jobNewTexts(r)) {
        *field = text("text" + std::to_string(n++));
    }
    r.numAskedHosts = 2;
    r.askedHosts = textList({"hostA", "hostB"});
    r.numAskedClusters = 1;
    r.askedClusters = textList({"c1"});
    r.nxf = 1;
    r.xf = static_cast<xFile*>(calloc(1, sizeof(xFile)));
    r.xf[0] = {text("sub"), text("exec"), 3};
    addValuePair(&r.submitExt, 1062, "project");
    r.allocHosts = static_cast<allocHostInfo*>(calloc(1, sizeof(allocHostInfo)));
    r.allocHosts->numHosts = 1;
    r.allocHosts->hostNames = textList({"hostA"});
    r.allocHosts->numSlots = ints({4});
    r.nStinFile = 1;
    r.stinFile = static_cast<stinFileEnt*>(calloc(1, sizeof(stinFileEnt)));
    r.stinFile[0] = {1, text("h"), text("n"), text("x"), 10, 20};
}

void fillJobSignal(eventRec& rec) {
    rec = eventRec{};
    rec.type = EVENT_JOB_SIGNAL;
    jobSignalRec& r = rec.eventLog.jobSignalRec;
    r.signalSymbol = text("SIGKILL");
    r.srcCluster = text("src");
    r.dstCluster = text("dst");
    r.arrayIndex.indexRangeCnt = 2;
    r.arrayIndex.indexRangeStart = ints({1, 20, 10, 30, 1, 2});
    r.arrayIndex.indexRangeEnd = r.arrayIndex.indexRangeStart + 2;
    r.arrayIndex.indexRangeStep = r.arrayIndex.indexRangeStart + 4;
    strcpy(r.userName, "alice");
}

rmtJobCtrlResult2 rmt2WithTwoFailures() {
    rmtJobCtrlResult2 r{};
    r.rmtCluster = text("remote");
    r.rmtJobCtrlId = text("ctl");
    r.numSuccJobId = 1;
    r.succJobIdArray = static_cast<jobArrayId*>(calloc(1, sizeof(jobArrayId)));
    r.succJobIdArray[0].baseID = 7;
    r.succJobIdArray[0].arrayIndex = {1, ints({1}), ints({5}), ints({1})};
    r.numFailJobId = 2;
    r.failJobIdArray = static_cast<jobArrayId*>(calloc(2, sizeof(jobArrayId)));
    r.failJobIdArray[0].baseID = 8;
    r.failJobIdArray[1].baseID = 9;
    r.failReason = ints({11, 12});
    return r;
}

void fillJobMove(eventRec& rec) {
    rec = eventRec{};
    rec.type = EVENT_JOB_MOVE;
    jobMoveRec& r = rec.eventLog.jobMoveRec;
    r.numRmtCtrlResult = 1;
    r.rmtCtrlResult = static_cast<rmtJobCtrlResult*>(calloc(1, sizeof(rmtJobCtrlResult)));
    r.rmtCtrlResult[0].rmtCluster = text("remote");
    r.rmtCtrlResult[0].rmtJobCtrlId = text("id");
    r.rmtCtrlResult[0].numSuccJobId = 1;
    r.rmtCtrlResult[0].succJobIdArray = static_cast<int64_t*>(calloc(1, sizeof(int64_t)));
    r.indexRangeCnt = 1;
    r.indexRangeStart = ints({1});
    r.indexRangeEnd = ints({9});
    r.indexRangeStep = ints({2});
    r.numRmtCtrlResult2 = 1;
    r.rmtCtrlResult2 = static_cast<rmtJobCtrlResult2*>(calloc(1, sizeof(rmtJobCtrlResult2)));
    r.rmtCtrlResult2[0] = rmt2WithTwoFailures();
}

void fillJobFinish(eventRec& rec) {
    rec = eventRec{};
    rec.type = EVENT_JOB_FINISH;
    jobFinishRec& r = rec.eventLog.jobFinishRec;
    r.jobName = text("7:payroll:build");
    r.command = text("make all");
    r.numExHosts = 2;
    r.execHosts = textList({"hostA", "hostB"});
    r.numAllocSlots = 3;
    r.allocSlots = textList({"hostA", "hostA", "hostB"});
    addValuePair(&r.submitExt, 1, "one");
    r.numhRusage = 1;
    r.hostRusage = static_cast<hRusage*>(calloc(1, sizeof(hRusage)));
    r.hostRusage[0].host = text("hostA");
    r.hostRusage[0].hostExtendInfo.numParams = 1;
    r.hostRusage[0].hostExtendInfo.params = static_cast<paramEntry*>(calloc(1, sizeof(paramEntry)));
    r.hostRusage[0].hostExtendInfo.params[0].key = text("HOST_GPU_USAGE");
    r.hostRusage[0].hostExtendInfo.params[0].value = text("12");
    r.numGPURusages = 1;
    r.GPURusages = static_cast<GPURusage*>(calloc(1, sizeof(GPURusage)));
    r.GPURusages[0].hostname = text("hostA");
    r.GPURusages[0].numkvs = 1;
    r.GPURusages[0].kvs = static_cast<keyValue*>(calloc(1, sizeof(keyValue)));
    r.GPURusages[0].kvs[0] = {text("mem"), text("12")};
    r.affinity = parseAffinityAllocField("{c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}");
    r.num_network = 1;
    r.networkAlloc = static_cast<networkAlloc*>(calloc(1, sizeof(networkAlloc)));
    r.networkAlloc[0] = {text("net1"), 2};
    r.indexRangeCnt = 1;
    r.indexRangeStart = ints({1});
    r.indexRangeEnd = ints({5});
    r.indexRangeStep = ints({1});
}

void fillJobModify2(eventRec& rec) {
    rec = eventRec{};
    rec.type = EVENT_JOB_MODIFY2;
    jobModify2Rec& r = rec.eventLog.jobModify2Rec;
    r.jobIdStr = text("4242");
    r.jobName = text("renamed");
    r.numAskedHosts = 1;
    r.askedHosts = textList({"hostC"});
    r.numRmtCtrlResult2 = 1;
    r.rmtCtrlResult2 = static_cast<rmtJobCtrlResult2*>(calloc(1, sizeof(rmtJobCtrlResult2)));
    r.rmtCtrlResult2[0] = rmt2WithTwoFailures();
    addValuePair(&r.submitExt, 5, "five");
}

}  // namespace

TEST(RecordRelease, JobNewLeavesNoOwnedPointerAndGivesBackEveryBlock) {
    HeapBalance balance;
    eventRec rec;
    fillJobNew(rec);
    freeLogRec(&rec);
    long held = balance.held();
    jobNewRec& r = rec.eventLog.jobNewRec;
    for (char** field : jobNewTexts(r)) {
        EXPECT_EQ(*field, nullptr);
    }
    EXPECT_EQ(r.askedHosts, nullptr);
    EXPECT_EQ(r.askedClusters, nullptr);
    EXPECT_EQ(r.xf, nullptr);
    EXPECT_EQ(r.submitExt, nullptr);
    EXPECT_EQ(r.allocHosts, nullptr);
    EXPECT_EQ(r.stinFile, nullptr);
    EXPECT_EQ(r.nStinFile, 0);
    EXPECT_EQ(r.nxf, 0);
    // Numbers and text-list counts may stay.
    EXPECT_EQ(r.jobId, 4242);
    if (HeapBalance::available()) {
        EXPECT_EQ(held, 0);
    }
}

TEST(RecordRelease, ListWithoutEntriesButWithAnArrayIsFreed) {
    HeapBalance balance;
    eventRec rec{};
    rec.type = EVENT_LOAD_INDEX;
    rec.eventLog.loadIndexRec.nIdx = 0;
    rec.eventLog.loadIndexRec.name = static_cast<char**>(calloc(4, sizeof(char*)));
    freeLogRec(&rec);
    EXPECT_EQ(rec.eventLog.loadIndexRec.name, nullptr);
    if (HeapBalance::available()) {
        EXPECT_EQ(balance.held(), 0);
    }
}

TEST(RecordRelease, RecordsOfNumbersOnlyAreLeftAlone) {
    for (int type :
         std::vector<int>{EVENT_QUEUE_CTRL, EVENT_JOB_REQUEUE, EVENT_MIG_TIMEOUT, 31, 0, 200}) {
        eventRec rec{};
        rec.type = type;
        memset(&rec.eventLog, 0x5a, sizeof rec.eventLog);
        eventRec before = rec;
        freeLogRec(&rec);
        EXPECT_EQ(memcmp(&before, &rec, sizeof rec), 0) << type;
    }
    freeLogRec(nullptr);
}

TEST(RecordCopy, RefusedTypesLeaveTheTargetAsItWas) {
    for (int type :
         std::vector<int>{EVENT_QUEUE_CTRL, EVENT_CAL_NEW, EVENT_JOB_CHUNK, EVENT_HOST_POWER_STATUS,
                          EVENT_VQH_UNREPORTED_STATUS, 0, 31, 85, -1}) {
        eventRec src{};
        src.type = type;
        strcpy(src.version, "10.1");
        eventRec dst{};
        memset(&dst, 0x33, sizeof dst);
        eventRec before = dst;
        EXPECT_EQ(copyLogRec(&dst, &src), -1) << type;
        EXPECT_EQ(memcmp(&before, &dst, sizeof dst), 0) << type;
    }
    eventRec rec{};
    EXPECT_EQ(copyLogRec(nullptr, &rec), -1);
    EXPECT_EQ(copyLogRec(&rec, nullptr), -1);
}

TEST(RecordCopy, CopiesOutliveTheirSourceAndShareNothing) {
    using Fill = void (*)(eventRec&);
    for (Fill fill : {fillJobNew, fillJobSignal, fillJobMove, fillJobFinish, fillJobModify2}) {
        HeapBalance balance;
        eventRec src;
        fill(src);
        eventRec copy;
        ASSERT_EQ(copyLogRec(&copy, &src), 0) << src.type;
        // The source goes first; the copy must still be whole (the
        // sanitizer reports any block they would share).
        int type = src.type;
        freeLogRec(&src);
        switch (type) {
            case EVENT_JOB_NEW: {
                const jobNewRec& r = copy.eventLog.jobNewRec;
                EXPECT_STREQ(r.jobName, "text13");
                EXPECT_STREQ(r.askedHosts[1], "hostB");
                EXPECT_STREQ(getValuePair(r.submitExt, 1062), "project");
                EXPECT_STREQ(r.allocHosts->hostNames[0], "hostA");
                EXPECT_EQ(r.allocHosts->numSlots[0], 4);
                EXPECT_STREQ(r.stinFile[0].hash, "x");
                EXPECT_STREQ(r.xf[0].execFn, "exec");
                break;
            }
            case EVENT_JOB_SIGNAL: {
                const jobSignalRec& r = copy.eventLog.jobSignalRec;
                EXPECT_STREQ(r.signalSymbol, "SIGKILL");
                ASSERT_EQ(r.arrayIndex.indexRangeCnt, 2);
                EXPECT_EQ(r.arrayIndex.indexRangeStart[1], 20);
                EXPECT_EQ(r.arrayIndex.indexRangeEnd[1], 30);
                EXPECT_EQ(r.arrayIndex.indexRangeStep[1], 2);
                EXPECT_STREQ(r.userName, "alice");
                break;
            }
            case EVENT_JOB_MOVE: {
                const jobMoveRec& r = copy.eventLog.jobMoveRec;
                EXPECT_STREQ(r.rmtCtrlResult[0].rmtCluster, "remote");
                EXPECT_EQ(r.indexRangeEnd[0], 9);
                ASSERT_EQ(r.rmtCtrlResult2[0].numFailJobId, 2);
                EXPECT_EQ(r.rmtCtrlResult2[0].failReason[0], 11);
                EXPECT_EQ(r.rmtCtrlResult2[0].failReason[1], 12);
                EXPECT_EQ(r.rmtCtrlResult2[0].succJobIdArray[0].arrayIndex.indexRangeEnd[0], 5);
                break;
            }
            case EVENT_JOB_FINISH: {
                const jobFinishRec& r = copy.eventLog.jobFinishRec;
                EXPECT_STREQ(r.allocSlots[2], "hostB");
                EXPECT_STREQ(getValuePair(r.submitExt, 1), "one");
                EXPECT_STREQ(r.GPURusages[0].kvs[0].value, "12");
                EXPECT_STREQ(r.hostRusage[0].hostExtendInfo.params[0].key, "HOST_GPU_USAGE");
                EXPECT_STREQ(r.networkAlloc[0].networkID, "net1");
                char* affinity = convertAffinityAlloc2Str(r.affinity);
                EXPECT_STREQ(affinity, "{c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}");
                free(affinity);
                EXPECT_EQ(r.indexRangeEnd[0], 5);
                break;
            }
            case EVENT_JOB_MODIFY2: {
                const jobModify2Rec& r = copy.eventLog.jobModify2Rec;
                EXPECT_STREQ(r.jobIdStr, "4242");
                EXPECT_STREQ(r.askedHosts[0], "hostC");
                // Texts the source lacked are texts in the copy, but for the
                // job-id text and the two template texts.
                EXPECT_STREQ(r.userName, "");
                EXPECT_STREQ(r.queue, "");
                EXPECT_EQ(r.mgTmpls, nullptr);
                EXPECT_EQ(r.rmtCtrlResult2[0].failReason[1], 12);
                break;
            }
        }
        freeLogRec(&copy);
        if (HeapBalance::available()) {
            EXPECT_EQ(balance.held(), 0) << type;
        }
    }
}

TEST(RecordCopy, TextsAbsentInTheSourceStayAbsentWhereTheyAreNotMadeTexts) {
    eventRec src{};
    src.type = EVENT_JOB_NEW;
    src.eventLog.jobNewRec.cwd = text("/home");
    eventRec copy;
    ASSERT_EQ(copyLogRec(&copy, &src), 0);
    EXPECT_EQ(copy.eventLog.jobNewRec.resReq, nullptr);
    EXPECT_STREQ(copy.eventLog.jobNewRec.cwd, "/home");
    // The protocol, host-file and data-group texts are made texts.
    EXPECT_STREQ(copy.eventLog.jobNewRec.network.protocols, "");
    EXPECT_STREQ(copy.eventLog.jobNewRec.dataGrp, "");
    freeLogRec(&src);
    freeLogRec(&copy);
}

TEST(RecordCopy, LoadIndexAndForceRecords) {
    eventRec src{};
    src.type = EVENT_LOAD_INDEX;
    src.eventLog.loadIndexRec.nIdx = 2;
    src.eventLog.loadIndexRec.name = textList({"r15s", "ut"});
    eventRec copy;
    ASSERT_EQ(copyLogRec(&copy, &src), 0);
    EXPECT_NE(copy.eventLog.loadIndexRec.name, src.eventLog.loadIndexRec.name);
    EXPECT_NE(copy.eventLog.loadIndexRec.name[1], src.eventLog.loadIndexRec.name[1]);
    EXPECT_STREQ(copy.eventLog.loadIndexRec.name[1], "ut");
    freeLogRec(&src);
    freeLogRec(&copy);

    eventRec force{};
    force.type = EVENT_JOB_FORCE;
    force.eventLog.jobForceRec.numExecHosts = 0;
    force.eventLog.jobForceRec.execHosts = textList({"stray"});
    // A count of 0 tells the release of no element: the test keeps its own.
    char* stray = force.eventLog.jobForceRec.execHosts[0];
    ASSERT_EQ(copyLogRec(&copy, &force), 0);
    EXPECT_EQ(copy.eventLog.jobForceRec.execHosts, nullptr);
    freeLogRec(&force);
    freeLogRec(&copy);
    free(stray);
}

TEST(RecordCopy, RecordsOfNumbersAreCopiedWhole) {
    eventRec src{};
    src.type = EVENT_MIG_TIMEOUT;
    strcpy(src.version, "9.13");
    src.eventTime = -3;
    src.eventLog.migTimeoutRec = {12, 5};
    eventRec copy;
    ASSERT_EQ(copyLogRec(&copy, &src), 0);
    EXPECT_EQ(memcmp(&copy, &src, sizeof src), 0);
}

TEST(RecordCopy, OccupationRequestsAreCopiedInQueueOrder) {
    eventRec src{};
    src.type = EVENT_JOB_OCCUPY_REQ;
    jobOccupyReqRec& r = src.eventLog.jobOccupyReqRec;
    ASSERT_EQ(lockedQueueCreate(&r.occupyReqQueue, occupyReqCompare, freeOccupyReq), 0);
    for (int i = 0; i < 3; ++i) {
        auto* req = static_cast<occupyReq*>(calloc(1, sizeof(occupyReq)));
        req->execJid = 100 + i;
        req->execCluster = text("cluster" + std::to_string(i));
        req->numOccupyHosts = 1;
        req->occupyHosts = textList({"h"});
        ASSERT_EQ(lockedQueueAppend(req, r.occupyReqQueue), 0);
    }
    eventRec copy;
    ASSERT_EQ(copyLogRec(&copy, &src), 0);
    freeLogRec(&src);
    lockedQueue* queue = copy.eventLog.jobOccupyReqRec.occupyReqQueue;
    ASSERT_NE(queue, nullptr);
    lockedQueueNode* byId = lockedQueueFind(0, reinterpret_cast<const void*>(intptr_t{101}), queue);
    ASSERT_NE(byId, nullptr);
    EXPECT_STREQ(static_cast<occupyReq*>(lockedQueueNodeData(byId))->execCluster, "cluster1");
    EXPECT_NE(lockedQueueFind(1, "cluster2", queue), nullptr);
    EXPECT_EQ(lockedQueueFind(2, "cluster2", queue), nullptr);
    EXPECT_EQ(static_cast<occupyReq*>(lockedQueueNth(0, queue))->execJid, 100);
    freeLogRec(&copy);
}

TEST(RecordCopy, ReservationEndRecordsHaveTheirOwnCopy) {
    eventRec src{};
    src.type = EVENT_ADRSV_FINISH;
    eventAdrsvFinishRec& r = src.eventLog.eventAdrsvFinishRec;
    r.rsvId = text("rsv1");
    r.numReses = 0;
    eventRec* copy = dupEventAdrsvFinishRec(&src);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->eventLog.eventAdrsvFinishRec.alloc, nullptr);
    EXPECT_STREQ(copy->eventLog.eventAdrsvFinishRec.rsvId, "rsv1");
    EXPECT_STREQ(copy->eventLog.eventAdrsvFinishRec.users, "");
    freeEventAdrsvFinishEvent(copy);
    freeLogRec(&src);

    eventRec other{};
    other.type = EVENT_JOB_NEW;
    freeEventAdrsvFinishEvent(&other);
    freeEventAdrsvFinishEvent(nullptr);
}
