// Lines of switched, moved, signalled, modified, forwarded, forced, chunked,
// provisioned and data-staged jobs: fields by format version, the failures
// and their texts, and the deep copies of these records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "GoldenRead.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/support/LibLog.h"

using wktest::atVersion;
using wktest::errorTail;
using wktest::line;
using wktest::Read;

namespace {

// Reads lines of the fixture, or lines spelled out in the test, after editing them with replaced
// and atVersion, then checks fields, error numbers and errorTail. That tail comes from the one
// shared error text, so it belongs to the latest read and must be checked before another. An edit
// depends on the exact wording of the fixture, so replaced reports a missing pattern and returns
// the text unchanged. The later tests also write and copy records, and LibLog gathers what the
// library logs.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Works for switch and move records only: any type other than a switch is taken to be a move.
const char* userNameOf(Read& read) {
    return read.rec().type == EVENT_JOB_SWITCH ? read.log().jobSwitchRec.userName
                                               : read.log().jobMoveRec.userName;
}

}  // namespace

TEST(JobControlLines, SwitchAndMoveTakeTheUserFromItsIdUpToVersionFour) {
    struct Case {
        const char* label;
        const char* userId;
        const char* reader;
    };
    // Each pattern begins with the four-digit user id and goes on into the next fields, so that
    // the match falls in the right place. Replacing its first four characters then changes the id
    // alone.
    const std::vector<Case> cases = {
        {"JOB_SWITCH/10.1", "1001 4242 \"night\"", "readJobSwitch"},
        {"JOB_MOVE/10.1", "1001 4242 1 2", "readJobMove"},
    };
    for (const Case& c : cases) {
        std::string rootUser = std::string(c.userId).replace(0, 4, "0");
        Read root(replaced(atVersion(c.label, "4"), c.userId, rootUser));
        ASSERT_EQ(root.result(), 0) << c.label << ": " << vyqEventErrMsg;
        EXPECT_STREQ(userNameOf(root), "root") << c.label;

        // The log is gathered from before the read, because the reader reports the unknown id
        // there and adds nothing to the error text.
        LibLog log;
        std::string stranger = std::string(c.userId).replace(0, 4, "2147000000");
        Read unknown(replaced(atVersion(c.label, "4"), c.userId, stranger));
        EXPECT_EQ(unknown.result(), -1) << c.label;
        EXPECT_EQ(unknown.error(), 53) << c.label;
        EXPECT_EQ(errorTail(), "") << vyqEventErrMsg;
        // A level-3 line: the pid, the level, the library's version, the text.
        std::regex logged(std::string(" 3 [^ ]+ ") + c.reader +
                          ": getVYRUserByUid_\\(\\) failed\\.");
        EXPECT_TRUE(std::regex_search(log.text(), logged)) << log.text();

        // The id without an account no longer matters just above version 4, since the name is now
        // read from the line.
        Read named(replaced(atVersion(c.label, "4.01"), c.userId, stranger));
        ASSERT_EQ(named.result(), 0) << c.label << ": " << vyqEventErrMsg;
        EXPECT_STREQ(userNameOf(named), "alice") << c.label;
    }
}

TEST(JobControlLines, SwitchQueueNamesHoldOneToFiftyNineCharacters) {
    struct Case {
        std::string queue;
        int error;
    };
    const std::vector<Case> cases = {
        {std::string(59, 'q'), 0},
        {std::string(60, 'q'), 46},
        {"", 46},
    };
    for (const Case& c : cases) {
        // The quotes are replaced along with the name, so the empty case gives a field of "" and
        // not a missing one.
        Read read(replaced(line("JOB_SWITCH/10.1"), "\"night\"", "\"" + c.queue + "\""));
        EXPECT_EQ(read.error(), c.error) << c.queue.size();
        if (c.error == 0) {
            EXPECT_EQ(std::string(read.log().jobSwitchRec.queue), c.queue);
        } else {
            EXPECT_NE(errorTail().find(":1]: queue"), std::string::npos) << vyqEventErrMsg;
        }
    }
}

TEST(JobControlLines, SwitchRangesAndRemoteResults) {
    Read full(line("JOB_SWITCH/10.1"));
    ASSERT_EQ(full.result(), 0) << vyqEventErrMsg;
    const jobSwitchRec& s = full.log().jobSwitchRec;
    EXPECT_EQ(s.rmtJobCtrlStage, 2);
    ASSERT_EQ(s.numRmtCtrlResult, 1);
    // No failed jobs means a null array and not an empty one, so the count has to be looked at
    // first.
    EXPECT_EQ(s.rmtCtrlResult[0].numFailJobId, 0);
    EXPECT_EQ(s.rmtCtrlResult[0].failJobIdArray, nullptr);
    ASSERT_EQ(s.indexRangeCnt, 2);
    EXPECT_EQ(s.indexRangeStep[1], 2);

    // Before 9.1 the stage is -1; before 10.1 there are no ranges.
    Read v9(atVersion("JOB_SWITCH/10.1", "9"));
    ASSERT_EQ(v9.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v9.log().jobSwitchRec.rmtJobCtrlStage, -1);
    EXPECT_EQ(v9.log().jobSwitchRec.indexRangeCnt, 0);
    EXPECT_STREQ(v9.log().jobSwitchRec.dstCluster, "");

    // The pattern runs from the user name to the source cluster and holds a count of 2 with the
    // triples 1 5 1 and 7 9 2. Taking out count and triples together keeps the later fields in
    // step.
    const std::string ranges = " \"alice\" 2 1 5 1 7 9 2 \"src\"";
    // Zero and -1 differ here: zero is refused, while -1 is accepted as a list without triples.
    // After -1 the next field read is "src", which the job id 11 below confirms.
    Read none(replaced(line("JOB_SWITCH2/10.1"), ranges, " \"alice\" 0 \"src\""));
    EXPECT_EQ(none.error(), 46);
    EXPECT_NE(errorTail().find(":2]: Fields: indexRangeCnt"), std::string::npos) << vyqEventErrMsg;

    Read negative(replaced(line("JOB_SWITCH2/10.1"), ranges, " \"alice\" -1 \"src\""));
    ASSERT_EQ(negative.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(negative.log().jobSwitch2Rec.indexRangeCnt, -1);
    EXPECT_EQ(negative.log().jobSwitch2Rec.indexRangeStart, nullptr);
    EXPECT_EQ(negative.log().jobSwitch2Rec.srcJobId, 11);

    // A bad second triple drops the ranges, and their count with them, while
    // the rest of the line is still read.
    Read bad(replaced(line("JOB_SWITCH2/10.1"), ranges, " \"alice\" 2 1 5 1 7 x 2 \"src\""));
    // Only the end of the second triple is bad, but the error names all three of its parts, with
    // index 1.
    EXPECT_EQ(bad.result(), -1);
    EXPECT_EQ(bad.error(), 46);
    EXPECT_NE(
        errorTail().find(":2]: Fields: indexRangeStart[1] indexRangeEnd[1] indexRangeStep[1]"),
        std::string::npos)
        << vyqEventErrMsg;
    const jobSwitch2Rec& b = bad.log().jobSwitch2Rec;
    // The count goes to zero together with the pointers, so a loop over the ranges never meets a
    // null array, even in a record whose read failed.
    EXPECT_EQ(b.indexRangeCnt, 0);
    EXPECT_EQ(b.indexRangeStart, nullptr);
    EXPECT_EQ(b.indexRangeEnd, nullptr);
    EXPECT_EQ(b.indexRangeStep, nullptr);
    EXPECT_STREQ(b.srcCluster, "src");
    EXPECT_EQ(b.srcJobId, 11);
    EXPECT_EQ(b.rmtJobCtrlStage, 2);
    ASSERT_EQ(b.numRmtCtrlResult, 1);
    EXPECT_STREQ(b.rmtCtrlResult[0].rmtJobCtrlId, "ctrl-2");
    EXPECT_EQ(b.rmtCtrlResult[0].failReason[0], 3);
}

TEST(JobControlLines, MoveRangesAreReadLeniently) {
    Read full(line("JOB_MOVE/10.1"));
    ASSERT_EQ(full.result(), 0) << vyqEventErrMsg;
    const jobMoveRec& m = full.log().jobMoveRec;
    ASSERT_EQ(m.numRmtCtrlResult, 1);
    ASSERT_EQ(m.rmtCtrlResult[0].numFailJobId, 2);
    EXPECT_EQ(m.rmtCtrlResult[0].failJobIdArray[1], 6);
    EXPECT_EQ(m.rmtCtrlResult[0].failReason[1], 2);
    ASSERT_EQ(m.numRmtCtrlResult2, 1);
    const rmtJobCtrlResult2& e = m.rmtCtrlResult2[0];
    ASSERT_EQ(e.numFailJobId, 1);
    // The failed id is an array job: base 7 with the ranges 1 5 1 and 8 10 2, followed by its
    // reason, 3.
    EXPECT_EQ(e.failJobIdArray[0].baseID, 7);
    ASSERT_EQ(e.failJobIdArray[0].arrayIndex.indexRangeCnt, 2);
    EXPECT_EQ(e.failJobIdArray[0].arrayIndex.indexRangeEnd[1], 10);
    EXPECT_EQ(e.failReason[0], 3);
    EXPECT_EQ(m.tailValue, 9);

    // A count of 2 needs six values, and six words are given. Each reads as 0 without failing the
    // line, unlike the "x" in the switch above. The later counts and the tail show that the reader
    // stayed in step.
    Read words(replaced(line("JOB_MOVE/10.1"), " 1 2 4 1 1 \"remote\" \"\"",
                        " 2 a b c d e f 1 \"remote\" \"\""));
    ASSERT_EQ(words.result(), 0) << vyqEventErrMsg;
    const jobMoveRec& w = words.log().jobMoveRec;
    ASSERT_EQ(w.indexRangeCnt, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w.indexRangeStart[i], 0);
        EXPECT_EQ(w.indexRangeEnd[i], 0);
        EXPECT_EQ(w.indexRangeStep[i], 0);
    }
    EXPECT_EQ(w.numRmtCtrlResult2, 1);
    EXPECT_EQ(w.tailValue, 9);

    std::string text = line("JOB_MOVE/10.1");
    // Cutting at the last " 9" removes only the final field, which may be missing: the read
    // succeeds and leaves 0.
    Read noTail(text.substr(0, text.rfind(" 9")));
    ASSERT_EQ(noTail.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(noTail.log().jobMoveRec.tailValue, 0);
}

TEST(JobControlLines, SignalActions) {
    Read read(line("JOB_SIGACT/10.1"));
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const jobSigactRec& r = read.log().jobSigactRec;
    EXPECT_EQ(r.period, -1);
    EXPECT_STREQ(r.signalSymbol, "SIG_CHKPNT");
    EXPECT_EQ(r.idx, 3);
    ASSERT_EQ(r.numRmtCtrlResult, 1);
    // 21474837714 is 5 * 2^32 + 1234, so an id narrowed to 32 bits would show up as 1234.
    EXPECT_EQ(r.rmtCtrlResult[0].succJobIdArray[0], 21474837714LL);

    Read v3(atVersion("JOB_SIGACT/10.1", "3"));
    ASSERT_EQ(v3.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v3.log().jobSigactRec.idx, 0);
    EXPECT_EQ(v3.log().jobSigactRec.rmtJobCtrlStage, -1);
    EXPECT_EQ(v3.log().jobSigactRec.rmtCtrlResult, nullptr);
    // The index is taken just above version 3, while 3 itself leaves it at 0.
    Read v301(atVersion("JOB_SIGACT/10.1", "3.01"));
    EXPECT_EQ(v301.log().jobSigactRec.idx, 3);
}

TEST(JobControlLines, ForcedJobsByVersion) {
    Read v42(atVersion("JOB_FORCE/10.1", "4.2"));
    ASSERT_EQ(v42.result(), 0) << vyqEventErrMsg;
    // At 4.2 the option text stays null. Writing the body of this record returns 54, and the empty
    // buffer shows that no part of it went out first.
    EXPECT_EQ(v42.log().jobForceRec.optText42, nullptr);
    EXPECT_EQ(v42.log().jobForceRec.rmtJobCtrlStage, -1);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    EXPECT_EQ(wktest::writeRecordBody(out, v42.rec()), 54);
    fclose(out);
    EXPECT_EQ(size, 0u);
    free(buffer);

    struct Case {
        size_t length;
        int error;
    };
    // 512 characters is the longest text accepted, and 513 is one too many.
    for (const Case& c : std::vector<Case>{{512, 0}, {513, 46}}) {
        std::string text = replaced(atVersion("JOB_FORCE/10.1", "4.3"), "\"forced\"",
                                    "\"" + std::string(c.length, 't') + "\"");
        Read read(text);
        EXPECT_EQ(read.error(), c.error) << c.length;
        if (c.error == 0) {
            EXPECT_EQ(strlen(read.log().jobForceRec.optText42), c.length);
        } else {
            // Refused without a text of its own.
            EXPECT_EQ(errorTail(), "") << vyqEventErrMsg;
        }
    }

    Read current(line("JOB_FORCE/10.1"));
    ASSERT_EQ(current.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(current.log().jobForceRec.userName, "alice");
    EXPECT_STREQ(current.log().jobForceRec.execHosts[1], "hostB");
    EXPECT_EQ(current.log().jobForceRec.numRmtCtrl, 1);
}

TEST(JobControlLines, ChunkMembersAndSlots) {
    // Three members are announced and two given, so the error names index 2. The two already read
    // are dropped, leaving a null pointer and no half-filled array.
    Read cut("\"JOB_CHUNK\" \"10.1\" 1 3 4242 4243");
    EXPECT_EQ(cut.error(), 46);
    EXPECT_NE(errorTail().find(": memJobId[2]"), std::string::npos) << vyqEventErrMsg;
    EXPECT_EQ(cut.log().jobChunkRec.memJobId, nullptr);

    // This line has no slot list, yet the slots come out as the three unfolded hosts hostA, hostA,
    // hostB. They are copies with addresses of their own, so each list can be released separately.
    Read v912("\"JOB_CHUNK\" \"9.12\" 1 2 4242 4243 2 \"2*hostA\" \"hostB\" 4");
    ASSERT_EQ(v912.result(), 0) << vyqEventErrMsg;
    const jobChunkRec& r = v912.log().jobChunkRec;
    ASSERT_EQ(r.numExHosts, 3);
    ASSERT_EQ(r.numAllocSlots, 3);
    EXPECT_STREQ(r.allocSlots[1], "hostA");
    EXPECT_STREQ(r.allocSlots[2], "hostB");
    EXPECT_NE(r.allocSlots[0], r.execHosts[0]);
    EXPECT_EQ(r.nextStatusNo, 4);

    // Counts are refused, not narrowed, when they do not fit.
    struct Case {
        const char* text;
        const char* name;
    };
    // 4294967297 would narrow to 1, which matches the one member given, so the line would seem
    // valid. 2147483648 is one more than a 32-bit int holds.
    const std::vector<Case> cases = {
        {"\"JOB_CHUNK\" \"10.1\" 1 4294967297 1", ": memSize"},
        {"\"JOB_CHUNK\" \"10.1\" 1 1 7 4294967298 \"hostA\"", ": numExHosts"},
        {"\"JOB_CHUNK\" \"10.1\" 1 1 7 1 \"hostA\" 4 2147483648 \"hostA\"", ": numAllocSlots"},
    };
    for (const Case& c : cases) {
        Read read(c.text);
        EXPECT_EQ(read.error(), 46) << c.text;
        EXPECT_NE(errorTail().find(c.name), std::string::npos) << vyqEventErrMsg;
    }
}

TEST(JobControlLines, CountsBeyondTheLineAllocateNothingLarge) {
    // Under the address sanitizer an allocation of the count's size would
    // end the test; each is refused as the line runs out.
    const std::vector<std::string> lines = {
        "\"JOB_SIGACT\" \"10.1\" 1 4242 -1 3101 4 1 2 3 \"S\" 3 1 2000000000 \"r\"",
        "\"JOB_MOVE\" \"10.1\" 1 1001 4242 1 2 3 \"alice\" 0 0 2000000000 1 2 3",
        "\"JOB_SWITCH\" \"10.1\" 1 1001 4242 \"q\" 3 \"a\" \"\" 0 \"\" 0 0 0 2000000000 1 2 3",
        "\"JOB_SIGACT\" \"10.1\" 1 4242 -1 3101 4 1 2 3 \"S\" 3 1 1 \"r\" \"c\" 2000000000 1",
        "\"JOB_SIGACT\" \"10.1\" 1 4242 -1 3101 4 1 2 3 \"S\" 3 1 1 \"r\" \"c\" 0 2000000000 1 2",
        "\"VQH_JOB_STATUS\" \"10.1\" 1 4242 64 0 0 0 0 0 0 0 0 0 0 0 0 2000000000 h 1 2 3 4",
        "\"JOB_CHUNK\" \"10.1\" 1 2000000000 1 2",
        "\"JOB_PROV_HOST\" \"10.1\" 1 4242 3 1 2000000000 \"h\" 1",
    };
    // 2000000000 fits an int, so a range check alone does not stop it. Each line gives only a few
    // elements after that count, and must fail with 46 once they are used up.
    for (const std::string& text : lines) {
        Read read(text);
        EXPECT_EQ(read.result(), -1) << text;
        EXPECT_EQ(read.error(), 46) << text;
    }
}

TEST(JobControlLines, ForwardProvisioningAndDataStaging) {
    Read forward(line("JOB_FORWARD/10.1"));
    ASSERT_EQ(forward.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(forward.log().jobForwardRec.numReserHosts, 3);
    EXPECT_EQ(forward.log().jobForwardRec.ineligiblePendingTime, 12);
    Read v3(atVersion("JOB_FORWARD/10.1", "3"));
    ASSERT_EQ(v3.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v3.log().jobForwardRec.idx, 0);
    EXPECT_STREQ(v3.log().jobForwardRec.srcCluster, "");
    // With no reserved hosts the list is null, and the index after it is still read as 3.
    Read none("\"JOB_FORWARD\" \"10.1\" 1 4242 0 \"remote\" 3 2 \"\" 0 0 \"\" 0");
    ASSERT_EQ(none.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(none.log().jobForwardRec.reserHosts, nullptr);
    EXPECT_EQ(none.log().jobForwardRec.idx, 3);

    // The migration host follows the nested start record.
    Read start(line("JOB_PROVISION_START/10.1"));
    ASSERT_EQ(start.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(start.log().jobProvisionStartRec.liveMigrateHost, "hostC");
    EXPECT_EQ(start.log().jobProvisionStartRec.jobStartLog.numExHosts, 2);
    Read v9(atVersion("JOB_PROVISION_START/10.1", "9"));
    ASSERT_EQ(v9.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v9.log().jobProvisionStartRec.liveMigrateHost, nullptr);

    // The public entry gives what the dispatcher gives.
    std::string end = line("JOB_PROVISION_END/10.1");
    Read dispatched(end);
    jobProvisionEndRec direct{};
    // The public entry takes the text from the job id on, without the type, version and time, so
    // the pointer is moved to "4242". Its record is not held by a Read and needs its own release
    // below.
    EXPECT_EQ(vyq_readJobProvisionEnd(end.c_str() + end.find("4242"), &direct), 0);
    EXPECT_STREQ(direct.liveMigrateHost, dispatched.log().jobProvisionEndRec.liveMigrateHost);
    EXPECT_EQ(direct.numExecHosts, dispatched.log().jobProvisionEndRec.numExecHosts);
    freeJobProvisionEndRec_(&direct);

    Read host(line("JOB_PROV_HOST/10.1"));
    ASSERT_EQ(host.result(), 0) << vyqEventErrMsg;
    ASSERT_EQ(host.log().jobProvHostRec.numHost, 3);
    // Host entries are not unfolded here. Each status belongs to the host at the same index, so
    // "2*hostB" stays one entry with the one status -1.
    EXPECT_STREQ(host.log().jobProvHostRec.hosts[2], "2*hostB");
    EXPECT_EQ(host.log().jobProvHostRec.hostStatusList[2], -1);

    Read staged(line("JOB_DATA_STAGE/10.1"));
    ASSERT_EQ(staged.result(), 0) << vyqEventErrMsg;
    // The size is beyond 2^32 = 4294967296 and needs a 64-bit field.
    EXPECT_EQ(staged.log().jobDataStageRec.size, 5000000000LL);
    EXPECT_STREQ(staged.log().jobDataStageRec.stageInCmd, "stage in");
    Read done(line("JOB_DATA_STAGE/done"));
    ASSERT_EQ(done.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(done.log().jobDataStageRec.hosts, nullptr);
    EXPECT_EQ(done.log().jobDataStageRec.stageJobId, 4300);
    EXPECT_EQ(done.log().jobDataStageRec.exitStatus, 1);
}

TEST(JobControlLines, ModificationsByTheirOptionWords) {
    Read full(line("JOB_MODIFY2/10.1"));
    ASSERT_EQ(full.result(), 0) << vyqEventErrMsg;
    const jobModify2Rec& m = full.log().jobModify2Rec;
    EXPECT_STREQ(m.jobIdStr, "4242[1-5]");
    EXPECT_STREQ(m.command, "make \"all\"");
    EXPECT_EQ(m.rLimits[3], 4096);
    EXPECT_EQ(m.rLimits[11], -1);
    ASSERT_EQ(m.nxf, 1);
    EXPECT_STREQ(m.xf[0].execFn, "/tmp/in dat");
    EXPECT_STREQ(m.inFileSpool, "/spool/in");
    EXPECT_EQ(m.migThreshold, 7);
    EXPECT_STREQ(getValuePair(m.submitExt, 7), "seven");
    EXPECT_EQ(m.numRmtCtrl, 1);
    EXPECT_STREQ(m.network.protocols, "tcp ib");
    ASSERT_NE(m.allocHosts, nullptr);
    EXPECT_EQ(m.allocHosts->numSlots[0], 2);
    ASSERT_EQ(m.nStinFile, 1);
    EXPECT_STREQ(m.stinFile[0].name, "data file");
    EXPECT_STREQ(m.dataGrp, "dg");

    // A field left out does not always read the same way: the job name and asked hosts are null,
    // the licence project is an empty string, and the numbers are -1. Code using this record has
    // to allow for null.
    Read plain(line("JOB_MODIFY2/10.1-bare"));
    ASSERT_EQ(plain.result(), 0) << vyqEventErrMsg;
    const jobModify2Rec& p = plain.log().jobModify2Rec;
    EXPECT_EQ(p.jobName, nullptr);
    EXPECT_EQ(p.askedHosts, nullptr);
    EXPECT_STREQ(p.licenseProject, "");
    EXPECT_EQ(p.warningTimePeriod, -1);
    EXPECT_EQ(p.runtimeEstimation, -1);
    EXPECT_EQ(p.rmtJobCtrlStage, -1);

    // Below version 5 the reservation id stays null; below 9.1 there are no
    // clusters.
    Read v4(atVersion("JOB_MODIFY2/10.1-bare", "4"));
    ASSERT_EQ(v4.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v4.log().jobModify2Rec.rsvId, nullptr);
    // The job group is null at version 4 but an empty string at 6, so the version also decides
    // between the two.
    EXPECT_EQ(v4.log().jobModify2Rec.jobGroup, nullptr);
    Read v6(atVersion("JOB_MODIFY2/10.1-bare", "6"));
    ASSERT_EQ(v6.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(v6.log().jobModify2Rec.jobGroup, "");

    // Data-staging files are announced by a count of at least one.
    std::string staged = replaced(line("JOB_MODIFY2/10.1"), " 1 1 \"hostA\" \"data file\"",
                                  " 0 1 \"hostA\" \"data file\"");
    Read noFiles(staged);
    EXPECT_EQ(noFiles.error(), 46);
    EXPECT_NE(errorTail().find(":2] data staging options nStinFile"), std::string::npos)
        << vyqEventErrMsg;
}

TEST(JobControlLines, CopiesOwnWhatTheyHold) {
    // A move whose array result has two failed ids.
    Read move(replaced(line("JOB_MOVE/10.1"), " 1 7 2 1 5 1 8 10 2 3 9", " 2 7 1 1 5 1 3 8 0 4 9"));
    ASSERT_EQ(move.result(), 0) << vyqEventErrMsg;
    eventRec copy{};
    ASSERT_EQ(copyLogRec(&copy, &move.rec()), 0);
    const rmtJobCtrlResult2& from = move.log().jobMoveRec.rmtCtrlResult2[0];
    const rmtJobCtrlResult2& to = copy.eventLog.jobMoveRec.rmtCtrlResult2[0];
    ASSERT_EQ(to.numFailJobId, 2);
    EXPECT_NE(to.failReason, from.failReason);
    std::string written = wktest::recordLine(move.rec());
    // The source is released before the copy is looked at, so a pointer shared between them would
    // be dangling by now. The destructor of Read releases the same record again, so freeLogRec has
    // to leave it fit for a second call.
    freeLogRec(&move.rec());
    EXPECT_EQ(to.failReason[0], 3);
    EXPECT_EQ(to.failReason[1], 4);
    EXPECT_EQ(to.failJobIdArray[1].baseID, 8);
    EXPECT_EQ(wktest::recordLine(copy), written);
    freeLogRec(&copy);

    eventRec modified = wktest::buildRecord(EVENT_JOB_MODIFY2);
    free(modified.eventLog.jobModify2Rec.userName);
    // The name is freed before it is set to null, or it would leak. The copy turns the null into
    // an empty string.
    modified.eventLog.jobModify2Rec.userName = nullptr;
    eventRec modifiedCopy{};
    ASSERT_EQ(copyLogRec(&modifiedCopy, &modified), 0);
    EXPECT_STREQ(modifiedCopy.eventLog.jobModify2Rec.userName, "");
    freeLogRec(&modified);
    freeLogRec(&modifiedCopy);
}

TEST(JobControlLines, ModificationsAreTimedWhenTheSiteAsks) {
    LibLog log;
    // Both settings are globals, so they are saved here and put back for the tests that follow.
    const int savedLevel = timinglevel;
    const int savedTicks = clockticks;
    timinglevel = 2;
    clockticks = 100;
    {
        // The checks in this block use EXPECT because a failed ASSERT would return before the
        // settings are restored.
        Read timed(line("JOB_MODIFY2/10.1"));
        EXPECT_EQ(timed.result(), 0) << vyqEventErrMsg;
        EXPECT_STREQ(timed.log().jobModify2Rec.jobIdStr, "4242[1-5]");
    }
    timinglevel = savedLevel;
    clockticks = savedTicks;
    // The times differ from run to run, so the pattern fixes only the level, the reader's name and
    // the units.
    std::regex timing(
        " 6 [^ ]+ L1 readJobMod rtime [0-9.]+ ms, utime [0-9.]+ ms, stime [0-9.]+ ms");
    EXPECT_TRUE(std::regex_search(log.text(), timing)) << log.text();
}
