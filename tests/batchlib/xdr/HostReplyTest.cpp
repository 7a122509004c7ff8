// The batch host reply, its host entries and their GPU data: what each
// protocol version carries, what a receiver makes of an older sender, what a
// damaged entry leaves behind, and the pool the reply decodes into.
#include "batchlib/xdr/hostEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/groupWrappers.h"
#include "batchlib/xdr/keyValues.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

// Declared weak so the test links without a sanitizer runtime too; the symbol's address is then
// null, which heapBytes checks before calling.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

// Without a sanitizer this returns 0, so the comparisons of heap use before and after a decode
// become 0 == 0 and tell nothing.
size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

// A built host entry for nIdx indices, released when the test ends.
struct BuiltHost {
    BuiltHost(int nIdx, int variant) { buildBatchHost(&host, nIdx, variant); }
    ~BuiltHost() { freeBuiltBatchHost(&host); }
    batchHostInfoEnt host{};
};

// A host entry readied for decoding as the reply's pool readies one: its
// own buffers and per-index arrays; what decoding gives it is released with
// it.
struct ReceivingHost {
    // Mirrors what decoding expects to find: name and text buffers of fixed slot size and one
    // array element per index. The coder writes into these and does not allocate them, so nIdx
    // here has to match the count given to decodeHost.
    explicit ReceivingHost(int nIdx) {
        host.host = static_cast<char*>(calloc(BHOST_NAME_SLOT, 1));
        host.hostText = static_cast<char*>(calloc(BHOST_TEXT_SLOT, 1));
        int words = hostBitSetWords_(nIdx);
        host.bitSetA = zeroed<int>(words);
        host.bitSetB = zeroed<int>(words);
        host.indexC = zeroed<float>(nIdx);
        host.indexD = zeroed<float>(nIdx);
        host.indexE = zeroed<float>(nIdx);
        host.indexF = zeroed<float>(nIdx);
        arrays[0] = host.indexE;
        arrays[1] = host.indexF;
    }
    ~ReceivingHost() {
        XDR freeing{};
        freeing.x_op = XDR_FREE;
        // Free mode takes null for the header and the index count. It releases the texts that
        // decoding allocated; networks, topology and GPU data are released separately below.
        xdr_hostInfoEnt(&freeing, &host, nullptr, nullptr);
        free(host.networkInfoArray);
        freeHostTopology_(host.topology);
        releaseDecodedGpuData_(&host.gpuData);
        free(host.host);
        free(host.hostText);
        free(host.bitSetA);
        free(host.bitSetB);
        free(host.indexC);
        free(host.indexD);
        // Freed through the saved pointers: decoding from a sender before version 4 sets indexE
        // and indexF to null, and freeing the fields would then leak both arrays.
        free(arrays[0]);
        free(arrays[1]);
    }
    batchHostInfoEnt host{};
    // E and F as allocated: an older sender's entry nulls them.
    float* arrays[2] = {};
};

// Encodes one entry into a 64 KiB buffer. The encoder reports through the header's reserved0
// whether GPU data were written; out.flags carries that value on, since decodeHost needs it and
// cannot find it in the bytes.
Encoded encodeHost(batchHostInfoEnt* host, int nIdx, int version) {
    Encoded out;
    std::vector<char> buffer(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(version, 0);
    out.ok = xdr_hostInfoEnt(&xdrs, host, &hdr, &nIdx) == 1;
    out.bytes.assign(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    out.flags = hdr.reserved0;
    xdr_destroy(&xdrs);
    return out;
}

int decodeHost(const Bytes& bytes, batchHostInfoEnt* host, int nIdx, int version, uint16_t flags) {
    std::vector<char> buffer(bytes.begin(), bytes.end());
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_DECODE);
    VYRHeader hdr = headerOf(version, flags);
    int ok = xdr_hostInfoEnt(&xdrs, host, &hdr, &nIdx);
    xdr_destroy(&xdrs);
    return ok;
}

// The place of a text's XDR form in the bytes.
size_t find(const Bytes& bytes, const Bytes& what) {
    auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// Swaps the first occurrence of what, which must be present in bytes. The two may differ in
// length, as the tail is appended behind the new part; length words elsewhere in the message are
// not adjusted.
Bytes replaced(const Bytes& bytes, const Bytes& what, const Bytes& with) {
    size_t at = find(bytes, what);
    Bytes out(bytes.begin(), bytes.begin() + static_cast<long>(at));
    out.insert(out.end(), with.begin(), with.end());
    out.insert(out.end(), bytes.begin() + static_cast<long>(at + what.size()), bytes.end());
    return out;
}

// The reply's pool goes when a test ends, so no test sees another's.
class HostReply : public ::testing::Test {
  protected:
    // The pool and the shared-resource flag outlive any one reply, so both are reset here. Freeing
    // an empty reply with a null header is enough to release the pool.
    void TearDown() override {
        XDR freeing{};
        freeing.x_op = XDR_FREE;
        hostInfoReply none{};
        xdr_hostInfoReply(&freeing, &none, nullptr);
        vyqSharedResConfigured_ = 0;
    }
};

TEST_F(HostReply, BitSetsCarryOneWordPerThirtyTwoIndicesAndOneMore) {
    // Each index adds four floats; the 32nd index adds a word to each set.
    size_t sizes[3] = {};
    int counts[3] = {0, 31, 32};
    for (int i = 0; i < 3; ++i) {
        BuiltHost built(counts[i], 1);
        Encoded sent = encodeHost(&built.host, counts[i], 34);
        ASSERT_TRUE(sent.ok);
        sizes[i] = sent.bytes.size();
        ReceivingHost received(counts[i]);
        ASSERT_EQ(decodeHost(sent.bytes, &received.host, counts[i], 34, sent.flags), 1);
        int words = hostBitSetWords_(counts[i]);
        // The rule is nIdx / 32 + 1 in whole numbers: 0 and 31 give 0 + 1 = 1, and 32 gives 1 + 1
        // = 2.
        EXPECT_EQ(words, counts[i] == 32 ? 2 : 1);
        for (int w = 0; w < words; ++w) {
            EXPECT_EQ(received.host.bitSetA[w], built.host.bitSetA[w]);
            EXPECT_EQ(received.host.bitSetB[w], built.host.bitSetB[w]);
        }
        EXPECT_EQ(received.host.nIdx, counts[i]);
    }
    // 31 more indices at four 4-byte floats each make 496 bytes with no new word. Going from 31 to
    // 32 costs 16 bytes of floats plus one 4-byte word in each of the two sets, 24 in all.
    EXPECT_EQ(sizes[1] - sizes[0], 31u * 16);
    EXPECT_EQ(sizes[2] - sizes[1], 16u + 8);
}

TEST_F(HostReply, OlderSendersGiveTheirDefaults) {
    BuiltHost built(2, 0);
    {
        // Before integers 14 to 18 were sent, they are copies of 3 to 6 and 10.
        Encoded sent = encodeHost(&built.host, 2, 29);
        ASSERT_TRUE(sent.ok);
        ReceivingHost received(2);
        ASSERT_EQ(decodeHost(sent.bytes, &received.host, 2, 29, sent.flags), 1);
        const int expected[5] = {12, 13, 14, 15, 100};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(received.host.integers14to18[i], expected[i]) << i;
        }
        EXPECT_EQ(received.host.numNetwork, 2);
        EXPECT_STREQ(received.host.text3, "third");
        EXPECT_EQ(received.host.gpuData, nullptr);
    }
    {
        // Before networks, text 3, topology and integers 11 to 13.
        Encoded sent = encodeHost(&built.host, 2, 26);
        ASSERT_TRUE(sent.ok);
        ReceivingHost received(2);
        // Set to a wrong value first: a pool entry is reused and may hold numbers of an earlier
        // reply, so decoding has to write the 0 and not rely on fresh memory.
        received.host.integers11to13[0] = 5;
        ASSERT_EQ(decodeHost(sent.bytes, &received.host, 2, 26, sent.flags), 1);
        EXPECT_EQ(received.host.numNetwork, 0);
        EXPECT_EQ(received.host.networkInfoArray, nullptr);
        EXPECT_EQ(received.host.text3, nullptr);
        EXPECT_EQ(received.host.topology, nullptr);
        EXPECT_EQ(received.host.integers11to13[0], 0);
        EXPECT_STREQ(received.host.text2, "second text");
        EXPECT_STREQ(received.host.host, "host0");
    }
    {
        // Before version 4 neither index array E nor F nor integer 10.
        Encoded sent = encodeHost(&built.host, 2, 3);
        ASSERT_TRUE(sent.ok);
        ReceivingHost received(2);
        ASSERT_EQ(decodeHost(sent.bytes, &received.host, 2, 3, sent.flags), 1);
        // The arrays are nulled, not zero-filled, so a reader has to check them before indexing;
        // indexD is carried at this version and still arrives.
        EXPECT_EQ(received.host.indexE, nullptr);
        EXPECT_EQ(received.host.indexF, nullptr);
        EXPECT_EQ(received.host.integer10, 0);
        EXPECT_EQ(received.host.indexD[1], built.host.indexD[1]);
    }
}

TEST_F(HostReply, AFailingNetworkLeavesNoNetworksAndNothingAllocated) {
    BuiltHost built(1, 0);
    // The built host's two networks are replaced by five, so the damaged third has two complete
    // ones before it to be released and two after it that are never reached.
    for (int i = 0; i < 2; ++i) {
        free(built.host.networkInfoArray[i].name);
    }
    free(built.host.networkInfoArray);
    built.host.numNetwork = 5;
    built.host.networkInfoArray = zeroed<networkInfoEnt>(5);
    for (int i = 0; i < 5; ++i) {
        built.host.networkInfoArray[i].name = dupText("network-" + std::to_string(i));
    }
    Encoded sent = encodeHost(&built.host, 1, 34);
    ASSERT_TRUE(sent.ok);
    // The third network's name claims more bytes than the message holds.
    Bytes damaged =
        replaced(sent.bytes, xdrText("network-2"), joined({words({0x7ffffff0}), Bytes(8, 'x')}));
    LibLog log;
    {
        // The log's first line opens its file.
        ReceivingHost warm(1);
        ASSERT_EQ(decodeHost(damaged, &warm.host, 1, 34, sent.flags), 0);
    }
    ReceivingHost received(1);
    size_t before = heapBytes();
    ASSERT_EQ(decodeHost(damaged, &received.host, 1, 34, sent.flags), 0);
    // Text 2 comes before the networks and is the entry's to keep.
    free(received.host.text2);
    // Nulled so that the free pass in the destructor does not release it a second time.
    received.host.text2 = nullptr;
    EXPECT_EQ(received.host.numNetwork, 0);
    EXPECT_EQ(received.host.networkInfoArray, nullptr);
    EXPECT_EQ(heapBytes(), before);
    EXPECT_TRUE(log.has("xdr_hostInfoEnt: xdr_arrayElement() failed, networkInfoArray."));
}

TEST_F(HostReply, GpuDataTravelOnlyWhenTheHeaderSaysSo) {
    Record built(hostInfoReplyRow());
    built.build(0);
    Encoded sent = encode(hostInfoReplyRow(), built.get(), 34);
    ASSERT_TRUE(sent.ok);
    EXPECT_NE(sent.flags & HOST_GPU_DATA_FLAG, 0);
    {
        Record decoded(hostInfoReplyRow());
        // The same bytes are decoded with the GPU bit masked out. Host 1 still reads correctly
        // although host 0's GPU data were not decoded, so the end of an entry is found without
        // them.
        ASSERT_EQ(decode(hostInfoReplyRow(), sent.bytes, decoded.get(), 34,
                         sent.flags & ~HOST_GPU_DATA_FLAG),
                  1);
        auto* reply = static_cast<hostInfoReply*>(decoded.get());
        ASSERT_EQ(reply->numHosts, 2);
        for (int i = 0; i < reply->numHosts; ++i) {
            EXPECT_EQ(reply->hosts[i].gpuData, nullptr) << i;
            EXPECT_EQ(reply->hosts[i].integers14to18[4], 144) << i;
        }
    }
    Record decoded(hostInfoReplyRow());
    ASSERT_EQ(decode(hostInfoReplyRow(), sent.bytes, decoded.get(), 34, sent.flags), 1);
    auto* reply = static_cast<hostInfoReply*>(decoded.get());
    // Four slots with slot 1 null send three GPUs, in slot order.
    gpuHostData* gpus = reply->hosts[0].gpuData;
    ASSERT_NE(gpus, nullptr);
    ASSERT_EQ(gpus->ngpus, 3);
    // Ids tell the slots apart: slots 0, 2 and 3 close up to positions 0, 1 and 2, so a position
    // in a decoded gdata is not the GPU's id.
    EXPECT_EQ(gpus->gdata[0]->id, 0);
    EXPECT_EQ(gpus->gdata[1]->id, 2);
    EXPECT_EQ(gpus->gdata[2]->id, 3);
    EXPECT_EQ(gpus->avail_shared_ngpus, 2);
    ASSERT_NE(gpus->gdata[0]->edata, nullptr);
    EXPECT_EQ(gpus->gdata[0]->edata->runJobIDs[1], (int64_t{1} << 32) | 101);
    EXPECT_EQ(strlen(gpus->gdata[0]->edata->status), 20u);
    EXPECT_EQ(gpus->gdata[2]->bdata, nullptr);
    EXPECT_EQ(gpus->gdata[2]->edata, nullptr);
    EXPECT_EQ(gpus->gdata[1]->edata->numPEND, 1);
    ASSERT_EQ(gpus->gdata[0]->numkvs, 2);
    EXPECT_STREQ(gpus->gdata[0]->kvs[0].key, "g0key0");
    EXPECT_EQ(gpus->gdata[0]->bdata->nvbits.mask[1], 0x80);
    // The second host had GPU data without GPUs.
    ASSERT_NE(reply->hosts[1].gpuData, nullptr);
    // An allocated record with a count of 0 is kept apart from null, which is what a receiver gets
    // when no GPU data are read.
    EXPECT_EQ(reply->hosts[1].gpuData->ngpus, 0);
}

TEST_F(HostReply, AStatusOfTwentyOneCharactersFailsTheEntry) {
    BuiltHost built(0, 0);
    Encoded sent = encodeHost(&built.host, 0, 34);
    ASSERT_TRUE(sent.ok);
    ReceivingHost fine(0);
    ASSERT_EQ(decodeHost(sent.bytes, &fine.host, 0, 34, sent.flags), 1);
    // Twenty characters are the most that status takes, and they pass here so that the refusal
    // below is due to the one added character.
    EXPECT_STREQ(fine.host.gpuData->gdata[0]->edata->status, letters(20).c_str());
    Bytes longer = replaced(sent.bytes, xdrText(letters(20)), xdrText(letters(21)));
    LibLog log;
    ReceivingHost refused(0);
    EXPECT_EQ(decodeHost(longer, &refused.host, 0, 34, sent.flags), 0);
    EXPECT_TRUE(log.has("xdr_gpuExtData: xdr_string() failed, status."));
    EXPECT_TRUE(log.has("xdr_hostInfoEnt:  xdr_gpuHostData() failed."));
}

TEST_F(HostReply, EstimatesOfGpuDataAndPairs) {
    gpuHostData empty{};
    EXPECT_EQ(xdrsize_gpuHostData(&empty), 16u);
    EXPECT_EQ(xdrsize_gpuHostData(nullptr), 0u);
    char key[] = "abc";
    char value[] = "defg";
    keyVal pair{key, value};
    // The two strings need 16 bytes on the wire, 4 + 4 each, so 24 is an upper estimate and not
    // their exact size.
    EXPECT_EQ(xdrsize_keyVal(&pair), 24u);
    keyVal none{nullptr, nullptr};
    EXPECT_EQ(xdrsize_keyVal(&none), 16u);
    // The estimate of a host's GPU data covers what the GPU step sends.
    BuiltHost withGpus(0, 0);
    BuiltHost withoutGpus(0, 0);
    unsigned estimate = xdrsize_gpuHostData(withGpus.host.gpuData);
    // Two equal hosts, one stripped of its GPU data: the difference of their encoded sizes is the
    // GPU step's share. The estimate may exceed that but must not fall below it.
    freeBuiltGpuHostData(&withoutGpus.host.gpuData);
    size_t gpuBytes = encodeHost(&withGpus.host, 0, 34).bytes.size() -
                      encodeHost(&withoutGpus.host, 0, 34).bytes.size();
    EXPECT_GE(estimate, gpuBytes);
}

TEST_F(HostReply, EncodingAKeyValueListLeavesTheCallersList) {
    keyVal* pairs = zeroed<keyVal>(3);
    for (int i = 0; i < 3; ++i) {
        pairs[i].key = dupText("k" + std::to_string(i));
        pairs[i].value = dupText("v" + std::to_string(i));
    }
    int count = 3;
    std::vector<char> buffer(512);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(34, 0);
    // The coder takes the addresses of count and list because decoding and freeing replace them;
    // in encode mode it has to leave both as they are.
    ASSERT_EQ(xdr_kvs(&xdrs, &count, &pairs, &hdr), 1);
    // The caller's list is whole after the encode: its pairs can be sent
    // again and are the caller's to release.
    ASSERT_EQ(count, 3);
    ASSERT_NE(pairs, nullptr);
    EXPECT_STREQ(pairs[2].key, "k2");
    EXPECT_STREQ(pairs[2].value, "v2");
    // Taken before the stream is destroyed, so that the decode sees just the bytes written and not
    // the rest of the 512-byte buffer.
    u_int used = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    int gotCount = 0;
    keyVal* got = nullptr;
    xdrmem_create(&xdrs, buffer.data(), used, XDR_DECODE);
    ASSERT_EQ(xdr_kvs(&xdrs, &gotCount, &got, &hdr), 1);
    xdr_destroy(&xdrs);
    ASSERT_EQ(gotCount, 3);
    EXPECT_STREQ(got[2].key, "k2");
    EXPECT_STREQ(got[2].value, "v2");
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    EXPECT_EQ(xdr_kvs(&freeing, &gotCount, &got, &hdr), 1);
    EXPECT_EQ(got, nullptr);
    // The same free pass releases the hand-built list, as its array and texts come from the heap
    // like decoded ones; it also zeroes the count.
    EXPECT_EQ(xdr_kvs(&freeing, &count, &pairs, &hdr), 1);
    EXPECT_EQ(pairs, nullptr);
    EXPECT_EQ(count, 0);
    // A job-id pair needs its header.
    int64_t jobId = 5;
    EXPECT_EQ(xdr_jobIdPair(&freeing, &jobId, nullptr), 0);
}

TEST_F(HostReply, FewerHostsAtTheSameCountReuseThePool) {
    Record big(hostInfoReplyRow());
    big.build(0);
    Encoded two = encode(hostInfoReplyRow(), big.get(), 34);
    auto* built = static_cast<hostInfoReply*>(big.get());
    // The second host has to be released here, since once numHosts drops to 1 nothing that goes by
    // the count would reach it. The index count stays 33, so only the number of hosts differs
    // between the two messages.
    freeBuiltBatchHost(&built->hosts[1]);
    built->numHosts = 1;
    Encoded one = encode(hostInfoReplyRow(), big.get(), 34);
    ASSERT_TRUE(two.ok && one.ok);

    hostInfoReply first{};
    std::vector<char> buffer(two.bytes.begin(), two.bytes.end());
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_DECODE);
    VYRHeader hdr = headerOf(34, two.flags);
    ASSERT_EQ(xdr_hostInfoReply(&xdrs, &first, &hdr), 1);
    xdr_destroy(&xdrs);
    // N = 33: two words in each bit set.
    EXPECT_EQ(first.nIdx, 33);
    EXPECT_EQ(first.hosts[1].bitSetA[1], 0x22);
    EXPECT_EQ(first.hosts[1].bitSetB[1], -2);
    EXPECT_EQ(first.hosts[1].indexF[32], 332.5f);
    EXPECT_EQ(vyqSharedResConfigured_, 1);
    int capacity = 0;
    size_t capacity2 = 0;
    hostReplyPoolSize_(&capacity, &capacity2);
    float* blockC = first.hosts[0].indexC;

    hostInfoReply second{};
    buffer.assign(one.bytes.begin(), one.bytes.end());
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_DECODE);
    ASSERT_EQ(xdr_hostInfoReply(&xdrs, &second, &hdr), 1);
    xdr_destroy(&xdrs);
    EXPECT_EQ(second.numHosts, 1);
    // Both replies point into the same pool, so the second decode overwrites what first showed: a
    // caller has to finish with one reply, or copy it, before decoding the next.
    EXPECT_EQ(second.hosts, first.hosts);
    EXPECT_EQ(second.hosts[0].indexC, blockC);
    int capacityAfter = 0;
    size_t capacity2After = 0;
    hostReplyPoolSize_(&capacityAfter, &capacity2After);
    EXPECT_EQ(capacityAfter, capacity);
    EXPECT_EQ(capacity2After, capacity2);
    EXPECT_STREQ(second.hosts[0].host, "host0");
}

TEST_F(HostReply, AVersionFourSenderLeavesTheSharedResourceFlagAlone) {
    Record built(hostInfoReplyRow());
    built.build(0);
    // The order matters: the flag starts at 0 and version 5 sets it to 1, so running 5 first would
    // leave 1 in place for the version 4 check.
    for (int version : {4, 5}) {
        Encoded sent = encode(hostInfoReplyRow(), built.get(), version);
        ASSERT_TRUE(sent.ok);
        Record decoded(hostInfoReplyRow());
        ASSERT_EQ(decode(hostInfoReplyRow(), sent.bytes, decoded.get(), version, sent.flags), 1);
        auto* reply = static_cast<hostInfoReply*>(decoded.get());
        EXPECT_EQ(reply->flags, version == 4 ? 0 : 1);
        EXPECT_EQ(vyqSharedResConfigured_, version == 4 ? 0 : 1);
        EXPECT_EQ(reply->hosts[0].floats2to6[0], 0.0f);
    }
}

TEST_F(HostReply, ImpossibleCountsAreRefusedBeforeAnyAllocation) {
    // numHosts, reply integer, N: counts whose product overflows 32 bits,
    // negative counts and counts the message cannot hold.
    const uint32_t cases[][3] = {{0x10000, 0, 0x10000},
                                 {0xffffffff, 0, 1},
                                 {1, 0, 0xffffffff},
                                 {1000, 0, 1},
                                 {1, 0, 100000}};
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would pass as a tiny allocation.
    // 0xffffffff reads as -1. 100000 indices at 16 bytes of floats need 1.6 million bytes, far
    // more than the 256 that follow.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " x " + std::to_string(c[2]));
        Bytes bytes = joined({words({c[0], c[1], c[2]}), Bytes(256, 0)});
        Record decoded(hostInfoReplyRow());
        size_t before = heapBytes();
        EXPECT_EQ(decode(hostInfoReplyRow(), bytes, decoded.get(), 34, 0), 0);
        EXPECT_EQ(heapBytes(), before);
    }
}

TEST(GroupWrappers, TheTextFormReadsNothingFromAnOlderSender) {
    groupInfoReply groups{};
    groupInfoTextReply record{&groups, nullptr};
    // A stale count that decoding must clear: nothing is read at version 21, and the record still
    // has to come out empty.
    groups.numGroups = 7;
    Bytes bytes = words({5, 0x41424344});
    std::vector<char> buffer(bytes.begin(), bytes.end());
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_DECODE);
    VYRHeader hdr = headerOf(21, 0);
    EXPECT_EQ(xdr_groupInfoReplyText(&xdrs, &record, &hdr), 1);
    EXPECT_EQ(xdr_getpos(&xdrs), 0u);
    xdr_destroy(&xdrs);
    EXPECT_EQ(groups.numGroups, 0);
    EXPECT_EQ(record.text, nullptr);
    // The estimate of no reply and an empty text.
    char empty[] = "";
    groupInfoTextReply bare{nullptr, empty};
    EXPECT_EQ(xdrsize_groupInfoReplyText(&bare), 32u);
    groupInfoReply none{};
    EXPECT_EQ(xdrsize_groupInfoReply(&none), 20u);
}

TEST(GroupWrappers, ANewerSendersLongerGroupReplyIsSkippedByItsFrame) {
    Record built(groupInfoReplyTextRow());
    built.build(0);
    Encoded sent = encode(groupInfoReplyTextRow(), built.get(), 34);
    ASSERT_TRUE(sent.ok);
    // The frame word follows the text "rack1 rack2" (length word and 12 bytes).
    Bytes longer = sent.bytes;
    size_t frame = 4 + 12;
    std::vector<uint32_t> all = wordsOf(longer);
    // The length at word 16 / 4 = 4 grows by 8 to cover the eight 0xee bytes added next, as a
    // later version with more fields would send. The final word 0x12345678 lies outside the frame.
    all[frame / 4] += 8;
    longer = bytesOf(all);
    longer.insert(longer.end(), 8, 0xee);
    longer = joined({longer, words({0x12345678})});
    Record decoded(groupInfoReplyTextRow());
    size_t used = 0;
    ASSERT_EQ(decode(groupInfoReplyTextRow(), longer, decoded.get(), 34, 0, &used), 1);
    // Everything up to the frame's end is consumed, the unknown bytes included, and the 4-byte
    // marker stays for the next reader.
    EXPECT_EQ(used, longer.size() - 4);
    auto* record = static_cast<groupInfoTextReply*>(decoded.get());
    EXPECT_STREQ(record->text, "rack1 rack2");
    ASSERT_EQ(record->reply->numGroups, 2);
    EXPECT_STREQ(record->reply->groups[1].group, "group1");
    // A null text travels as the empty one.
    Record bare(groupInfoReplyTextRow());
    bare.build(1);
    Encoded empty = encode(groupInfoReplyTextRow(), bare.get(), 34);
    ASSERT_TRUE(empty.ok);
    // Word 0 is the length of the text, so null and empty look the same to the receiver.
    EXPECT_EQ(wordsOf(empty.bytes)[0], 0u);
}

}  // namespace
