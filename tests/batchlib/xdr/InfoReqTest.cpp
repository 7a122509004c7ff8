#include "batchlib/xdr/infoReq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

TEST(InfoReq, EmptyRequestIsThreeWordsAndEstimatesForty) {
    infoReq req{0x2019, 0, nullptr, dupText("")};
    Encoded encoded = encode(infoReqRow(), &req, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0x2019, 0, 0})));
    EXPECT_EQ(xdrsize_infoReq(&req), 40u);
    EXPECT_EQ(xdrsize_infoReq(nullptr), 0u);
    freeInfoReq(&req);
}

TEST(InfoReq, ExtraNamesLandInTheSlotsAfterTheNames) {
    struct Case {
        int options;
        int numNames;
        int slotOfFirstExtra;
    };
    // 0x80 alone: one name beyond the count, in slot numNames; 0x100 alone
    // the same; both: slots numNames and numNames + 1.
    for (Case c : {Case{0x80, 0, 0}, Case{0x100, 0, 0}, Case{0x80, 2, 2}, Case{0x180, 1, 1}}) {
        SCOPED_TRACE(c.options);
        infoReq req{c.options, c.numNames, static_cast<char**>(calloc(4, sizeof(char*))),
                    dupText("select[type==any]")};
        int texts = c.numNames + ((c.options & 0x80) != 0) + ((c.options & 0x100) != 0);
        for (int i = 0; i < texts; ++i) {
            req.names[i] = dupText("name" + std::to_string(i));
        }
        Encoded encoded = encode(infoReqRow(), &req, 34);
        ASSERT_TRUE(encoded.ok);
        Record decoded(infoReqRow());
        size_t used = 0;
        ASSERT_EQ(decode(infoReqRow(), encoded.bytes, decoded.get(), 34, 0, &used), 1);
        EXPECT_EQ(used, encoded.bytes.size());
        auto* got = static_cast<infoReq*>(decoded.get());
        EXPECT_EQ(got->numNames, c.numNames);
        for (int i = 0; i < texts; ++i) {
            EXPECT_STREQ(got->names[i], req.names[i]);
        }
        EXPECT_STREQ(got->names[c.slotOfFirstExtra], req.names[c.slotOfFirstExtra]);
        if (texts < c.numNames + 2) {
            EXPECT_EQ(got->names[texts], nullptr);
        }
        EXPECT_STREQ(got->resReq, "select[type==any]");
        freeInfoReq(&req);
    }
}

TEST(InfoReq, HostQueryWithoutNamesCarriesTheLocalHostAloneBeforeTheRequirement) {
    infoReq req{0x280, 0, static_cast<char**>(calloc(2, sizeof(char*))), dupText("mem>1")};
    req.names[0] = dupText("h1");
    Encoded encoded = encode(infoReqRow(), &req, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(words({0x280, 0, 2, 0x68310000, 5, 0x6d656d3e, 0x31000000})));
    Record decoded(infoReqRow());
    ASSERT_EQ(decode(infoReqRow(), encoded.bytes, decoded.get(), 34, 0), 1);
    auto* got = static_cast<infoReq*>(decoded.get());
    EXPECT_EQ(got->numNames, 0);
    EXPECT_STREQ(got->names[0], "h1");
    EXPECT_EQ(got->names[1], nullptr);
    EXPECT_STREQ(got->resReq, "mem>1");
    freeInfoReq(&req);
}

TEST(InfoReq, VersionThreeSenderGivesAnEmptyRequirementNotNull) {
    Bytes sent = words({0x10, 1, 5, 0x68656c6c, 0x6f000000});  // one name "hello"
    Record decoded(infoReqRow());
    size_t used = 0;
    ASSERT_EQ(decode(infoReqRow(), sent, decoded.get(), 3, 0, &used), 1);
    EXPECT_EQ(used, sent.size());
    auto* req = static_cast<infoReq*>(decoded.get());
    ASSERT_NE(req->resReq, nullptr);
    EXPECT_STREQ(req->resReq, "");
    EXPECT_STREQ(req->names[0], "hello");
}

TEST(InfoReq, NegativeOrOversizedCountIsRefusedBeforeAnySlot) {
    for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 1000u}) {
        SCOPED_TRACE(count);
        Record decoded(infoReqRow());
        EXPECT_EQ(decode(infoReqRow(), words({0x80, count, 0, 0}), decoded.get(), 34, 0), 0);
        EXPECT_EQ(static_cast<infoReq*>(decoded.get())->names, nullptr);
    }
}

TEST(InfoReq, EncodeRefusesANullNameAndANullRequirement) {
    infoReq noName{0, 1, static_cast<char**>(calloc(1, sizeof(char*))), dupText("")};
    EXPECT_FALSE(encode(infoReqRow(), &noName, 34).ok);
    freeInfoReq(&noName);
    infoReq noReq{0, 0, nullptr, nullptr};
    EXPECT_FALSE(encode(infoReqRow(), &noReq, 34).ok);
}

TEST(JobIdOnly, VersionSevenCarriesNoIndex) {
    Record decoded(jobIdOnlyRow());
    size_t used = 0;
    ASSERT_EQ(decode(jobIdOnlyRow(), words({5}), decoded.get(), 7, 0, &used), 1);
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(*static_cast<int64_t*>(decoded.get()), 5);
    // From version 8 the index follows the number.
    Record later(jobIdOnlyRow());
    ASSERT_EQ(decode(jobIdOnlyRow(), words({5, 3}), later.get(), 8, 0), 1);
    EXPECT_EQ(*static_cast<int64_t*>(later.get()), (int64_t{3} << 32) | 5);
    int64_t id = (int64_t{3} << 32) | 5;
    EXPECT_EQ(hexOf(encode(jobIdOnlyRow(), &id, 34).bytes), hexOf(words({5, 3})));
    EXPECT_EQ(hexOf(encode(jobIdOnlyRow(), &id, 7).bytes), hexOf(words({5})));
}

TEST(KeyVal, FailedValueLeavesBothTextsNull) {
    Record decoded(keyValRow());
    // A key, then a value whose length runs past the message.
    ASSERT_EQ(decode(keyValRow(), words({1, 0x61000000, 8, 0x62000000}), decoded.get(), 34, 0), 0);
    auto* pair = static_cast<keyVal*>(decoded.get());
    EXPECT_EQ(pair->key, nullptr);
    EXPECT_EQ(pair->value, nullptr);
}

TEST(IntArray, CountBeyondTheMessageResetsToEmpty) {
    for (Bytes sent : {words({0xFFFFFFFF}), words({3, 1, 2})}) {
        Record decoded(intArrayRow());
        EXPECT_EQ(decode(intArrayRow(), sent, decoded.get(), 34, 0), 0);
        EXPECT_EQ(static_cast<intArray*>(decoded.get())->count, 0);
        EXPECT_EQ(static_cast<intArray*>(decoded.get())->values, nullptr);
    }
}

TEST(NameListReq, PartialDecodeFreesCleanly) {
    Record decoded(nameListReqRow());
    // Three names announced; the second runs past the message.
    ASSERT_EQ(decode(nameListReqRow(), words({0, 3, 1, 0x61000000, 100, 0}), decoded.get(), 34, 0),
              0);
    auto* req = static_cast<nameListReq*>(decoded.get());
    ASSERT_NE(req->names, nullptr);
    EXPECT_STREQ(req->names[0], "a");
    EXPECT_EQ(req->names[1], nullptr);
    EXPECT_EQ(req->names[2], nullptr);
}

}  // namespace
