// The job submission request on the wire: what travels in place and what in
// the long-string list, the version gates, and what each decoded request
// owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/threadLayer.h"
#include "batchlib/comm/threadData.h"
#include "batchlib/xdr/submitReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// The match may start at any byte, so tests pass whole encoded pieces, with their entry number or
// length word, to keep a stretch of some longer text from matching.
bool contains(const Bytes& bytes, const Bytes& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Gives the first occurrence. An absent text yields npos, the largest size_t, so in an order
// comparison it sorts after every text that is present.
size_t offsetOf(const Bytes& bytes, const std::string& text) {
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// A short request whose fields the test sets, released with the record.
struct Request {
    // Zeroed before the build. Variant 1 is the short request; tests that need clusters, allocated
    // hosts and data files build variant 0 themselves.
    submitReq req{};
    Request() { buildSubmitReq(&req, 1); }
    ~Request() { freeSubmitReq_(&req); }
};

// The check is an EXPECT because the fatal ASSERT macros cannot be used in a function that returns
// a value. After a failed encode the caller still gets the bytes.
Bytes encodeReq(submitReq* req, int version) {
    Encoded encoded = encode(submitReqRow(), req, version);
    EXPECT_TRUE(encoded.ok);
    return encoded.bytes;
}

// Returns the coder's own result, 1 for a decoded request and 0 for a refused one. A test that
// passes used can also check how far the reader got.
int decodeReq(const Bytes& bytes, submitReq* req, int version, size_t* used = nullptr) {
    return decode(submitReqRow(), bytes, req, version, 0, used);
}

// The text arrives as a std::string, which holds its own copy, so freeing the old field first
// cannot destroy the new value. The fields must come from malloc, as strdup's result does.
void replace(char** field, const std::string& text) {
    free(*field);
    *field = strdup(text.c_str());
}

}  // namespace

TEST(SubmitReq, LimitCountsOtherThanTwelve) {
    Request sent;
    // XDR pads every item to four bytes, so the message can be edited as 32-bit words without
    // splitting a field.
    std::vector<uint32_t> w = wordsOf(encodeReq(&sent.req, 34));
    // The limits: the count 12 and twelve unlimited values.
    size_t at = 0;
    // A match takes 13 words, the count at index at and values up to at + 12. The bound keeps the
    // end iterator at + 13 within the vector.
    for (; at + 12 < w.size(); ++at) {
        if (w[at] == 12 && std::all_of(w.begin() + at + 1, w.begin() + at + 13,
                                       [](uint32_t v) { return v == 0xffffffffu; })) {
            break;
        }
    }
    // A search without a match ends with at + 12 at or past the size, and the edits below would
    // then write outside the vector.
    ASSERT_LT(at + 12, w.size());
    // Distinct values 100 to 111 replace the unlimited ones, so a limit that lands in the wrong
    // slot shows up.
    for (uint32_t i = 0; i < 12; ++i) {
        w[at + 1 + i] = 100 + i;
    }

    std::vector<uint32_t> fourteen = w;
    fourteen[at] = 14;
    // The twelve values fill at + 1 to at + 12, so the two surplus ones go in at at + 13, directly
    // before the field that follows the limits.
    fourteen.insert(fourteen.begin() + at + 13, {112, 113});
    submitReq got{};
    size_t used = 0;
    Bytes bytes = bytesOf(fourteen);
    ASSERT_EQ(decodeReq(bytes, &got, 34, &used), 1);
    // Full consumption shows that 112 and 113 were read and dropped. Had they been left unread,
    // every later field would have shifted by eight bytes.
    EXPECT_EQ(used, bytes.size());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(got.rLimits[i], 100 + i) << i;
    }
    freeSubmitReq_(&got);

    std::vector<uint32_t> ten = w;
    ten[at] = 10;
    // Removes the words at at + 11 and at + 12, the values 110 and 111, to agree with the count of
    // 10.
    ten.erase(ten.begin() + at + 11, ten.begin() + at + 13);
    ASSERT_EQ(decodeReq(bytesOf(ten), &got, 34), 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(got.rLimits[i], 100 + i) << i;
    }
    // Limits the sender did not supply become -1, the unlimited value, and not 0.
    EXPECT_EQ(got.rLimits[10], -1);
    EXPECT_EQ(got.rLimits[11], -1);
    freeSubmitReq_(&got);
}

TEST(SubmitReq, LongJobNameTravelsInTheListAndArrivesWhole) {
    Request sent;
    std::string name = letters(300);
    replace(&sent.req.jobName, name);
    Bytes bytes = encodeReq(&sent.req, 34);
    // A list entry is its number followed by the text; 11 is the job name's number.
    EXPECT_TRUE(contains(bytes, joined({words({11}), xdrText(name)})));

    // A receiver that reads no list (version 16) sees what travelled in
    // place: the empty name.
    submitReq got{};
    // The same version-34 bytes are read under an older header. The decode still succeeds, with
    // the part it does not know left over at the end.
    ASSERT_EQ(decodeReq(bytes, &got, 16), 1);
    EXPECT_STREQ(got.jobName, "");
    freeSubmitReq_(&got);
    ASSERT_EQ(decodeReq(bytes, &got, 34), 1);
    EXPECT_EQ(std::string(got.jobName), name);
    freeSubmitReq_(&got);
}

TEST(SubmitReq, CheckpointDirectoryBeforeTheHomeDirectoryUpToVersion20) {
    Request sent;
    replace(&sent.req.homeDir, "/home/hhhh");
    replace(&sent.req.chkpntDir, "/ck/cccc");
    for (int version : {20, 21, 34}) {
        SCOPED_TRACE(version);
        Bytes bytes = encodeReq(&sent.req, version);
        bool chkpntFirst = offsetOf(bytes, "/ck/cccc") < offsetOf(bytes, "/home/hhhh");
        // Version 20 is the last with the checkpoint directory first; 21 and 34 put the home
        // directory first. The decode below must follow the same switch, or the two paths would
        // arrive exchanged.
        EXPECT_EQ(chkpntFirst, version <= 20);
        submitReq got{};
        ASSERT_EQ(decodeReq(bytes, &got, version), 1);
        EXPECT_STREQ(got.homeDir, "/home/hhhh");
        EXPECT_STREQ(got.chkpntDir, "/ck/cccc");
        freeSubmitReq_(&got);
    }
    // A sender whose thread speaks version 20 writes that order whatever the
    // header says.
    int saved = *xdrVersionAddr_();
    *xdrVersionAddr_() = 20;
    // Only this encode runs under the thread's version 20. The setting is reached through a shared
    // address and would outlast the test, so it is put back before the result is checked.
    Bytes bytes = encodeReq(&sent.req, 34);
    *xdrVersionAddr_() = saved;
    EXPECT_LT(offsetOf(bytes, "/ck/cccc"), offsetOf(bytes, "/home/hhhh"));
}

TEST(SubmitReq, Version29EndsBeforeTheHostFile) {
    submitReq full{};
    buildSubmitReq(&full, 0);
    Bytes at29 = encodeReq(&full, 29);
    Bytes at30 = encodeReq(&full, 30);
    EXPECT_LT(at29.size(), at30.size());
    EXPECT_EQ(offsetOf(at29, "/hosts"), std::string::npos);
    submitReq got{};
    size_t used = 0;
    // The reader must stop where the version-29 sender stopped. Asking for the host file here
    // would run past the end of the message.
    ASSERT_EQ(decodeReq(at29, &got, 29, &used), 1);
    EXPECT_EQ(used, at29.size());
    // Fields that did not travel still get defined values: empty strings for texts, null for
    // pointers and 0 for the count.
    EXPECT_STREQ(got.hostFile, "");
    EXPECT_EQ(got.allocHosts, nullptr);
    EXPECT_EQ(got.numDataFiles, 0);
    EXPECT_EQ(got.dataFiles, nullptr);
    EXPECT_STREQ(got.dataUserGroup, "");
    freeSubmitReq_(&got);
    ASSERT_EQ(decodeReq(at30, &got, 30), 1);
    EXPECT_STREQ(got.hostFile, "/hosts");
    ASSERT_NE(got.allocHosts, nullptr);
    EXPECT_EQ(got.numDataFiles, 2);
    // 2^40 + 1 does not fit in 32 bits, and it has bits set in both its upper and its lower word,
    // so losing either half changes the value.
    EXPECT_EQ(got.dataFiles[1].size, (int64_t{1} << 40) + 1);
    EXPECT_STREQ(got.dataUserGroup, "dug");
    freeSubmitReq_(&got);
    freeSubmitReq_(&full);
}

TEST(SubmitReq, DescriptionFromVersion23On) {
    submitReq full{};
    buildSubmitReq(&full, 0);
    // Without the bit set at the sender, finding it clear after the version-22 decode would prove
    // nothing.
    ASSERT_TRUE(full.options3 & SUB3_JOB_DESCRIPTION);
    for (int version : {22, 23}) {
        SCOPED_TRACE(version);
        submitReq got{};
        ASSERT_EQ(decodeReq(encodeReq(&full, version), &got, version), 1);
        // The option bit has to agree with the text: when the description does not travel, its bit
        // is cleared too, so the receiver is not told of a description it lacks. The value pairs
        // are absent at 22 as well.
        if (version == 22) {
            EXPECT_STREQ(got.jobDescription, "");
            EXPECT_EQ(got.options3 & SUB3_JOB_DESCRIPTION, 0);
            EXPECT_EQ(got.submitExt, nullptr);
        } else {
            EXPECT_STREQ(got.jobDescription, full.jobDescription);
            EXPECT_NE(got.options3 & SUB3_JOB_DESCRIPTION, 0);
            EXPECT_STREQ(getValuePair(got.submitExt, 1073), letters(500).c_str());
        }
        // The resize notification command travels from 21: its bit stays.
        EXPECT_NE(got.options3 & SUB3_RESIZE_NOTIFY_CMD, 0);
        EXPECT_STREQ(got.notifyCmd, "notify.sh");
        freeSubmitReq_(&got);
    }
    submitReq got{};
    // One version below the notification command's first, both the command and its bit are gone,
    // the same pairing as for the description.
    ASSERT_EQ(decodeReq(encodeReq(&full, 20), &got, 20), 1);
    EXPECT_STREQ(got.notifyCmd, "");
    EXPECT_EQ(got.options3 & SUB3_RESIZE_NOTIFY_CMD, 0);
    freeSubmitReq_(&got);
    freeSubmitReq_(&full);
}

TEST(SubmitReq, ValuePairsByIdAndTheProjectName) {
    Request sent;
    replace(&sent.req.projectName, "old");
    // Pair 1062 carries a project name too, and it wins over the field: "old" goes in and
    // "newproj" comes out, while the pair itself stays readable.
    addValuePair(&sent.req.submitExt, 1062, "newproj");
    addValuePair(&sent.req.submitExt, 1048, "cn-mem");
    addValuePair(&sent.req.submitExt, 1001, "not a submission value");
    submitReq got{};
    ASSERT_EQ(decodeReq(encodeReq(&sent.req, 34), &got, 34), 1);
    EXPECT_STREQ(got.projectName, "newproj");
    EXPECT_STREQ(getValuePair(got.submitExt, 1062), "newproj");
    EXPECT_STREQ(getValuePair(got.submitExt, 1048), "cn-mem");
    // Ids that do not belong to a submission are dropped on the way, without failing the request
    // or its other pairs.
    EXPECT_EQ(getValuePair(got.submitExt, 1001), nullptr);
    freeSubmitReq_(&got);
}

TEST(SubmitReq, TransferNamesInPlaceOrByPosition) {
    Request sent;
    std::string longName = letters(300, 5);
    sent.req.nxf = 3;
    sent.req.xf = zeroed<xFile>(3);
    // 255 characters is the longest name sent in place; the 256 of the next file's execFn is the
    // shortest that moves to the list.
    sent.req.xf[0].subFn = strdup(letters(255).c_str());
    sent.req.xf[0].execFn = strdup("a");
    sent.req.xf[1].subFn = strdup("b");
    sent.req.xf[1].execFn = strdup(letters(256, 2).c_str());
    sent.req.xf[2].subFn = strdup(longName.c_str());
    sent.req.xf[2].execFn = strdup("c");
    Bytes bytes = encodeReq(&sent.req, 34);

    // Entry 8 holds long subFn names and entry 9 long execFn names. The text starts with the
    // file's index in xf and a space, so "2 " belongs to the third file and "1 " to the second.
    EXPECT_TRUE(contains(bytes, joined({words({8}), xdrText("2 " + longName)})));
    EXPECT_TRUE(contains(bytes, joined({words({9}), xdrText("1 " + letters(256, 2))})));
    EXPECT_TRUE(contains(bytes, xdrText(letters(255))));

    // What travelled in place, as a receiver without the list sees it.
    submitReq got{};
    ASSERT_EQ(decodeReq(bytes, &got, 16), 1);
    ASSERT_EQ(got.nxf, 3);
    EXPECT_EQ(std::string(got.xf[0].subFn), letters(255));
    // Names moved to the list leave an empty string in place, so the remaining fields keep their
    // positions for a reader that ignores the list.
    EXPECT_STREQ(got.xf[1].execFn, "");
    EXPECT_STREQ(got.xf[2].subFn, "");
    freeSubmitReq_(&got);
    ASSERT_EQ(decodeReq(bytes, &got, 34), 1);
    ASSERT_EQ(got.nxf, 3);
    EXPECT_EQ(std::string(got.xf[0].subFn), letters(255));
    EXPECT_EQ(std::string(got.xf[1].execFn), letters(256, 2));
    EXPECT_EQ(std::string(got.xf[2].subFn), longName);
    // Filling in one file's long subFn from the list leaves its short execFn untouched.
    EXPECT_STREQ(got.xf[2].execFn, "c");
    freeSubmitReq_(&got);
}

TEST(SubmitReq, TransferPositionsOutsideTheListAreDropped) {
    Request sent;
    sent.req.nxf = 1;
    sent.req.xf = zeroed<xFile>(1);
    sent.req.xf[0].subFn = strdup(letters(300).c_str());
    sent.req.xf[0].execFn = strdup("x");
    Bytes bytes = encodeReq(&sent.req, 34);
    // With a single file, 0 is the only valid index. The three cases are an index past the end, a
    // negative one and one that is not a number.
    for (const char* position : {"7 ", "-1 ", "x "}) {
        SCOPED_TRACE(position);
        Bytes damaged = bytes;
        // The search includes the name's first ten letters, so that a "0 " elsewhere in the
        // message is not taken for the entry's position.
        size_t at = offsetOf(damaged, "0 " + letters(10));
        ASSERT_NE(at, std::string::npos);
        // Same length: the text's length word stays right.
        std::string replacement = std::string(position).substr(0, 2);
        if (replacement.size() < 2) {
            replacement += ' ';
        }
        damaged[at] = static_cast<uint8_t>(replacement[0]);
        damaged[at + 1] = static_cast<uint8_t>(replacement[1]);
        submitReq got{};
        // A bad position costs only that entry: the request still decodes, and the name keeps the
        // empty string that travelled in place.
        ASSERT_EQ(decodeReq(damaged, &got, 34), 1);
        EXPECT_STREQ(got.xf[0].subFn, "");
        freeSubmitReq_(&got);
    }
}

TEST(SubmitReq, AnElementsOwnListReplacesItsNames) {
    // After the two names come options 3, a list of one entry, and entry 9 with its text. That
    // number selects execFn, so "b" is replaced and "a" stays.
    Bytes bytes = joined({xdrText("a"), xdrText("b"), words({3, 1, 9}), xdrText("whole name")});
    XDR xdrs;
    // The stream reads straight from the vector's memory, so bytes must stay alive and unresized
    // until the decode is done.
    xdrmem_create(&xdrs, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(34, 0);
    xFile file{};
    ASSERT_EQ(xdr_xFile(&xdrs, &file, &hdr, nullptr), 1);
    EXPECT_STREQ(file.subFn, "a");
    EXPECT_STREQ(file.execFn, "whole name");
    EXPECT_EQ(file.options, 3);
    xdr_destroy(&xdrs);
    // Freeing needs no buffer, because with XDR_FREE the coder only releases what the struct
    // points to and clears the pointers.
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    EXPECT_EQ(xdr_xFile(&xdrs, &file, &hdr, nullptr), 1);
    EXPECT_EQ(file.subFn, nullptr);
}

TEST(SubmitReq, EachDecodedRequestOwnsItsLists) {
    submitReq full{};
    buildSubmitReq(&full, 0);
    full.numAskedHosts = 2;
    full.askedHosts = dupTexts({"h1", "h2"});
    Bytes bytes = encodeReq(&full, 34);
    submitReq first{};
    submitReq second{};
    ASSERT_EQ(decodeReq(bytes, &first, 34), 1);
    // Both decodes read the same bytes. If they shared storage for the lists, the second decode or
    // the free below would damage the first request.
    ASSERT_EQ(decodeReq(bytes, &second, 34), 1);
    // The first one's lists survive the second decode and the second's free.
    freeSubmitReq_(&second);
    ASSERT_EQ(first.numAskedHosts, 2);
    EXPECT_STREQ(first.askedHosts[1], "h2");
    ASSERT_EQ(first.numClusters, 2);
    EXPECT_STREQ(first.clusters[0], "c1");
    ASSERT_NE(first.allocHosts, nullptr);
    EXPECT_STREQ(first.allocHosts->hostNames[1], "hb");
    EXPECT_EQ(first.allocHosts->numSlots[1], 8);
    // This releases the request through the coder, not through freeSubmitReq_. The pointers must
    // come back null, and no second free follows.
    xdrFreeByFunc(reinterpret_cast<vyXdrFunc_>(reinterpret_cast<void (*)(void)>(xdr_submitReq)),
                  &first, nullptr);
    EXPECT_EQ(first.askedHosts, nullptr);
    EXPECT_EQ(first.allocHosts, nullptr);
    freeSubmitReq_(&full);
}

TEST(SubmitReq, LongCheckpointDirectoryBeyondItsRoomIsRefused) {
    Request sent;
    // The slash and MAX - 1 letters make exactly MAX characters, the longest directory accepted.
    replace(&sent.req.chkpntDir, "/" + letters(SUBMIT_CHKPNT_DIR_MAX - 1));
    submitReq got{};
    ASSERT_EQ(decodeReq(encodeReq(&sent.req, 34), &got, 34), 1);
    EXPECT_EQ(strlen(got.chkpntDir), size_t{SUBMIT_CHKPNT_DIR_MAX});
    freeSubmitReq_(&got);
    replace(&sent.req.chkpntDir, "/" + letters(SUBMIT_CHKPNT_DIR_MAX));
    // One character more still encodes, since encodeReq expects success, and it is the reader that
    // refuses. A refused request is left with null pointers, so nothing remains to be freed here.
    EXPECT_EQ(decodeReq(encodeReq(&sent.req, 34), &got, 34), 0);
    EXPECT_EQ(got.chkpntDir, nullptr);
    EXPECT_EQ(got.queue, nullptr);
}

TEST(AllocHostInfo, NullAndTwoHostsOnTheWire) {
    allocHostInfo* none = nullptr;
    Encoded encoded = encode(allocHostInfoRow(), &none, 34);
    ASSERT_TRUE(encoded.ok);
    // A null pointer travels as the single word 0, a host count with nothing after it.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0})));
    // Starting from a non-null value shows that the decoder writes the null itself. It must not
    // follow the old pointer, which is not a valid address.
    allocHostInfo* got = reinterpret_cast<allocHostInfo*>(1);
    ASSERT_EQ(decode(allocHostInfoRow(), encoded.bytes, &got, 34, 0), 1);
    EXPECT_EQ(got, nullptr);

    allocHostInfo two{};
    two.numHosts = 2;
    two.hostNames = dupTexts({"ha", "hb"});
    two.numSlots = zeroed<int>(2);
    two.numSlots[0] = 4;
    two.numSlots[1] = 8;
    allocHostInfo* p = &two;
    encoded = encode(allocHostInfoRow(), &p, 34);
    // All the names come first and then all the slot counts: 2, "ha", "hb", 4, 8, not name and
    // count in turn.
    Bytes expected = joined({words({2}), xdrText("ha"), xdrText("hb"), words({4, 8})});
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(expected));
    // The struct is on the stack, so only its members are released, the texts before the array
    // that holds their pointers.
    releaseTexts_(two.hostNames, 2);
    free(two.hostNames);
    free(two.numSlots);
}

namespace {

Bytes encodeSplit(submitReq* req, int version) {
    Encoded encoded = encode(submitReqSplitRow(), req, version);
    EXPECT_TRUE(encoded.ok);
    return encoded.bytes;
}

int decodeSplit(const Bytes& bytes, submitReq* req, int version) {
    size_t used = 0;
    int ok = decode(submitReqSplitRow(), bytes, req, version, 0, &used);
    // Each successful decode must use up the message, which catches a field written by one side
    // and not read by the other. A refused message may stop anywhere.
    EXPECT_TRUE(!ok || used == bytes.size());
    return ok;
}

}  // namespace

TEST(SubmitReqSplit, LateFieldsTravelByTheirOptionBits) {
    Request sent;
    replace(&sent.req.postExecCmd, "post-exec-marker");
    sent.req.runtimeEstimation = 777;
    // These two bits let the post-execution command and the estimate travel. The second is int's
    // sign bit, hence the unsigned constant and the cast.
    sent.req.options3 = 0x10 | static_cast<int>(0x80000000u);
    Bytes with = encodeSplit(&sent.req, 34);
    EXPECT_NE(offsetOf(with, "post-exec-marker"), std::string::npos);
    submitReq got{};
    ASSERT_EQ(decodeSplit(with, &got, 34), 1);
    EXPECT_STREQ(got.postExecCmd, "post-exec-marker");
    EXPECT_EQ(got.runtimeEstimation, 777);
    freeSubmitReq_(&got);

    // The fields keep their values and only the bits go, so it is the bits that decide what is
    // sent.
    sent.req.options3 = 0;
    Bytes without = encodeSplit(&sent.req, 34);
    EXPECT_EQ(offsetOf(without, "post-exec-marker"), std::string::npos);
    // The command's string and the estimate's word are missing.
    EXPECT_EQ(with.size() - without.size(), xdrText("post-exec-marker").size() + 4);
    ASSERT_EQ(decodeSplit(without, &got, 34), 1);
    EXPECT_STREQ(got.postExecCmd, "");
    // An estimate that was not sent reads as -1, which keeps it apart from a real estimate of 0.
    EXPECT_EQ(got.runtimeEstimation, -1);
    freeSubmitReq_(&got);
}

TEST(SubmitReqSplit, ProjectNameHas59CharactersAndLongPreExecIsEntry16) {
    Request sent;
    replace(&sent.req.projectName, letters(80));
    // 4 + 596 gives 600 characters, too long to go in place, so the command travels as list entry
    // 16.
    std::string pre = "pre " + letters(596);
    replace(&sent.req.preExecCmd, pre);
    Bytes bytes = encodeSplit(&sent.req, 34);
    // The name is cut for the wire only; encoding must leave the caller's 80 characters as they
    // were.
    EXPECT_EQ(std::string(sent.req.projectName), letters(80));
    EXPECT_TRUE(contains(bytes, joined({words({16}), xdrText(pre)})));
    EXPECT_FALSE(contains(bytes, xdrText(letters(80))));
    submitReq got{};
    ASSERT_EQ(decodeSplit(bytes, &got, 34), 1);
    EXPECT_EQ(std::string(got.projectName), letters(59));
    EXPECT_EQ(std::string(got.preExecCmd), pre);
    freeSubmitReq_(&got);
}

TEST(SubmitReqSplit, JobGroupNeverTravelsAndOldSendersHaveNoReservation) {
    submitReq full{};
    submitReqSplitRow().build(&full, 0);
    // The job group has to be set at the sender, or its absence after the decode would say
    // nothing.
    ASSERT_STRNE(full.jobGroup, "");
    for (int version : {10, 11, 34}) {
        SCOPED_TRACE(version);
        submitReq got{};
        ASSERT_EQ(decodeSplit(encodeSplit(&full, version), &got, version), 1);
        // Version 11 is the first to carry the reservation; a version-10 message gives an empty
        // string.
        EXPECT_STREQ(got.rsvId, version < 11 ? "" : "rsv#1");
        EXPECT_STREQ(got.jobGroup, "");
        EXPECT_STREQ(got.sla, "");
        EXPECT_EQ(got.options2 & 0x40000, 0);
        // The fields this form leaves out are not made up.
        EXPECT_EQ(got.apsString, nullptr);
        EXPECT_EQ(got.clusters, nullptr);
        EXPECT_EQ(got.allocHosts, nullptr);
        freeSubmitReq_(&got);
    }
    freeSubmitReq_(&full);
}
