// The load daemon's records: version defaults, clamped indices, long
// requirements, fixed slots and the process-wide blocks of the replies.
#include "batchlib/comm/limRecords.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/support/LibLog.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// Reads four bytes in network order, the order XDR writes: 00 00 02 58 gives 600. The first byte
// is widened before its shift, since 0x80 or more moved up 24 places as an int would reach the
// sign bit. The offset is not checked, so a caller must leave four bytes from it on.
uint32_t wordAt(const Bytes& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) << 24 | bytes[offset + 1] << 16 |
           bytes[offset + 2] << 8 | bytes[offset + 3];
}

TEST(LimHostInfoReply, VersionThirteenPeerGetsTheStatedDefaults) {
    Record built(limHostInfoReplyRow());
    built.build(0);
    // The version given here must be the one given to decode below, because both sides choose
    // their fields by it and the bytes do not state it.
    Encoded sent = encode(limHostInfoReplyRow(), built.get(), 13);
    ASSERT_TRUE(sent.ok);
    Record decoded(limHostInfoReplyRow());
    ASSERT_EQ(decode(limHostInfoReplyRow(), sent.bytes, decoded.get(), 13, 0), 1);
    auto* reply = static_cast<limHostInfoReply*>(decoded.get());
    ASSERT_EQ(reply->nHost, 2);
    for (int i = 0; i < reply->nHost; ++i) {
        SCOPED_TRACE(i);
        const shortHInfo& host = reply->hostMatrix[i];
        // This value and the time differ between the entries, 70 and 71 here, so an entry decoded
        // into the wrong place would show.
        EXPECT_EQ(host.word7, 70 + i);
        for (int r = 0; r < host.nRes; ++r) {
            EXPECT_EQ(host.ints14[r], 0);
        }
        EXPECT_EQ(host.pair15[0], 2);
        EXPECT_EQ(host.pair15[1], 1);
        // AF_UNSPEC stands for an entry without an address; the same reply sent at version 34 in
        // the next test gives the first host AF_INET.
        EXPECT_EQ(host.addr.ss_family, AF_UNSPEC);
        EXPECT_EQ(host.triple18[0], -1);
        EXPECT_EQ(host.triple18[1], 1);
        EXPECT_EQ(host.triple18[2], -1);
        EXPECT_EQ(host.time, 1700000000 + i);
    }
    // With two resources in the first entry, the inner loop over ints14 above has really compared
    // something.
    EXPECT_EQ(reply->hostMatrix[0].nRes, 2);
    EXPECT_STREQ(reply->tables.hostModels[2], "Epyc");
}

TEST(LimHostInfoReply, AddressTravelsAsTextAndATextThatIsNoAddressFails) {
    Record built(limHostInfoReplyRow());
    built.build(0);
    Encoded sent = encode(limHostInfoReplyRow(), built.get(), 34);
    Record decoded(limHostInfoReplyRow());
    ASSERT_EQ(decode(limHostInfoReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<limHostInfoReply*>(decoded.get());
    // An assertion that stops the test, because the storage may be viewed as a sockaddr_in only
    // when its family says so.
    ASSERT_EQ(reply->hostMatrix[0].addr.ss_family, AF_INET);
    auto* in = reinterpret_cast<sockaddr_in*>(&reply->hostMatrix[0].addr);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0x0A010203u);
    // The second host has no address, and that decodes without error: a missing address is
    // accepted where a malformed one is refused below.
    EXPECT_EQ(reply->hostMatrix[1].addr.ss_family, AF_UNSPEC);
    ASSERT_NE(reply->hostMatrix[0].topology, nullptr);
    EXPECT_EQ(xtreeCountKind_(reply->hostMatrix[0].topology, XTREE_PU), 2);

    // The same reply with "10.1.2.3" made "10.1.2.x".
    std::string text = "10.1.2.3";
    Bytes damaged = sent.bytes;
    auto at = std::search(damaged.begin(), damaged.end(), text.begin(), text.end());
    // Stops before the write through at + 7 if the text is not in the message. That offset is the
    // last of the eight characters, and replacing it keeps the length, so the framing stays valid
    // and the address text alone is wrong.
    ASSERT_NE(at, damaged.end());
    *(at + 7) = 'x';
    Record refused(limHostInfoReplyRow());
    EXPECT_EQ(decode(limHostInfoReplyRow(), damaged, refused.get(), 34, 0), 0);
}

// Decodes the same bytes twice while the first reply is still held. The entries belong to a
// process-wide block that each decode replaces, so one decoded reply is usable at a time.
TEST(LimHostInfoReply, NextDecodeReleasesTheFirstRepliesBlock) {
    Record built(limHostInfoReplyRow());
    built.build(0);
    Encoded sent = encode(limHostInfoReplyRow(), built.get(), 34);
    Record first(limHostInfoReplyRow());
    ASSERT_EQ(decode(limHostInfoReplyRow(), sent.bytes, first.get(), 34, 0), 1);
    Record second(limHostInfoReplyRow());
    ASSERT_EQ(decode(limHostInfoReplyRow(), sent.bytes, second.get(), 34, 0), 1);
    auto* live = static_cast<limHostInfoReply*>(second.get());
    auto* stale = static_cast<limHostInfoReply*>(first.get());
    // Reads through the live reply alone; the entries that the stale pointer names may already
    // have been released.
    EXPECT_STREQ(live->hostMatrix[0].hostName, "hostA.example");
    // The first reply's entries went with the second decode. The block is
    // known by its address alone, and the allocator may have handed the second
    // decode the very address the first one had: freeing the stale reply
    // while the live one holds its block could then release that block. So
    // the live reply goes first, as a caller who kept nothing would do, and
    // the stale one then only forgets its pointers and releases nothing twice.
    freeLimHostInfoReply_(live);
    EXPECT_EQ(live->hostMatrix, nullptr);
    freeLimHostInfoReply_(stale);
    EXPECT_EQ(stale->hostMatrix, nullptr);
}

TEST(ShortHInfo, ModelIndexIsClampedToWhatThePeerKnows) {
    // A peer version, with the model and type index expected in the message sent to it.
    struct Case {
        int version;
        int model;
        int type;
    };
    // One built record goes to three versions. The expected model index falls with the version,
    // 600 at 20, 128 at 10 and 30 at 5, while the type index stays 5.
    for (Case c : {Case{10, 128, 5}, Case{20, 600, 5}, Case{5, 30, 5}}) {
        SCOPED_TRACE(c.version);
        Record built(shortHInfoRow());
        built.build(0);
        Encoded sent = encode(shortHInfoRow(), built.get(), c.version);
        ASSERT_TRUE(sent.ok);
        // The host name takes 4 + 16 bytes; then the index word.
        uint32_t word = wordAt(sent.bytes, 20);
        // The model index is in the low 16 bits and the type index in the 15 above them; the
        // type's mask leaves out the top bit. Model 600 with type 5 gives 0x00050258 in those 31
        // bits.
        EXPECT_EQ(word & 0xFFFFu, static_cast<uint32_t>(c.model));
        EXPECT_EQ((word >> 16) & 0x7FFFu, static_cast<uint32_t>(c.type));
        EXPECT_NE(word & HINFO_WINDOW_BIT, 0u);
        Record decoded(shortHInfoRow());
        ASSERT_EQ(decode(shortHInfoRow(), sent.bytes, decoded.get(), c.version, 0), 1);
        // The receiver gets the clamped index; nothing in the decoded record tells it that the
        // sender held another.
        EXPECT_EQ(static_cast<shortHInfo*>(decoded.get())->hModelIndx, c.model);
        EXPECT_STREQ(static_cast<shortHInfo*>(decoded.get())->windows, "8:00-17:00 18:00-19:00");
    }
}

// Compares the extended coder with the plain one on the same record, then decodes the extended
// form with a tree and without one.
TEST(ShortHInfoEx, TreeTravelsFromVersionTwentySix) {
    Record built(shortHInfoExRow());
    built.build(0);
    Encoded old = encode(shortHInfoExRow(), built.get(), 25);
    Encoded now = encode(shortHInfoExRow(), built.get(), 26);
    // The plain coder is given the record built for the extended one, which works because both
    // take a shortHInfo.
    Encoded plain = encode(shortHInfoRow(), built.get(), 25);
    // A version-25 peer gets the entry alone.
    EXPECT_EQ(hexOf(old.bytes), hexOf(plain.bytes));
    Record decoded(shortHInfoExRow());
    ASSERT_EQ(decode(shortHInfoExRow(), now.bytes, decoded.get(), 26, 0), 1);
    ASSERT_NE(static_cast<shortHInfo*>(decoded.get())->topology, nullptr);
    // Flag 0 leaves the entry's tree as it was.
    Record noTree(shortHInfoExRow());
    noTree.build(1);
    Encoded without = encode(shortHInfoExRow(), noTree.get(), 26);
    // Without a tree the flag is the last word of the message, so it is found four bytes from the
    // end.
    EXPECT_EQ(wordAt(without.bytes, without.bytes.size() - 4), 0u);
    Record decodedEmpty(shortHInfoExRow());
    ASSERT_EQ(decode(shortHInfoExRow(), without.bytes, decodedEmpty.get(), 26, 0), 1);
    EXPECT_EQ(static_cast<shortHInfo*>(decodedEmpty.get())->topology, nullptr);
}

TEST(VyInfo, VersionSevenPeerGetsEmptyArchitecturesAndReferencesOfOne) {
    Record built(vyInfoRow());
    built.build(0);
    Encoded sent = encode(vyInfoRow(), built.get(), 7);
    Record decoded(vyInfoRow());
    size_t used = 0;
    // The count of bytes read is asked for as well: a decoder that looked for a field version 7
    // lacks, or left one unread, would not end exactly at the message's size.
    ASSERT_EQ(decode(vyInfoRow(), sent.bytes, decoded.get(), 7, 0, &used), 1);
    EXPECT_EQ(used, sent.bytes.size());
    auto* info = static_cast<vyInfo*>(decoded.get());
    // Must hold before the loop, which uses nModels as its bound.
    ASSERT_EQ(info->nModels, 3);
    for (int i = 0; i < info->nModels; ++i) {
        EXPECT_STREQ(info->hostArchs[i], "");
        EXPECT_EQ(info->modelRefs[i], 1);
    }
    // A long description in the second resource comes back whole, which also shows that the
    // resources before and at this point were read in step.
    EXPECT_STREQ(info->resTable[1].des, letters(255).c_str());
    EXPECT_EQ(info->extraIndexCount, 1);
    EXPECT_EQ(info->loadIndexCount, 12);
}

TEST(VyInfo, NamesAndCountsBeyondTheSlotsAreRefused) {
    // 129 host types, when there are 128 slots.
    Bytes types = words({0, 129});
    Record decoded(vyInfoRow());
    EXPECT_EQ(decode(vyInfoRow(), types, decoded.get(), 34, 0), 0);
    // A type name of 40 characters has no room for its terminator.
    Bytes name = words({0, 1, 40});
    Bytes text(40, 'a');
    // Forty is a multiple of four, so the name needs no padding and all its bytes are present.
    name.insert(name.end(), text.begin(), text.end());
    Record refused(vyInfoRow());
    EXPECT_EQ(decode(vyInfoRow(), name, refused.get(), 34, 0), 0);
    // A refused name must not be left in its slot in part: the first character is still the
    // terminator.
    EXPECT_EQ(static_cast<vyInfo*>(refused.get())->hostTypes[0][0], '\0');
}

TEST(HostInfoTables, MoreTypesOrModelsThanTheirSlotsAreRefused) {
    // Each message has one bad count among zeros: 129 in the second word, 1027 in the third, and
    // 0xFFFFFFFF in the first, which is -1 as a signed int.
    for (Bytes sent : {words({0, 129, 0}), words({0, 0, 1027}), words({0xFFFFFFFF, 0, 0})}) {
        Record decoded(hostInfoTablesRow());
        EXPECT_EQ(decode(hostInfoTablesRow(), sent, decoded.get(), 34, 0), 0);
        auto* tables = static_cast<hostInfoTables*>(decoded.get());
        // After a refusal the count and the pointer agree on an empty table, so code that walks or
        // releases it finds no entries.
        EXPECT_EQ(tables->nTypes, 0);
        EXPECT_EQ(tables->hostTypes, nullptr);
    }
}

// Sends one 600-character requirement to versions 34 and 33. The older peer gets a valid record
// with an empty requirement, not an encoding error, so the sender is not told that the text was
// left behind.
TEST(DecisionReq, LongRequirementTravelsInTheListToVersionThirtyFourOnly) {
    Record built(decisionReqRow());
    built.build(1);
    const std::string requirement = letters(600);
    for (int version : {34, 33}) {
        SCOPED_TRACE(version);
        Encoded sent = encode(decisionReqRow(), built.get(), version);
        ASSERT_TRUE(sent.ok);
        // The start of the list as it appears in the message: one entry, field 33, a text of 600
        // bytes. Searching for these twelve bytes avoids depending on the offsets of the fields
        // before them.
        Bytes list = words({1, 33, 600});
        bool listed = std::search(sent.bytes.begin(), sent.bytes.end(), list.begin(), list.end()) !=
                      sent.bytes.end();
        Record decoded(decisionReqRow());
        ASSERT_EQ(decode(decisionReqRow(), sent.bytes, decoded.get(), version, 0), 1);
        auto* req = static_cast<decisionReq*>(decoded.get());
        if (version == 34) {
            // The empty text in its place, then the list: one entry, field 33.
            EXPECT_TRUE(listed);
            EXPECT_EQ(std::string(req->resReq), requirement);
        } else {
            EXPECT_FALSE(listed);
            EXPECT_STREQ(req->resReq, "");
        }
        // The size function takes no version, so its one estimate has to cover both the message
        // with the list and the shorter one without it.
        EXPECT_LE(sent.bytes.size(),
                  static_cast<size_t>(xdrsize_decisionReq(static_cast<decisionReq*>(built.get()))));
    }
}

TEST(LoadReply, FortyIndicesCarryThreeStatusWords) {
    Record built(loadReplyRow());
    built.build(1);
    Encoded sent = encode(loadReplyRow(), built.get(), 34);
    Record decoded(loadReplyRow());
    ASSERT_EQ(decode(loadReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<loadReply*>(decoded.get());
    ASSERT_EQ(reply->nIndex, 40);
    EXPECT_EQ(loadStatusWords_(40), 3);
    // The last status word and the last load value of the second entry are checked, because a
    // wrong word count or index count would misplace these first.
    EXPECT_EQ(reply->loadMatrix[1].status[2], 0x41);
    EXPECT_EQ(reply->loadMatrix[1].li[39], 0.5f);
    EXPECT_STREQ(reply->indicies[0], "r15s");
    // The names end with a null pointer after the fortieth, so the array has 41 slots and can be
    // walked without the count.
    EXPECT_EQ(reply->indicies[40], nullptr);
    // Past the counts and the forty names, the first entry's frame: its
    // length word, the name (4 + 8), three status words and forty values.
    size_t at = 8;
    // Steps over each name by its length word and its text padded to four bytes: a name of 4
    // characters takes 8 bytes, one of 5 takes 12. The start at 8 has already passed the two
    // counts.
    for (int i = 0; i < 40; ++i) {
        at += 4 + ((wordAt(sent.bytes, at) + 3) & ~3u);
    }
    // The sum is 188, and the first 4 is the length word itself: a frame's length includes its own
    // word. The forty values take 4 bytes each.
    EXPECT_EQ(wordAt(sent.bytes, at), 4u + 12u + 12u + 160u);
}

TEST(HostGpuInfo, CountOfZeroIsTwoNamesAndTheCount) {
    hostGpuInfo info{};
    strcpy(info.hostName, "gpuhost");
    strcpy(info.secondName, "");
    Encoded sent = encode(hostGpuInfoRow(), &info, 34);
    // The length 7, then "gpuhost" padded with one zero byte to two words, then the empty second
    // name's length and the count.
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({7, 0x67707568, 0x6f737400, 0, 0})));
}

// A GPU record carrying three pairs, framed as 20, 16 and 20 bytes after
// their count at the end of the record.
Bytes gpuWithThreePairs() {
    Record built(hostGpuInfoRow());
    built.build(2);
    auto* info = static_cast<hostGpuInfo*>(built.get());
    // The array is on the stack and its texts are on the heap, so the two need different handling
    // after the encoding.
    keyVal pairs[3] = {
        {dupText("a"), dupText("1")}, {dupText("b"), dupText("")}, {dupText("c"), dupText("3")}};
    info->numKvs = 3;
    info->kvs = pairs;
    Encoded sent = encode(hostGpuInfoRow(), info, 34);
    // The record must let go of the array before it is destroyed; a release through this pointer
    // would pass a stack address to free.
    info->kvs = nullptr;
    info->numKvs = 0;
    for (keyVal& pair : pairs) {
        free(pair.key);
        free(pair.value);
    }
    // A check that does not stop the test, since the stopping kind returns without a value and
    // cannot be used in a function that returns Bytes.
    EXPECT_TRUE(sent.ok);
    return sent.bytes;
}

TEST(HostGpuInfo, PairsAreCountedAndDropped) {
    Bytes sent = gpuWithThreePairs();
    Record decoded(hostGpuInfoRow());
    ASSERT_EQ(decode(hostGpuInfoRow(), sent, decoded.get(), 34, 0), 1);
    // The count stays 3 although no array is kept, so after a decode numKvs must not be used as a
    // bound for reading kvs.
    EXPECT_EQ(static_cast<hostGpuInfo*>(decoded.get())->numKvs, 3);
    EXPECT_EQ(static_cast<hostGpuInfo*>(decoded.get())->kvs, nullptr);
    EXPECT_STREQ(static_cast<hostGpuInfo*>(decoded.get())->states[0].text, letters(1024).c_str());
}

TEST(HostGpuInfo, FailedPairsAreLoggedWithTheRecord) {
    Bytes sent = gpuWithThreePairs();
    // The count and the three frames are the last 4 + 20 + 16 + 20 = 60 bytes. A frame is its
    // length word plus two padded texts: "a" and "1" make 4 + 8 + 8, while the empty value of "b"
    // makes 4 + 8 + 4.
    size_t countAt = sent.size() - 60;
    ASSERT_EQ(wordAt(sent, countAt), 3u);
    // The count cut off; the second pair's key longer than the message.
    Bytes noCount(sent.begin(), sent.begin() + static_cast<long>(countAt));
    // Skips the count, the first frame and the second frame's length word to reach the key's
    // length, then divides by 4 because withWord is given a word index.
    Bytes badPair = withWord(sent, (countAt + 4 + 20 + 4) / 4, 0x7FFFFFFF);
    struct Case {
        Bytes bytes;
        const char* first;
    };
    for (const Case& c : {Case{noCount, "xdr_kvs: xdr_int() failed, numkvs."},
                          Case{badPair, "xdr_kvs: xdr_arrayElement() failed, kvs[1]."}}) {
        SCOPED_TRACE(c.first);
        // Must exist before the decode, so that the messages logged by it are there to read.
        LibLog log;
        Record decoded(hostGpuInfoRow());
        EXPECT_EQ(decode(hostGpuInfoRow(), c.bytes, decoded.get(), 34, 0), 0);
        std::string text = log.text();
        size_t first = text.find(c.first);
        ASSERT_NE(first, std::string::npos) << text;
        // Searches from the first message onwards, which fixes the order: the inner coder reports
        // its failure before the record's coder adds its own line.
        EXPECT_NE(text.find("xdr_hostGpuInfo: xdr_kvs() failed, gpuInfo->gKvs.", first),
                  std::string::npos)
            << text;
        setSyslogMask_(0);
    }
}

TEST(CpuBindInfoList, EntryOfNoCpusDecodesWithAnEmptyList) {
    Record built(cpuBindInfoListRow());
    built.build(0);
    Encoded sent = encode(cpuBindInfoListRow(), built.get(), 34);
    // Zeroed heap memory rather than a Record, because the list is handed to freeCpuBindInfo_
    // below and the test does not free it again.
    auto* list = static_cast<cpuBindInfoList*>(calloc(1, sizeof(cpuBindInfoList)));
    ASSERT_EQ(decode(cpuBindInfoListRow(), sent.bytes, list, 34, 0), 1);
    ASSERT_EQ(list->numEntries, 2);
    EXPECT_EQ(list->entries[0].cpus[2], 63);
    EXPECT_EQ(list->entries[1].numCpus, 0);
    // An entry without processors has a null pointer, not an empty allocation, so numCpus must be
    // checked before cpus is read.
    EXPECT_EQ(list->entries[1].cpus, nullptr);
    freeCpuBindInfo_(list);
    // The release function has to accept a null list.
    freeCpuBindInfo_(nullptr);
}

TEST(VyrConfFile, LengthOfZeroCarriesNoText) {
    Record built(vyrConfFileRow());
    built.build(1);
    Encoded sent = encode(vyrConfFileRow(), built.get(), 34);
    // The name (4 + 256), the length 0, the list's -1.
    EXPECT_EQ(sent.bytes.size(), 260u + 4u + 4u);
    Record decoded(vyrConfFileRow());
    ASSERT_EQ(decode(vyrConfFileRow(), sent.bytes, decoded.get(), 34, 0), 1);
    EXPECT_EQ(static_cast<vyrConfFile*>(decoded.get())->confFileBuf, nullptr);
    // The -1 survives the decode and is not turned into 0, so code that goes through the texts
    // must treat a negative count as none.
    EXPECT_EQ(static_cast<vyrConfFile*>(decoded.get())->numTexts, -1);
}

TEST(UserStamp, OldPeersNameComesFromTheUserId) {
    // The message carries three numbers and no name. The 0 is the user id that yields "root", so
    // the test needs a machine whose account 0 has that name.
    Bytes sent = words({3, 100, 0});
    Record decoded(userStampRow());
    ASSERT_EQ(decode(userStampRow(), sent, decoded.get(), 8, 0), 1);
    EXPECT_STREQ(static_cast<userStamp*>(decoded.get())->userName, "root");
}

TEST(AuthControlReq, CarriesTheCallersIdentity) {
    Record built(authControlReqRow());
    built.build(0);
    Encoded sent = encode(authControlReqRow(), built.get(), 34);
    ASSERT_TRUE(sent.ok);
    Record decoded(authControlReqRow());
    ASSERT_EQ(decode(authControlReqRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* rec = static_cast<authControlReq*>(decoded.get());
    // Encoder and decoder run in this process, so the identity in the message is compared with the
    // process's own user id instead of a fixed number.
    EXPECT_EQ(rec->auth.uid, static_cast<int>(getuid()));
    EXPECT_STREQ(rec->req.text, "reconfig");
    EXPECT_EQ(rec->req.count, 2);
}

}  // namespace

// The cluster file's reader and the load daemon's resource reply hold the
// same instance record: one definition, so a file can use both.
TEST(ResourceInstance, TheClusterFileAndTheResourceReplyShareOneRecord) {
    char value[] = "v1";
    char host[] = "hostA";
    char* hosts[] = {host};
    resourceInstance inst{value, 1, hosts};
    // The map holds an array of pointers to instances, while the entry below holds a pointer to
    // the instances themselves. With one instance, the map's first pointer also serves as the
    // entry's array of one.
    resourceInstance* fromFile[] = {&inst};
    sharedResourceMap map{nullptr, 1, fromFile};
    // This assignment is the main check, and the compiler makes it: with two separate definitions
    // of the record the pointer types would differ.
    resourceEntry entry{nullptr, 1, map.instances[0]};
    EXPECT_STREQ(entry.instances[0].hostList[0], "hostA");
}
