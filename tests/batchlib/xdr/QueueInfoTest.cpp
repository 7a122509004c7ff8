// Queue entries and the queue reply: what older senders leave out and the
// defaults a receiver gives them, the parameter list of later versions, and
// the storage a decoded reply lives in.
#include "batchlib/xdr/queueInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/threadLayer.h"
#include "batchlib/comm/threadData.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

// Each test encodes a built queue reply for a chosen version and flags, then decodes the bytes
// into a fresh or an already used reply and checks fields, raw bytes or heap use. One helper also
// splices a hand-made parameter list into an encoded message, so that the decoder meets input the
// encoder would not send. The storage behind a decoded reply is measured by a call that takes no
// reply, so it outlives a single decode. Tests therefore let one receiver release it before the
// next one starts. Heap checks count bytes only where the sanitizer's counter is linked in.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

// The counter is a weak symbol, so its address is null in a build without the sanitizer. The 0
// returned then makes every before-and-after equality hold trivially, while a check that the heap
// grew needs its own guard.
size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

const Row& row() {
    return queueInfoReplyRow();
}

// Owns a sample reply for the length of a scope. The destructor frees the reply's contents, so a
// test that swaps a text must free the old one and put a heap copy in its place.
struct BuiltReply {
    BuiltReply(int queues, int nIdx) { buildQueueReply(&reply, queues, nIdx, true); }
    ~BuiltReply() { releaseBuiltQueueReply(&reply); }
    queueInfoReply reply{};
};

// A decoded reply; its storage is released when the test ends.
struct Received {
    Received() = default;
    ~Received() { release(); }
    void release() {
        XDR freeing;
        // Free mode reads no message, so a null buffer of length 0 is enough; only the operation
        // code matters. A test may call release itself and the destructor then calls it again, so
        // freeing an already emptied reply has to be harmless.
        xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
        (void)xdr_queueInfoReply(&freeing, &reply, nullptr);
    }
    // Returns 1 on success and 0 on refusal. The same reply is passed on every call, so a second
    // decode starts from what the first left behind; several tests depend on that.
    int decodeFrom(const Bytes& bytes, int version, uint16_t flags = 0) {
        return decode(row(), bytes, &reply, version, flags);
    }
    // Valid only after a decode that brought at least one queue. The reference may dangle once a
    // release or a larger reply replaces the storage, so fetch it again after each decode.
    batchQueueInfoEnt& first() { return reply.queues[0]; }
    queueInfoReply reply{};
};

Bytes sent(queueInfoReply* reply, int version, uint16_t flags = 0) {
    Encoded encoded = encode(row(), reply, version, flags);
    EXPECT_TRUE(encoded.ok);
    return encoded.bytes;
}

// Gives the byte offset of the first match, or npos. Searching for an encoded text includes its
// length word, so PEND_TIME_LIMIT (15) does not match inside ELIGIBLE_PEND_TIME_LIMIT (24).
size_t find(const Bytes& in, const Bytes& what) {
    auto at = std::search(in.begin(), in.end(), what.begin(), what.end());
    return at == in.end() ? std::string::npos : static_cast<size_t>(at - in.begin());
}

// The bytes of a parameter list of the given pairs.
Bytes listBytes(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Bytes out = joined({words({static_cast<uint32_t>(pairs.size())}), xdrText("now")});
    for (const auto& [key, value] : pairs) {
        Bytes entry = joined({words({1}), xdrText(key), xdrText(value)});
        // The frame length counts its own four bytes. For NETWORK_REQ with value net, the entry is
        // 4 + (4 + 12) + (4 + 4) = 28 bytes, so the frame says 32.
        out = joined({out, words({static_cast<uint32_t>(4 + entry.size())}), entry});
    }
    return out;
}

// One queue's reply at version 34 whose parameter list is replaced by the
// given pairs (the entry's frame grows or shrinks with it).
Bytes withParams(const std::vector<std::pair<std::string, std::string>>& pairs) {
    BuiltReply built(1, 0);
    Bytes bytes = sent(&built.reply, 34);
    paramList list{};
    // The same queue is converted and encoded a second time on its own, which gives the exact
    // bytes to look for in the full message.
    EXPECT_EQ(convertPost80_queueParamsToPKVPs(&built.reply.queues[0], &list), 1);
    char buffer[8192];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    EXPECT_EQ(xdr_paramList(&xdrs, &list, nullptr), 1);
    Bytes old(buffer, buffer + xdr_getpos(&xdrs));
    freeParamList(&list);
    // The list built here carries this second's time, the one sent the
    // row's fixed clock; both texts have the same length.
    size_t timeBytes = (old[7] + 3U) & ~3U;
    // The list opens with a count word and the time's length word, 8 bytes, then the padded time
    // text. A 26-character time takes (26 + 3) & ~3 = 28 bytes, so the part that can be compared
    // starts at 36.
    Bytes tail(old.begin() + 8 + static_cast<long>(timeBytes), old.end());
    size_t at = find(bytes, tail);
    EXPECT_NE(at, std::string::npos);
    // Steps back over the time text and the two words, from the matched tail to the list's count
    // word.
    size_t start = at - 8 - timeBytes;
    Bytes replacement = listBytes(pairs);
    Bytes out(bytes.begin(), bytes.begin() + static_cast<long>(start));
    out.insert(out.end(), replacement.begin(), replacement.end());
    out.insert(out.end(), bytes.begin() + static_cast<long>(at + tail.size()), bytes.end());
    uint32_t frame =
        (uint32_t{out[12]} << 24 | uint32_t{out[13]} << 16 | uint32_t{out[14]} << 8 | out[15]) +
        static_cast<uint32_t>(out.size()) - static_cast<uint32_t>(bytes.size());
    // Writes the length back high byte first, as XDR orders it. The sum above is unsigned, so a
    // shorter list works too: a frame of 1000 in a message that shrinks by 200 gets 2^32 - 200
    // added and wraps to 800. The fixed offset 12 fits only the first entry.
    for (int i = 0; i < 4; ++i) {
        out[12 + i] = static_cast<uint8_t>(frame >> (24 - 8 * i));
    }
    return out;
}

TEST(QueueEntry, OlderSendersGetTheStatedDefaults) {
    BuiltReply built(1, 2);
    {
        // Version 4: no share accounts, and the checkpoint is not touched.
        Received got;
        // Encoder and decoder are given the same version. Each block uses a new receiver, so a
        // default seen here was set by this decode and is not left from an earlier one.
        ASSERT_EQ(got.decodeFrom(sent(&built.reply, 4), 4), 1);
        EXPECT_EQ(got.first().numShareAccts, 0);
        EXPECT_EQ(got.first().shareAccts, nullptr);
        EXPECT_EQ(got.first().chkpntDir, nullptr);
        EXPECT_EQ(got.first().chkpntPeriod, 0);
        EXPECT_EQ(got.first().repeated, built.reply.queues[0].repeated);
        EXPECT_FLOAT_EQ(got.first().thresholds1[1], 1.5F);
    }
    {
        Received got;
        ASSERT_EQ(got.decodeFrom(sent(&built.reply, 12), 12), 1);
        batchQueueInfoEnt& q = got.first();
        EXPECT_STREQ(q.texts[24], " ");
        EXPECT_STREQ(q.texts[25], " ");
        EXPECT_STREQ(q.texts[27], "");
        EXPECT_EQ(q.ints[27], -1);
        // Absent texts do not share one default: some become a single space, one an empty string
        // and this one null, so code reading them must allow for all three.
        EXPECT_EQ(q.texts[28], nullptr);
        EXPECT_EQ(q.limits1[11], 0);
        EXPECT_STREQ(q.texts[35], " ");
    }
    {
        Received got;
        ASSERT_EQ(got.decodeFrom(sent(&built.reply, 20), 20), 1);
        batchQueueInfoEnt& q = got.first();
        EXPECT_EQ(q.acp, built.reply.queues[0].acp);
        EXPECT_EQ(q.maxWaitTime, built.reply.queues[0].maxWaitTime);
        EXPECT_EQ(q.localMaxPreexecRetry, INT_MAX);
        EXPECT_EQ(q.maxJobPreempt, built.reply.queues[0].maxJobPreempt);
        EXPECT_EQ(q.preemptDelay, -1);
        EXPECT_EQ(q.ints[43], -1);
        EXPECT_EQ(q.texts[33], nullptr);
    }
    {
        Received got;
        ASSERT_EQ(got.decodeFrom(sent(&built.reply, 21), 21), 1);
        // Both values came through from a version 20 sender above, yet version 21 gets defaults.
        // Whether they are present does not simply grow with the version.
        EXPECT_EQ(got.first().acp, -1);
        EXPECT_EQ(got.first().maxWaitTime, 0);
    }
}

TEST(QueueEntry, TaskBacklogOfAVersion23SenderWithMinorTwo) {
    BuiltReply built(1, 0);
    built.reply.queues[0].imptTaskBklg = 77;
    Bytes withBacklog = sent(&built.reply, 23, 2);
    Bytes without = sent(&built.reply, 23, 0);
    EXPECT_NE(find(withBacklog, xdrText("IMPT_TASKBKLG")), std::string::npos);
    EXPECT_EQ(find(without, xdrText("IMPT_TASKBKLG")), std::string::npos);

    Received got;
    // A full version 34 decode comes first, to give the list's settings known values that the
    // next, smaller list can be seen to leave alone.
    ASSERT_EQ(got.decodeFrom(sent(&built.reply, 34), 34), 1);
    EXPECT_EQ(got.first().preemptDelay, 11);
    ASSERT_EQ(got.decodeFrom(withBacklog, 23, 2), 1);
    EXPECT_EQ(got.first().imptTaskBklg, 77);
    // The other settings of the list keep what the last decode gave them.
    EXPECT_EQ(got.first().preemptDelay, 11);
    EXPECT_EQ(got.first().cpuFrequency, 2400);
    ASSERT_EQ(got.decodeFrom(without, 23, 0), 1);
    // Without the minor number no list is read, and the whole group falls back to its defaults,
    // including the delay that had survived the previous decode.
    EXPECT_EQ(got.first().imptTaskBklg, -1);
    EXPECT_EQ(got.first().preemptDelay, -1);

    // A thread that stored such a header sends and reads the list as well,
    // whatever the message's version.
    VYRHeader saved = *xdrThreadHeader_();
    xdrThreadHeader_()->version = 23;
    xdrThreadHeader_()->reserved0 = 2;
    Bytes byThread = sent(&built.reply, 34);
    // The result is kept in a variable and asserted only after the thread's header is restored. A
    // failing ASSERT returns at once and would leave the changed header to later tests.
    bool decoded = got.decodeFrom(byThread, 34) == 1;
    *xdrThreadHeader_() = saved;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(got.first().imptTaskBklg, 77);
    // The count and one framed pair more.
    EXPECT_EQ(byThread.size(), sent(&built.reply, 34).size() + 4 + 4 +
                                   xdrText("IMPT_TASKBKLG").size() + xdrText("77").size());
}

TEST(QueueEntry, TheEncoderSendsTwelveLimitSlotsAndEveryKeyInOrder) {
    BuiltReply built(1, 0);
    Bytes bytes = sent(&built.reply, 34);
    const batchQueueInfoEnt& q = built.reply.queues[0];
    // The limit extension: 12, then entry 11 of both arrays.
    EXPECT_NE(find(bytes, words({12, static_cast<uint32_t>(q.limits1[11]),
                                 static_cast<uint32_t>(q.limits2[11])})),
              std::string::npos);
    size_t last = 0;
    const char* keys[] = {"PREEMPT_DELAY",
                          "FWD_PEND_JOB_FACTOR",
                          "IMPT_TASKBKLG",
                          "KEY_QUEUEINFOENT_ACP",
                          "KEY_MAXWAITTIME",
                          "KEY_SUCCESS_EXIT_VALUES",
                          "MAX_PROTOCOL_INSTANCES",
                          "NETWORK_REQ",
                          "CPU_FREQUENCY",
                          "KEY_MAX_HOST_LIMIT",
                          "KEY_NUM_JOB_SIZE_LIST",
                          "KEY_JOB_SIZE_LIST",
                          "HOST_PRE_PROC",
                          "HOST_POST_PROC",
                          "LOCAL_MAX_PREEXEC_RETRY_ACTION",
                          "CHUNK_MAX_WAIT_TIME",
                          "PEND_TIME_LIMIT",
                          "ELIGIBLE_PEND_TIME_LIMIT",
                          "FWD_JOB_FACTOR",
                          "CSM_REQ",
                          "FWD_USERS",
                          "ESTIMATED_RUNTIME"};
    for (const char* key : keys) {
        size_t at = find(bytes, xdrText(key));
        ASSERT_NE(at, std::string::npos) << key;
        // Each key must lie beyond the one before it, so a swapped pair fails even though both
        // keys are present.
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Key and value are joined in one search, which proves that they are neighbours. Each size is
    // followed by a #, the last one included.
    EXPECT_NE(find(bytes, joined({xdrText("KEY_JOB_SIZE_LIST"), xdrText("4#8#16#")})),
              std::string::npos);
    EXPECT_NE(find(bytes, joined({xdrText("FWD_PEND_JOB_FACTOR"), xdrText("1.250000")})),
              std::string::npos);

    paramList list{};
    ASSERT_EQ(convertPost80_queueParamsToPKVPs(&q, &list), 1);
    EXPECT_EQ(list.numParams, 22);
    unsigned int listSize = 0;
    // With a null list the call only reports a size. That size may exceed the encoded length but
    // must not fall below it.
    ASSERT_EQ(translatePost80_queueParamsToPKVPs(&q, nullptr, &listSize), 1);
    char buffer[8192];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(xdr_paramList(&xdrs, &list, nullptr), 1);
    EXPECT_GE(listSize, xdr_getpos(&xdrs));
    freeParamList(&list);
    EXPECT_EQ(translatePost80_queueParamsToPKVPs(nullptr, nullptr, &listSize), 0);
}

TEST(QueueEntry, JobSizesAndUnknownNamesOfTheParameterList) {
    struct Case {
        const char* sizes;
        std::vector<int> expected;
    };
    // A size counts only once its # has been read. Without the final # the 16 is not taken, and
    // the third slot stays 0.
    for (const Case& c : {Case{"4#8#16#", {4, 8, 16}}, Case{"4#8#16", {4, 8, 0}}}) {
        SCOPED_TRACE(c.sizes);
        Received got;
        ASSERT_EQ(got.decodeFrom(withParams({{"KEY_NUM_JOB_SIZE_LIST", "3"},
                                             {"KEY_JOB_SIZE_LIST", c.sizes},
                                             {"preempt_delay", "5"},
                                             {"PREEMPT_DELAY", "9"},
                                             {"NETWORK_REQ", "net"}}),
                                 34),
                  1);
        batchQueueInfoEnt& q = got.first();
        ASSERT_EQ(q.numJobSizes, 3);
        EXPECT_EQ(std::vector<int>(q.jobSizes, q.jobSizes + 3), c.expected);
        EXPECT_EQ(q.preemptDelay, 9);
        EXPECT_STREQ(q.networkReq, "net");
        // Settings the list left out take the group's defaults.
        EXPECT_EQ(q.cpuFrequency, 0);
        EXPECT_EQ(q.maxProtocolInstances, -1);
    }
    {
        Received got;
        // The lower-case name alone leaves the default, so names match by case; the 9 above did
        // not win merely by coming last.
        ASSERT_EQ(got.decodeFrom(withParams({{"preempt_delay", "5"}}), 34), 1);
        EXPECT_EQ(got.first().preemptDelay, -1);
    }
    {
        // A count its list could not fill is refused before it sizes an
        // allocation; a count without a list leaves no sizes.
        Received got;
        EXPECT_EQ(got.decodeFrom(withParams({{"KEY_NUM_JOB_SIZE_LIST", "2000000000"},
                                             {"KEY_JOB_SIZE_LIST", "4#"}}),
                                 34),
                  0);
        // This decode reuses the receiver whose last message was refused, so a failed decode must
        // leave the reply fit for another.
        ASSERT_EQ(got.decodeFrom(withParams({{"KEY_NUM_JOB_SIZE_LIST", "5"}}), 34), 1);
        EXPECT_EQ(got.first().numJobSizes, 0);
        EXPECT_EQ(got.first().jobSizes, nullptr);
    }
}

TEST(QueueEntry, NamesHoldSixtyCharactersAndTheTerminator) {
    BuiltReply built(1, 0);
    batchQueueInfoEnt& q = built.reply.queues[0];
    ASSERT_EQ(strlen(q.queue), 60U);
    Bytes sixty = sent(&built.reply, 34);
    Received got;
    ASSERT_EQ(got.decodeFrom(sixty, 34), 1);
    EXPECT_STREQ(got.first().queue, q.queue);
    // A peer's 61-character name is refused, not written past the buffer.
    Bytes longer = sixty;
    size_t at = find(longer, xdrText(q.queue));
    ASSERT_NE(at, std::string::npos);
    // Changes the low byte of the length word from 60 to 61 and leaves the characters as they
    // were.
    longer[at + 3] = 61;
    EXPECT_EQ(got.decodeFrom(longer, 34), 0);
}

TEST(QueueReply, StorageIsReusedWhenLargeEnoughAndReplacedWhenNot) {
    BuiltReply five(5, 2);
    BuiltReply three(3, 2);
    Bytes fiveBytes = sent(&five.reply, 34);
    Bytes threeBytes = sent(&three.reply, 34);
    int entries = 0;
    size_t reals = 0;
    {
        Received got;
        ASSERT_EQ(got.decodeFrom(fiveBytes, 34), 1);
        batchQueueInfoEnt* storage = got.reply.queues;
        ASSERT_EQ(got.decodeFrom(threeBytes, 34), 1);
        // The sizes are those of the storage, not of the last message: five queues with two
        // indexes need 10 reals, while the three just decoded would need only 6.
        queueReplyStorageSize_(&entries, &reals);
        EXPECT_EQ(entries, 5);
        EXPECT_EQ(reals, 10U);
        EXPECT_EQ(got.reply.queues, storage);
        EXPECT_EQ(got.reply.numQueues, 3);
        // The fourth entry's texts of the first decode are gone.
        EXPECT_EQ(storage[3].texts[1], nullptr);
        EXPECT_EQ(storage[3].numShareAccts, 0);
        EXPECT_EQ(storage[3].kvp.kvs, nullptr);
    }
    size_t afterFive = 0;
    {
        Received got;
        size_t before = heapBytes();
        ASSERT_EQ(got.decodeFrom(fiveBytes, 34), 1);
        // The baseline holds only because the block above has released its storage; anything still
        // held would be reused and make this figure too small.
        afterFive = heapBytes() - before;
    }
    {
        // The storage of three goes wholly when five arrive: what is held
        // then is what five alone take.
        Received got;
        size_t before = heapBytes();
        ASSERT_EQ(got.decodeFrom(threeBytes, 34), 1);
        ASSERT_EQ(got.decodeFrom(fiveBytes, 34), 1);
        EXPECT_EQ(heapBytes() - before, afterFive);
        queueReplyStorageSize_(&entries, &reals);
        EXPECT_EQ(entries, 5);
        EXPECT_STREQ(got.reply.queues[4].secondName, "second4");
    }
    {
        // An index count of 0 leaves the pools as they are.
        BuiltReply noIndex(2, 0);
        Received got;
        ASSERT_EQ(got.decodeFrom(fiveBytes, 34), 1);
        ASSERT_EQ(got.decodeFrom(sent(&noIndex.reply, 34), 34), 1);
        queueReplyStorageSize_(&entries, &reals);
        EXPECT_EQ(reals, 10U);
        EXPECT_EQ(got.reply.nIdx, 0);
        EXPECT_EQ(got.first().nIdx, 0);
    }
}

TEST(QueueReply, AFreeAfterADecodeLeavesNothingAllocated) {
    BuiltReply built(4, 3);
    Bytes bytes = sent(&built.reply, 34);
    size_t before = heapBytes();
    Received got;
    ASSERT_EQ(got.decodeFrom(bytes, 34), 1);
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        EXPECT_GT(heapBytes(), before);
    }
    got.release();
    // The cleared pointer shows that the reply no longer refers to freed entries when the
    // destructor releases it again.
    EXPECT_EQ(got.reply.queues, nullptr);
    EXPECT_EQ(heapBytes(), before);
    int entries = -1;
    size_t reals = 1;
    queueReplyStorageSize_(&entries, &reals);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(reals, 0U);
}

TEST(QueueReply, EstimatesAndRefusedCounts) {
    queueInfoReply none{};
    EXPECT_EQ(xdrsize_postVYR80_queueInfoEnt(&none), 28U);
    BuiltReply built(2, 4);
    for (int q = 0; q < 2; ++q) {
        // Long texts where the reply's estimate once missed them.
        for (int n : {26, 31, 32}) {
            free(built.reply.queues[q].texts[n]);
            // The new text must be on the heap, since the built reply frees it at the end. Six
            // texts of 700 characters add 4200 bytes, so an estimate that leaves them out falls
            // well short.
            built.reply.queues[q].texts[n] = dupText(letters(700));
        }
    }
    EXPECT_GE(xdrsize_postVYR80_queueInfoEnt(&built.reply), sent(&built.reply, 34).size());

    // Counts whose product the message cannot back are refused before the
    // storage grows.
    Received got;
    // 65536 times 65536 is 2^32, which a 32-bit product would turn into 0 and so let pass.
    EXPECT_EQ(got.decodeFrom(words({65536, 0, 65536, 0}), 34), 0);
    // Here the product itself fits, but 2^30 values of four bytes each again make 2^32 bytes.
    EXPECT_EQ(got.decodeFrom(words({1, 0, 0x40000000, 0}), 34), 0);
    int entries = -1;
    size_t reals = 1;
    // Both variables start at values other than 0, so the zeros checked below must have been
    // written by this call.
    queueReplyStorageSize_(&entries, &reals);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(reals, 0U);
}

}  // namespace
