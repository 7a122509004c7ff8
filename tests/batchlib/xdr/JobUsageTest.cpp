// A job's usage pack: which host usages travel, and what each older sender
// leaves out.
#include <gtest/gtest.h>

#include <string>

#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/jobUsage.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// Releases what a decode allocated, by running the row's own coder in its freeing mode. It starts
// zeroed and frees in the destructor, so a test that an ASSERT ends early still releases it.
struct Pack {
    jRusagePack rec{};
    ~Pack() { xdrFreeByFunc(jRusagePackRow().code, &rec, nullptr); }
};

// Gives the host and the time stamp their own heap copies, because releasing the usage frees them.
// The mem argument is the first figure, whose sign helps decide whether the usage travels.
void setHost(hRusage* usage, const char* host, int mem) {
    usage->host = host != nullptr ? dupText(host) : nullptr;
    usage->mem = mem;
    usage->swap = 1;
    usage->hostExtendInfo.timeStamp = dupText("");
}

TEST(JRusagePack, OnlyNamedHostsWithAFirstFigureTravel) {
    Record built(jRusagePackRow());
    built.build(1);
    auto* pack = static_cast<jRusagePack*>(built.get());
    jRusageBlock* block = pack->block;
    block->numHostRusage = 3;
    block->hostRusage = zeroed<hRusage>(3);
    // The usage to keep stands between one dropped for its figure and one dropped for its name, so
    // the encoder has to skip on both sides of it.
    setHost(&block->hostRusage[0], "neg", -1);
    setHost(&block->hostRusage[1], "kept", 5);
    setHost(&block->hostRusage[2], "NULL", 5);

    Encoded encoded = encode(jRusagePackRow(), pack, 34);
    ASSERT_TRUE(encoded.ok);
    Pack got;
    ASSERT_EQ(decode(jRusagePackRow(), encoded.bytes, &got.rec, 34, 0), 1);
    ASSERT_EQ(got.rec.block->numHostRusage, 1);
    EXPECT_STREQ(got.rec.block->hostRusage[0].host, "kept");
    EXPECT_EQ(got.rec.block->hostRusage[0].mem, 5);

    // The same pack with only the kept host encodes to the same bytes: the
    // count is 1 and exactly one element travels.
    Record alone(jRusagePackRow());
    alone.build(1);
    auto* one = static_cast<jRusagePack*>(alone.get());
    one->block->numHostRusage = 1;
    one->block->hostRusage = zeroed<hRusage>(1);
    setHost(&one->block->hostRusage[0], "kept", 5);
    EXPECT_EQ(hexOf(encode(jRusagePackRow(), one, 34).bytes), hexOf(encoded.bytes));
}

TEST(JRusagePack, OlderSendersDropUsagesExtensionAndPairsInTurn) {
    Record built(jRusagePackRow());
    built.build(0);
    auto* sent = static_cast<jRusagePack*>(built.get());
    // What a receiver should find for a sender of the given version.
    struct Case {
        int version;
        int hosts;
        double power;
        int pairs;
    };
    // The versions come in pairs on either side of a change: host usages from 24, the extension's
    // power from 30, the key-value pairs from 34. A part that was not sent must read as zero.
    for (Case c : {Case{23, 0, 0.0, 0}, Case{24, 2, 0.0, 0}, Case{29, 2, 0.0, 0},
                   Case{30, 2, 12.5, 0}, Case{33, 2, 12.5, 0}, Case{34, 2, 12.5, 2}}) {
        SCOPED_TRACE(c.version);
        Encoded encoded = encode(jRusagePackRow(), sent, c.version);
        ASSERT_TRUE(encoded.ok);
        Pack got;
        size_t used = 0;
        ASSERT_EQ(decode(jRusagePackRow(), encoded.bytes, &got.rec, c.version, 0, &used), 1);
        // Reading every byte shows that both sides agree on what this version leaves out.
        EXPECT_EQ(used, encoded.bytes.size());
        EXPECT_EQ(got.rec.block->numHostRusage, c.hosts);
        EXPECT_EQ(got.rec.block->ext.power, c.power);
        ASSERT_EQ(got.rec.block->kvp.numKVP, c.pairs);
        if (c.pairs > 0) {
            EXPECT_STREQ(got.rec.block->kvp.array[1].key, "k1");
            EXPECT_STREQ(got.rec.block->kvp.array[1].val, "v1");
        }
        EXPECT_EQ(got.rec.head->jobId, c.version >= 8 ? sent->head->jobId : 8765);
        EXPECT_EQ(got.rec.block->packInt, 42);
        EXPECT_EQ(got.rec.block->summary->nthreads, 7);
        // The high halves of the times travel between 34 peers only.
        EXPECT_EQ(got.rec.block->summary->utime, c.version >= 34 ? sent->block->summary->utime : 1);
    }
}

TEST(HRusage, EstimateCoversTheEncoding) {
    Record built(hRusageRow());
    built.build(0);
    auto* usage = static_cast<hRusage*>(built.get());
    Encoded encoded = encode(hRusageRow(), usage, 34);
    ASSERT_TRUE(encoded.ok);
    // The estimate may exceed the encoding but must not fall short of it, or a buffer of that size
    // would overflow.
    EXPECT_GE(xdrsize_hRusage(usage), encoded.bytes.size());
    // The parameters travel from 24 only.
    Encoded old = encode(hRusageRow(), usage, 23);
    hRusage got{};
    ASSERT_EQ(decode(hRusageRow(), old.bytes, &got, 23, 0), 1);
    EXPECT_EQ(got.hostExtendInfo.numParams, 0);
    // The host name still arrives at version 23, so leaving out the parameters does not disturb
    // the rest.
    EXPECT_STREQ(got.host, "hostA");
    // A plain local with no owner, so the coder is run once more to free what the decode
    // allocated.
    xdrFreeByFunc(hRusageRow().code, &got, nullptr);
}

}  // namespace
