#include <gtest/gtest.h>

#include <string>

#include "RsvRequestFixture.h"
#include "batchlib/events/chkpntMig.h"
#include "batchlib/rsv/rsvClient.h"
#include "batchlib/rsv/rsvReply.h"
#include "batchlib/rsv/rsvInfo.h"

namespace {

using RsvReplyTest = RsvTableTest;

const rsvInfoEnt* find(const rsvInfoReply& reply, const char* id) {
    for (int i = 0; i < reply.numRsvs; ++i) {
        if (strcmp(reply.rsvs[i].text1, id) == 0) {
            return &reply.rsvs[i];
        }
    }
    return nullptr;
}

TEST_F(RsvReplyTest, TheReplyShowsHostsOwnersAndJobs) {
    AddRequest request(RsvOpt_User, "b a", 10, {"a", "b"}, nextHour());
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr);
    entry->params.numParams = 1;
    entry->params.params = static_cast<paramEntry*>(calloc(1, sizeof(paramEntry)));
    entry->params.params[0] = paramEntry{1, strdup("queues"), strdup("q1 q2 q1"), nullptr};
    // A running job on a, with two places there.
    entry->jobs = listCreate("jobs");
    auto* job = static_cast<RsvJob*>(calloc(1, sizeof(RsvJob)));
    job->jobId = 77;
    listInsertEntryAtBack(entry->jobs, reinterpret_cast<vyListEntry*>(job));
    entry->numJobs = 1;
    RsvHostData* onA[] = {&RsvHosts::get().host("a"), &RsvHosts::get().host("a")};
    RsvHosts::get().job(77) = RsvJobData{0x4, 2, onA, 0};
    // Host b is gone from the cluster.
    RsvHosts::get().removeHost("b");

    rsvInfoReply reply{};
    ASSERT_EQ(RsvTimeTbl_ToRsvInfoReply(table_, &reply), 0);
    ASSERT_EQ(reply.numRsvs, 1);
    const rsvInfoEnt& e = reply.rsvs[0];
    EXPECT_STREQ(e.text1, "alice#0");
    EXPECT_STREQ(e.text2, "a:b");
    ASSERT_EQ(e.numHosts, 2);
    EXPECT_STREQ(e.hosts[0].host, "a");
    EXPECT_EQ(e.hosts[0].hostNumber1, 16);
    EXPECT_EQ(e.hosts[0].hostNumber2, 8);
    EXPECT_EQ(e.hosts[0].reserved, 8);
    EXPECT_EQ(e.hosts[0].further, 2);
    EXPECT_STREQ(e.hosts[1].host, "lost_and_found");
    EXPECT_EQ(e.hosts[1].hostNumber1, 0);
    EXPECT_EQ(e.hosts[1].hostNumber2, 0);
    EXPECT_EQ(e.hosts[1].reserved, 2);
    ASSERT_EQ(e.numJobs, 1);
    EXPECT_EQ(e.jobIds[0], 77);
    EXPECT_EQ(e.jobInts[0], 0x4);
    EXPECT_STREQ(e.rsvUnit, "Slot");
    EXPECT_STREQ(e.text6, "alice");
    EXPECT_STREQ(e.PKVPs->params[0].value, "q1 q2 q1");
    RsvInfoReply_free(&reply);

    // Queue q2 gone: it shows as lost_and_found, each name once.
    RsvHosts::get().queues_ = {"q1"};
    ASSERT_EQ(RsvTimeTbl_ToRsvInfoReply(table_, &reply), 0);
    EXPECT_STREQ(reply.rsvs[0].PKVPs->params[0].value, "q1 lost_and_found ");
    RsvInfoReply_free(&reply);
    EXPECT_EQ(reply.rsvs, nullptr);
}

TEST_F(RsvReplyTest, OtherClustersKeepTheirHostsAndShowNoJobs) {
    RsvEnt* entry = RsvEnt_new(RsvOpt_User | RsvOpt_Recurring, "x", "1:1:0-1:2:0");
    entry->rsvId = strdup("x#1@east");
    entry->numReses = 1;
    entry->alloc = static_cast<RsvAlloc*>(calloc(1, sizeof(RsvAlloc)));
    entry->alloc[0] = RsvAlloc{strdup("far"), 2, 0, 0};
    entry->numJobs = 3;
    RsvEnt_setUser(nullptr, "x", nullptr, entry);
    entry->disabledDurations = listCreate("disabled durations");
    auto* d = static_cast<RsvDisabledDuration*>(calloc(1, sizeof(RsvDisabledDuration)));
    d->start = RsvDate{5, 6, 3, 2025};
    d->end = RsvDate{5, 6, 3, 2025};
    listInsertEntryAtBack(entry->disabledDurations, reinterpret_cast<vyListEntry*>(d));
    int isNew = 0;
    h_addEnt_(table_->nameTbl, entry->rsvId, &isNew)->hData = entry;
    rsvInfoReply reply{};
    ASSERT_EQ(RsvTimeTbl_ToRsvInfoReply(table_, &reply), 0);
    const rsvInfoEnt* e = find(reply, "x#1@east");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->hosts[0].host, "far");
    EXPECT_EQ(e->numJobs, 0);
    ASSERT_NE(e->names, nullptr);
    EXPECT_STREQ(e->names[0], "Sat Apr 5 2025");
    EXPECT_EQ(e->names[1], nullptr);
    RsvInfoReply_free(&reply);
}

TEST_F(RsvReplyTest, FinishRecordsCountTheActiveTime) {
    // Active from 11:00 in a window of 10:00-12:00 today.
    AddRequest request(RsvOpt_User | RsvOpt_Recurring, "b a", 2, {"c"}, "10:0-12:0");
    RsvEnt* entry = add(request);
    ASSERT_NE(entry, nullptr);
    entry->activeTime = kWednesday11;
    clock_.set(kWednesday11 + 1800);
    eventAdrsvFinishRec record{};
    ASSERT_EQ(fillRsvFinishLog(&record, table_, entry->rsvId), 0);
    EXPECT_EQ(record.duration, 1800);
    EXPECT_STREQ(record.users, "a b");
    EXPECT_STREQ(record.name, "a");
    ASSERT_EQ(record.numReses, 1);
    EXPECT_STREQ(record.alloc[0].resName, "c");
    EXPECT_EQ(record.alloc[0].count, 2);
    freeEventAdrsvFinishRec(&record);
    // After the window ended: up to its end.
    clock_.set(kWednesday11 + 7200);
    ASSERT_EQ(fillRsvFinishLog(&record, table_, entry->rsvId), 0);
    EXPECT_EQ(record.duration, 3600);
    freeEventAdrsvFinishRec(&record);
    EXPECT_EQ(fillRsvFinishLog(&record, table_, "nobody#0"), -1);
}

TEST_F(RsvReplyTest, ExecOptionStrings) {
    rsvExecInfo* info = nullptr;
    ASSERT_EQ(RsvExecCmd_parse("pre[shift=-10],post=/bin/echo x", &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->command, "/bin/echo x");
    ASSERT_EQ(info->numEvents, 2);
    EXPECT_EQ(info->events[0].kind, RSV_EXEC_PRE);
    ASSERT_TRUE(info->events[0].hasOffset);
    EXPECT_EQ(*info->events[0].offset, -10);
    EXPECT_EQ(info->events[1].kind, RSV_EXEC_POST);
    EXPECT_FALSE(info->events[1].hasOffset);
    rsvExecInfo* copy = RsvExecCmd_dup(info);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy->events[0].offset, -10);
    EXPECT_NE(copy->events[0].offset, info->events[0].offset);
    EXPECT_EQ(RsvExecCmd_free(&copy), 0);
    EXPECT_EQ(RsvExecCmd_parse("post=x", &info), 53);  // the record is not empty
    EXPECT_EQ(RsvExecCmd_free(&info), 0);
    for (const char* bad : {"pre,middle=x", "pre=", "pre /bin/x", "pre[shift=]=x", "pre;post=x",
                            "pre[shift=1=x", "=x", "pre,=x"}) {
        rsvExecInfo* none = nullptr;
        EXPECT_EQ(RsvExecCmd_parse(bad, &none), 306) << bad;
        EXPECT_EQ(none, nullptr);
    }
    rsvExecInfo* nothing = nullptr;
    EXPECT_EQ(RsvExecCmd_parse(nullptr, &nothing), 0);
    EXPECT_EQ(nothing, nullptr);
    // A long owner list and window are written whole.
    AddRequest request(RsvOpt_User, std::string(3000, 'u'), 3, {"a"}, nextHour());
    std::string text = RsvAddReq_toString(request.get());
    EXPECT_EQ(text, "options(1) name(" + std::string(3000, 'u') +
                        ") procRange(3, 3), askedHosts(1) timeWindow(" + nextHour() + ")");
}

}  // namespace
