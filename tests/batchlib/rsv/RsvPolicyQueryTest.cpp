// The reservation policy query against the stand-in master daemon, and the
// policy reply's coder and free routines.
#include "batchlib/rsv/rsvPolicyQuery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/support/MasterFixture.h"
#include "support/TempDir.h"

namespace {

class RsvPolicyQueryTest : public MasterFixture {
  protected:
    void SetUp() override {
        MasterFixture::SetUp();
        std::string error;
        std::string path = m_dir.write("vqmaster.policies",
                                       "# name|text|text|text\n"
                                       "night|0:00-6:00|8|hosts\n"
                                       "weekend|sat-sun|16|all\n"
                                       "short||2|queue\n");
        std::vector<VqmServer::Policy> policies;
        ASSERT_TRUE(VqmServer::readPolicies(path, &policies, &error)) << error;
        m_master->setPolicies(policies);
    }
};

char* text(const char* t) {
    return const_cast<char*>(t);
}

}  // namespace

TEST_F(RsvPolicyQueryTest, AllPoliciesAskForNoNames) {
    char* names[] = {text("night")};
    int numNames = 1;
    int count = -1;
    rsvPolicyInfoEnt* got = queryRsvPolicyInfo(&numNames, names, &count, RSV_POLICY_ALL);
    ASSERT_NE(got, nullptr) << vyqerrno;
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(got[0].first, "night");
    EXPECT_STREQ(got[0].second, "0:00-6:00");
    EXPECT_STREQ(got[1].third, "16");
    EXPECT_STREQ(got[2].second, "");
    EXPECT_STREQ(got[2].fourth, "queue");
    VqmServer::PolicyAsk ask = m_master->lastPolicyAsk();
    EXPECT_EQ(ask.options, RSV_POLICY_ALL);
    EXPECT_TRUE(ask.names.empty());
    EXPECT_EQ(m_master->count(48), 1);

    // A count of 0 without names is a query for nothing by name: it sends
    // an empty list.
    numNames = 0;
    got = queryRsvPolicyInfo(&numNames, nullptr, &count, 0);
    ASSERT_NE(got, nullptr) << vyqerrno;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(m_master->lastPolicyAsk().options, 0);
    EXPECT_TRUE(m_master->lastPolicyAsk().names.empty());
}

TEST_F(RsvPolicyQueryTest, NamedPoliciesAndTheOnesTheMasterDoesNotKnow) {
    char* names[] = {text("weekend"), text("night")};
    int numNames = 2;
    int count = 0;
    rsvPolicyInfoEnt* got = queryRsvPolicyInfo(&numNames, names, &count, 0);
    ASSERT_NE(got, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(got[0].first, "weekend");
    EXPECT_STREQ(got[1].first, "night");
    EXPECT_EQ(m_master->lastPolicyAsk().names, (std::vector<std::string>{"weekend", "night"}));

    char* unknown[] = {text("night"), text("nosuch")};
    numNames = 2;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, unknown, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 208);
    EXPECT_EQ(numNames, 1);
    EXPECT_EQ(count, 0);
}

TEST_F(RsvPolicyQueryTest, AScriptedReplyOf208NamesItsIndex) {
    m_master->scriptPolicyReply(208, 1, {});
    char* names[] = {text("night"), text("weekend"), text("short")};
    int numNames = 3;
    int count = 5;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, names, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 208);
    EXPECT_EQ(numNames, 1);
    EXPECT_EQ(count, 0);

    // Another code of the master's is handed on, nothing decoded.
    m_master->scriptPolicyReply(16, 0, {{"x", "y", "z", "w"}});
    numNames = 1;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, names, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 16);
    EXPECT_EQ(numNames, 1);
}

TEST_F(RsvPolicyQueryTest, BadNamesAreRefusedBeforeAnythingIsSent) {
    std::string longest(59, 'p');
    std::string tooLong(60, 'p');
    char* names[] = {text("night"), text(longest.c_str()), text(tooLong.c_str())};
    int numNames = 3;
    int count = 7;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, names, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 208);
    EXPECT_EQ(numNames, 2);
    EXPECT_EQ(count, 0);
    char* missing[] = {text("night"), nullptr};
    numNames = 2;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, missing, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 208);
    EXPECT_EQ(numNames, 1);
    EXPECT_EQ(m_master->count(48), 0);

    numNames = -1;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, names, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    numNames = 1;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, nullptr, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(queryRsvPolicyInfo(nullptr, names, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(m_master->count(48), 0);

    // The longest name a query sends fits the request it builds.
    char* fits[] = {text(longest.c_str()), text(longest.c_str()), text(longest.c_str())};
    numNames = 3;
    EXPECT_EQ(queryRsvPolicyInfo(&numNames, fits, &count, 0), nullptr);
    EXPECT_EQ(vyqerrno, 208);  // unknown to the master, not refused here
    EXPECT_EQ(numNames, 0);
    EXPECT_EQ(m_master->lastPolicyAsk().names.size(), 3u);
}

TEST(RsvPolicyStandIn, APolicyLineNeedsItsFourFields) {
    TempDir dir;
    std::string path = dir.path() + "/vqmaster.policies";
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs("night|a|b|c\nbroken|a|b\n", out);
    fclose(out);
    std::vector<VqmServer::Policy> policies;
    std::string error;
    EXPECT_FALSE(VqmServer::readPolicies(path, &policies, &error));
    EXPECT_EQ(error, path + ":2: not name|text|text|text");
}

TEST(RsvPolicyReply, ZeroEntriesAreTwoIntsAndAFailedSecondEntryReleasesTheFirst) {
    VYRHeader hdr{};
    hdr.version = 34;
    rsvPolicyReply empty{4, 0, nullptr};
    char buffer[256];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_TRUE(xdr_rsvPolicyReply(&xdrs, &empty, &hdr));
    EXPECT_EQ(xdr_getpos(&xdrs), 8u);
    xdr_destroy(&xdrs);
    EXPECT_EQ(xdrsize_rsvPolicyReply(&empty), 8u);

    rsvPolicyInfoEnt two[] = {{text("a"), text("bb"), text("ccc"), text("dddd")},
                              {text("e"), text("f"), text("g"), text("h")}};
    rsvPolicyReply full{0, 2, two};
    EXPECT_EQ(xdrsize_rsvPolicyInfoEnt(&two[0]), 32u + 0 + 0 + 4 + 4);
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_TRUE(xdr_rsvPolicyReply(&xdrs, &full, &hdr));
    u_int length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    EXPECT_LE(length, xdrsize_rsvPolicyReply(&full));

    rsvPolicyReply back{};
    xdrmem_create(&xdrs, buffer, length, XDR_DECODE);
    ASSERT_TRUE(xdr_rsvPolicyReply(&xdrs, &back, &hdr));
    xdr_destroy(&xdrs);
    ASSERT_EQ(back.numEntries, 2);
    EXPECT_STREQ(back.entries[0].fourth, "dddd");
    EXPECT_STREQ(back.entries[1].first, "e");
    xdrFreeByFunc(
        [](XDR* x, void* r, VYRHeader* h) {
            return xdr_rsvPolicyReply(x, static_cast<rsvPolicyReply*>(r), h);
        },
        &back, &hdr);
    EXPECT_EQ(back.entries, nullptr);

    // Cut inside the second entry: the first one's texts and the array go
    // (the sanitizer sees any that stay).
    rsvPolicyReply cut{};
    xdrmem_create(&xdrs, buffer, length - 6, XDR_DECODE);
    EXPECT_FALSE(xdr_rsvPolicyReply(&xdrs, &cut, &hdr));
    xdr_destroy(&xdrs);
    EXPECT_EQ(cut.entries, nullptr);
    EXPECT_EQ(cut.numEntries, 0);
}

TEST(RsvPolicyReply, TheFreeRoutinesClearWhatTheyFree) {
    rsvPolicyInfoEnt ent{strdup("a"), strdup("b"), nullptr, strdup("d")};
    freeRsvPolicyInfoEnt(&ent);
    EXPECT_EQ(ent.first, nullptr);
    EXPECT_EQ(ent.fourth, nullptr);
    freeRsvPolicyInfoEnt(nullptr);

    namedEntryLists lists{};
    lists.name = strdup("n");
    lists.numEntries[2] = 2;
    lists.entries[2] = static_cast<textValueEnt*>(calloc(2, sizeof(textValueEnt)));
    lists.entries[2][0] = {strdup("x"), 1};
    lists.entries[2][1] = {nullptr, 2};
    lists.numTexts = 1;
    lists.texts = static_cast<char**>(calloc(1, sizeof(char*)));
    lists.texts[0] = strdup("t");
    freeNamedEntryLists(&lists);
    EXPECT_EQ(lists.name, nullptr);
    EXPECT_EQ(lists.entries[2], nullptr);
    EXPECT_EQ(lists.numEntries[2], 0);
    EXPECT_EQ(lists.texts, nullptr);
    freeNamedEntryLists(nullptr);
}
