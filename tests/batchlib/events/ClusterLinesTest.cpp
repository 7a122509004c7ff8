// Lines of the cluster's administration, job groups, accepted jobs,
// checkpoints, migrations, occupations, reservations and resizes: fields by
// format version and the failures the lines can have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GoldenRead.h"

using wktest::atVersion;
using wktest::errorTail;
using wktest::line;
using wktest::Read;

TEST(ClusterLines, CheckpointsAndMigrationsByVersion) {
    Read v9(atVersion("CHKPNT/10.1", "9"));
    ASSERT_EQ(v9.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v9.log().chkpntRec.idx, 3);
    EXPECT_STREQ(v9.log().chkpntRec.srcCluster, "");
    EXPECT_STREQ(v9.log().chkpntRec.dstCluster, "");
    EXPECT_EQ(v9.log().chkpntRec.srcJobId, 0);
    Read v91(atVersion("CHKPNT/10.1", "9.1"));
    ASSERT_EQ(v91.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(v91.log().chkpntRec.srcCluster, "src");
    EXPECT_EQ(v91.log().chkpntRec.srcJobId, 11);
    Read v3(atVersion("CHKPNT/10.1", "3"));
    EXPECT_EQ(v3.log().chkpntRec.idx, 0);

    Read none("\"MIG\" \"10.1\" 1 4242 0 1001 3 \"alice\" 1 -1 \"\" 0 \"\" 0 \"\"");
    ASSERT_EQ(none.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(none.log().migRec.askedHosts, nullptr);
    Read oneOfTwo("\"MIG\" \"10.1\" 1 4242 2 \"hostA\"");
    EXPECT_EQ(oneOfTwo.error(), 46);
    EXPECT_EQ(oneOfTwo.log().migRec.numAskedHosts, 1);
    EXPECT_NE(errorTail().find(":1]: askedHosts[1]"), std::string::npos) << vyqEventErrMsg;
    Read v79(atVersion("MIG/10.1", "7.9"));
    ASSERT_EQ(v79.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v79.log().migRec.sig1Flags, 0);
    EXPECT_EQ(v79.log().migRec.acAction, -1);
    EXPECT_STREQ(v79.log().migRec.acActionStr, "");

    Read timeout("\"MIG_TIMEOUT\" \"10.1\" 1 4242");
    EXPECT_EQ(timeout.error(), 46);
    EXPECT_NE(errorTail().find(":2]: jodId idx"), std::string::npos) << vyqEventErrMsg;
}

TEST(ClusterLines, OccupationRequestsKeepTheirLineOrder) {
    Read read(line("JOB_OCCUPY_REQ/10.1"));
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const jobOccupyReqRec& r = read.log().jobOccupyReqRec;
    EXPECT_EQ(r.jobId, 4242);
    EXPECT_EQ(r.userId, 1001);
    ASSERT_EQ(r.numOccupyRequests, 2);
    const auto* first = static_cast<const occupyReq*>(lockedQueueNth(0, r.occupyReqQueue));
    const auto* second = static_cast<const occupyReq*>(lockedQueueNth(1, r.occupyReqQueue));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(lockedQueueNth(2, r.occupyReqQueue), nullptr);
    EXPECT_STREQ(first->execCluster, "east");
    EXPECT_EQ(first->numOccupyHosts, 1);
    EXPECT_STREQ(second->execCluster, "west");
    EXPECT_EQ(second->execJid, 21474837715LL);
    ASSERT_EQ(second->numOccupyHosts, 2);
    EXPECT_STREQ(second->occupyHosts[1], "hostC");
    EXPECT_EQ(second->jobId, 4242);
    // The same words come back, the ids as plain numbers.
    EXPECT_EQ(wktest::recordLine(read.rec()), line("JOB_OCCUPY_REQ/10.1"));

    // The queue is searched by execution job id or by cluster.
    auto* key = reinterpret_cast<const void*>(static_cast<intptr_t>(21474837715LL));
    EXPECT_EQ(occupyReqCompare(key, second, 0), 0);
    EXPECT_NE(occupyReqCompare(key, first, 0), 0);
    EXPECT_EQ(occupyReqCompare("east", first, 1), 0);
    EXPECT_EQ(occupyReqCompare("east", first, 2), 1);

    // A queue holding fewer requests than the count is not written.
    const_cast<jobOccupyReqRec&>(r).numOccupyRequests = 3;
    EXPECT_EQ(wktest::writeRecordBody(nullptr, read.rec()), 50);
    const_cast<jobOccupyReqRec&>(r).numOccupyRequests = 2;

    Read badHost(std::string("\"JOB_OCCUPY_REQ\" \"10.1\" 1 4242 1001 1 east 5 2 hostA"));
    EXPECT_EQ(badHost.error(), 46);
    EXPECT_NE(errorTail().find(": occupyHosts[1]"), std::string::npos) << vyqEventErrMsg;
}

TEST(ClusterLines, ReservationsEndAndJobsAreAccepted) {
    Read v912(atVersion("EVENT_ADRSV_FINISH/10.1", "9.12"));
    ASSERT_EQ(v912.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(v912.log().eventAdrsvFinishRec.rsvUnit, "");
    EXPECT_STREQ(v912.log().eventAdrsvFinishRec.users, "name");
    ASSERT_EQ(v912.log().eventAdrsvFinishRec.numReses, 2);
    EXPECT_EQ(v912.log().eventAdrsvFinishRec.alloc[0].count, 4);

    Read v30(atVersion("JOB_ACCEPT/10.1", "3.0"));
    ASSERT_EQ(v30.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v30.log().jobAcceptRec.idx, 0);
    EXPECT_STREQ(v30.log().jobAcceptRec.dstCluster, "");
    Read v101(line("JOB_ACCEPT/10.1"));
    EXPECT_EQ(v101.log().jobAcceptRec.dstJobId, 5000000000LL);
    EXPECT_EQ(v101.log().jobAcceptRec.remoteJid, 21474837714LL);

    // A whole line turned into a job record in one call.
    eventRec* job = vyq_getnewjob_from_string(line("JOB_NEW/10.1").c_str());
    ASSERT_NE(job, nullptr) << vyqEventErrMsg;
    EXPECT_EQ(job->type, EVENT_JOB_NEW);
    EXPECT_EQ(job->eventLog.jobNewRec.jobId, 4242);
    eventRec* accepted = vyq_getnewjob_from_string(line("JOB_ACCEPT/10.1").c_str());
    ASSERT_NE(accepted, nullptr) << vyqEventErrMsg;
    EXPECT_STREQ(accepted->eventLog.jobAcceptRec.cluster, "cluster");
    vyqerrno = 0;
    EXPECT_EQ(vyq_getnewjob_from_string(line("JOB_START/10.1").c_str()), nullptr);
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_EQ(vyq_getnewjob_from_string("\"JOB_NEW\" \"abc\" 1 2"), nullptr);
    EXPECT_EQ(vyqerrno, 46);
    EXPECT_STREQ(vyqEventErrMsg, "bad eventVersion");
}

TEST(ClusterLines, GroupsQueuesHostsAndDaemons) {
    struct Case {
        const char* label;
        const char* version;
        int error;
    };
    const std::vector<Case> cases = {
        {"GRP_ADD/10.1", "7.01", 0}, {"GRP_ADD/10.1", "3.1", 0}, {"QUEUE_CTRL/10.1", "5", 0},
        {"VQM_DIE/10.1", "9.11", 0}, {"UNFULFILL/10.1", "3", 0}, {"GRP_STATUS/10.1", "2", 0},
    };
    for (const Case& c : cases) {
        Read read(atVersion(c.label, c.version));
        EXPECT_EQ(read.error(), c.error) << c.label << " " << c.version << ": " << vyqEventErrMsg;
    }
    Read group(atVersion("GRP_ADD/10.1", "7.01"));
    EXPECT_EQ(group.log().grpAddRec.maxJLimit, 2147483647);
    EXPECT_EQ(group.log().grpAddRec.grpFlag, 1);
    Read owner(line("GRP_MOD/10.1"));
    EXPECT_EQ(owner.log().grpModRec.new_owner_id, 1002);
    EXPECT_STREQ(owner.log().grpModRec.new_owner_name, "bob");
    Read queue(atVersion("QUEUE_CTRL/10.1", "5"));
    EXPECT_STREQ(queue.log().queueCtrlRec.message, "");
    Read die(atVersion("VQM_DIE/10.1", "9.11"));
    EXPECT_EQ(die.log().vqmDieRec.numHostStautsLogs, 0);
    Read unfulfilled(atVersion("UNFULFILL/10.1", "3"));
    EXPECT_EQ(unfulfilled.log().unfulfillRec.idx, 0);
    EXPECT_EQ(unfulfilled.log().unfulfillRec.chkPeriod, -1);

    Read oneNumber("\"CPUPROFILE_STATUS\" \"10.1\" 1 \"sp1\" 8");
    ASSERT_EQ(oneNumber.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(oneNumber.log().cpuprofileStatusRec.slotsAllocated, 8);
    EXPECT_EQ(oneNumber.log().cpuprofileStatusRec.slotsLent, 0);
    Read twoNumbers("\"CPUPROFILE_STATUS\" \"10.1\" 1 \"sp1\" 8 4");
    EXPECT_EQ(twoNumbers.error(), 46);
    EXPECT_NE(errorTail().find(":3]: slotsRequired"), std::string::npos) << vyqEventErrMsg;
    Read profile(line("CPUPROFILE_STATUS/10.1"));
    EXPECT_EQ(profile.log().cpuprofileStatusRec.slotsLent, 2);
    EXPECT_EQ(profile.log().cpuprofileStatusRec.slotsBorrowed, 1);

    Read twoOfThree("\"LOAD_INDEX\" \"10.1\" 1 3 \"r15s\" \"mem\"");
    EXPECT_EQ(twoOfThree.error(), 46);
    EXPECT_EQ(twoOfThree.log().loadIndexRec.nIdx, 3);
    EXPECT_EQ(twoOfThree.log().loadIndexRec.name[2], nullptr);
    Read hosts("\"HOST_POWER_STATUS\" \"10.1\" 1 1 2 3 \"t\" \"m\" 4 3 \"a\" \"b\"");
    EXPECT_EQ(hosts.error(), 46);
    EXPECT_EQ(hosts.log().hostPowerStatusRec.numHosts, 2);
    EXPECT_NE(errorTail().find(":1]: hosts[2]"), std::string::npos) << vyqEventErrMsg;
    // Before 2.2 the line has no user id: the name of the id -1 is looked up.
    Read old("\"QUEUE_CTRL\" \"2.1\" 1 1 \"night\"");
    EXPECT_EQ(old.error(), 53);
    EXPECT_EQ(old.log().queueCtrlRec.userId, -1);
    Read emptyQueue("\"QUEUE_CTRL\" \"10.1\" 1 1 \"\" 1001 \"alice\" \"\"");
    EXPECT_EQ(emptyQueue.error(), 46);
    EXPECT_NE(errorTail().find(":1]: queue"), std::string::npos) << vyqEventErrMsg;
}

TEST(ClusterLines, ResizesAndTheirHostCounts) {
    Read zero("\"JOB_RESIZE_NOTIFY_START\" \"10.1\" 1 4242 3 1 0");
    EXPECT_EQ(zero.error(), 46);
    EXPECT_EQ(errorTail(), "");
    Read v91(atVersion("JOB_RESIZE_NOTIFY_START/10.1", "9.1"));
    ASSERT_EQ(v91.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v91.log().jobResizeNotifyStartRec.flags, 4);
    EXPECT_EQ(v91.log().jobResizeNotifyStartRec.nextStatusNo, -1);
    Read v910(atVersion("JOB_RESIZE/10.1", "9.1"));
    ASSERT_EQ(v910.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v910.log().jobResizeRec.affinity, nullptr);
    EXPECT_EQ(v910.log().jobResizeRec.numAllocSlots, 0);
    EXPECT_EQ(v910.log().jobResizeRec.hasTrigger, 0);
    Read resize(line("JOB_RESIZE/10.1"));
    ASSERT_EQ(resize.result(), 0) << vyqEventErrMsg;
    ASSERT_NE(resize.log().jobResizeRec.trigger, nullptr);
    EXPECT_EQ(resize.log().jobResizeRec.trigger[1], -2);
    // A release without hosts for slots ends there.
    Read release(
        "\"JOB_RESIZE_RELEASE\" \"10.1\" 1 4242 3 2 1 1001 \"a\" \"\" 1 \"hostB\" \"\" 9 0");
    ASSERT_EQ(release.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(release.log().jobResizeReleaseRec.affinity, nullptr);
    EXPECT_EQ(release.log().jobResizeReleaseRec.resizeHosts4Slots, nullptr);
    // A trigger announced but missing is not written.
    int* trigger = resize.log().jobResizeRec.trigger;
    resize.log().jobResizeRec.trigger = nullptr;
    EXPECT_EQ(wktest::recordLine(resize.rec()), "");
    resize.log().jobResizeRec.trigger = trigger;
    Read request("\"JOB_RESIZE_REQUEST\" \"10.1\" 1 4242 3 1 1001 \"alice\" \"\" 1 8");
    EXPECT_EQ(request.error(), 46);
    EXPECT_NE(errorTail().find(":3] nextStatusNo"), std::string::npos) << vyqEventErrMsg;
}
