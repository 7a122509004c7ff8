// The pieces of the job information reader: the reason caches, the host
// condensation into flagged groups and the run-job marker.
#include "batchlib/calls/jobInfoReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/calls/reasonRecords.h"

namespace {

groupInfoEnt group(const char* name, const char* members, int options) {
    groupInfoEnt ent{};
    ent.group = const_cast<char*>(name);
    ent.memberList = const_cast<char*>(members);
    ent.options = options;
    return ent;
}

TEST(HostCondensation, FlaggedGroupsTakeTheirMembersAndAllOrAllRemote) {
    groupInfoEnt entries[] = {group("unflagged", "h1 h2", 0), group("nobody", "-", 2),
                              group("pair", "h1 h2", 2),      group("remotes", "allremote", 2),
                              group("grp@east", "all", 2),    group("every", "all", 2)};
    groupInfoReply groups{6, entries};
    jobInfoCond cond{nullptr, &groups};
    char* names[] = {strdup("h2"), strdup("h@c"), strdup("h9"), strdup("h1@c")};
    condenseHostNames(4, names, &cond);
    EXPECT_STREQ(names[0], "pair");
    // A name with a cluster falls to "allremote".
    EXPECT_STREQ(names[1], "remotes");
    // "all" of a group named with a cluster does not take a plain host.
    EXPECT_STREQ(names[2], "every");
    // The member is compared without the cluster.
    EXPECT_STREQ(names[3], "pair");
    for (char* name : names) {
        free(name);
    }
    char* left[] = {strdup("h2")};
    condenseHostNames(1, left, nullptr);
    jobInfoCond none{nullptr, nullptr};
    condenseHostNames(1, left, &none);
    EXPECT_STREQ(left[0], "h2");
    free(left[0]);
}

TEST(RunJobMarker, IsCutIntoANewTextWithTheTimeAndUser) {
    long long time = -1;
    char* user = nullptr;
    char* text = cutRunJobMarker_("abcVQRUNJOB[time=1700000000:user=ann]def", &time, &user);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abcdef");
    EXPECT_EQ(time, 1700000000);
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user, "ann");
    free(text);
    free(user);
    text = cutRunJobMarker_("abcVQRUNJOB[time=5", &time, &user);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(time, 5);
    free(text);
    free(user);
    text = cutRunJobMarker_("plain %s text", &time, &user);
    EXPECT_STREQ(text, "plain %s text");
    EXPECT_EQ(time, 0);
    EXPECT_EQ(user, nullptr);
    free(text);
}

// A reply with reason codes and, when asked, reason information.
struct Reply {
    jobInfoReply job{};
    int codes[2];
    reasonRefEntry refs[1]{};
    pendingReasonInfo info{};
    Reply(int64_t id, int first, int second, bool withInfo) {
        codes[0] = first;
        codes[1] = second;
        job.jobId = id;
        job.numIntList = 2;
        job.intList = codes;
        if (withInfo) {
            info.numRefs = 1;
            info.refs = refs;
            info.i1 = first;
            job.pending = &info;
        }
    }
};

TEST(ReasonCaches, ASecondRecordOfAKeyTakesTheFirstsCodesAndDropsTheInformation) {
    resetJobInfoCaches_(1, 10);
    Reply first(12, 1, 2, true);
    int* codes = nullptr;
    pendingReasonInfo* info = nullptr;
    ASSERT_EQ(takeReasonCodes_(&first.job, &codes), 0);
    ASSERT_EQ(takeReasonInfo_(&first.job, 34, jobReasonKey_(&first.job), &info), 0);
    ASSERT_NE(codes, nullptr);
    EXPECT_NE(codes, first.codes);
    EXPECT_EQ(codes[1], 2);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info, &first.info);
    EXPECT_EQ(info->i1, 1);
    EXPECT_EQ(info->detail, nullptr);

    Reply second(12, 7, 8, true);
    ASSERT_EQ(takeReasonCodes_(&second.job, &codes), 0);
    ASSERT_EQ(takeReasonInfo_(&second.job, 34, jobReasonKey_(&second.job), &info), 0);
    EXPECT_EQ(codes[0], 1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(h_getEnt_(jobReasonInfoCache_, "12"), nullptr);

    // An element naming its first element shares that element's entries.
    Reply element(int64_t{3} << 32 | 40, 0, 0, false);
    Reply head(40, 5, 6, true);
    ASSERT_EQ(takeReasonInfo_(&head.job, 34, jobReasonKey_(&head.job), &info), 0);
    ASSERT_EQ(takeReasonCodes_(&head.job, &codes), 0);
    element.job.intList = nullptr;
    element.job.firstJobId = 40;
    EXPECT_EQ(jobReasonKey_(&element.job), 40);
    ASSERT_EQ(takeReasonCodes_(&element.job, &codes), 0);
    EXPECT_EQ(codes[0], 5);
    pendingReasonInfo* shared = nullptr;
    ASSERT_EQ(takeReasonInfo_(&element.job, 34, jobReasonKey_(&element.job), &shared), 0);
    EXPECT_EQ(shared, info);

    // No reason codes: no codes, whatever the reply carries.
    Reply none(50, 1, 1, true);
    none.job.numIntList = 0;
    ASSERT_EQ(takeReasonCodes_(&none.job, &codes), 0);
    EXPECT_EQ(codes, nullptr);
    // Before 34 there is no reason information.
    Reply old(60, 1, 1, true);
    ASSERT_EQ(takeReasonInfo_(&old.job, 33, jobReasonKey_(&old.job), &info), 0);
    EXPECT_EQ(info, nullptr);
    resetJobInfoCaches_(1, 1);
}

}  // namespace
