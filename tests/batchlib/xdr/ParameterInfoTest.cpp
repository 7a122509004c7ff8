// The batch parameters reply: the older parameters by version, the newer
// ones as a key-value list matched by key, and what a receiver makes of
// values that do not fit.
#include "batchlib/xdr/parameterInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/support/LibLog.h"
#include "support/xdr/XdrHarness.h"

using wktest::xdr::Bytes;
using wktest::xdr::headerOf;

namespace {

// Encodes the record with the list (or none) for a peer of the version.
Bytes encodeAt(parameterInfo* info, paramList* list, int version) {
    // The memory stream cannot grow, so the 65536 bytes must hold the largest reply encoded here,
    // or the check on the result fails.
    std::vector<char> buffer(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(version, 0);
    EXPECT_EQ(xdr_parameterInfo(&xdrs, info, list, &hdr), 1);
    // Only the bytes written are kept, which lets tests compare the sizes of two versions
    // directly.
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return bytes;
}

// Decodes into the record without a list of the caller's: 1 or 0.
int decodeAt(const Bytes& bytes, parameterInfo* info, int version, size_t* used = nullptr) {
    // xdrmem_create wants a pointer to non-const bytes, so the stream works on a copy that lives
    // until it is destroyed.
    Bytes copy = bytes;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(copy.data()), static_cast<u_int>(copy.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(version, 0);
    int ok = xdr_parameterReply(&xdrs, info, &hdr);
    // The position tells a test whether the decoder consumed the whole message or stopped short of
    // its end.
    if (used != nullptr) {
        *used = xdr_getpos(&xdrs);
    }
    xdr_destroy(&xdrs);
    return ok;
}

// A record with its list, as a master sends it; the list's entries can be
// changed before sending.
struct Sent {
    parameterInfo info{};
    paramList list{};
    // The order matters: defaults first, then the test's own values, then the list, which is built
    // from the finished record. A later change to the record does not reach the list, nor one
    // through setValue the record.
    explicit Sent(const std::function<void(parameterInfo*)>& fill = nullptr) {
        initParameterInfoExt(&info);
        // The destructor releases the record's texts, so those set here or by a fill function must
        // come from the heap.
        info.defaultQueue = strdup("normal");
        if (fill) {
            fill(&info);
        }
        EXPECT_EQ(buildParameterList(&info, &list), 1);
    }
    ~Sent() {
        freeParameterInfo(&info);
        freeParamList(&list);
    }
    // Returns the first entry with exactly this key, or null. Once a test has given two entries
    // the same key, the second can no longer be reached this way.
    paramEntry* entry(const char* key) {
        for (int i = 0; i < list.numParams; ++i) {
            if (strcmp(list.params[i].key, key) == 0) {
                return &list.params[i];
            }
        }
        return nullptr;
    }
    void setValue(const char* key, const char* value) {
        // A failed ASSERT leaves only this function, so the test itself goes on with the value
        // unchanged.
        paramEntry* e = entry(key);
        ASSERT_NE(e, nullptr) << key;
        free(e->value);
        e->value = strdup(value);
    }
};

// Starts zeroed, so a test can preset a field to see whether decoding touches it, and releases the
// decoded texts at the end of its scope.
struct Received {
    parameterInfo info{};
    ~Received() { freeParameterInfo(&info); }
};

}  // namespace

TEST(ParameterInfo, AVersion18ReplyCarriesNoListAndTheNewerParametersTakeTheirDefaults) {
    // Neither value travels at version 18, so the receiver must show 10080 and 300 instead of 5
    // and 7.
    Sent sent([](parameterInfo* info) {
        info->estimatorMaxTimePrediction = 5;
        info->rcMaxRequests = 7;
    });
    Bytes at18 = encodeAt(&sent.info, &sent.list, 18);
    Bytes at18bare = encodeAt(&sent.info, nullptr, 18);
    EXPECT_EQ(at18, at18bare) << "a version-18 message has no list";
    Received got;
    got.info.maxPendSlots = 123;
    size_t used = 0;
    ASSERT_EQ(decodeAt(at18, &got.info, 18, &used), 1);
    // Reading up to the last byte shows that the decoder does not look for a list in this version.
    EXPECT_EQ(used, at18.size());
    EXPECT_STREQ(got.info.defaultQueue, "normal");
    EXPECT_EQ(got.info.estimatorMaxTimePrediction, 10080);
    EXPECT_EQ(got.info.jobInfoMemoryCacheSize, 1073741824LL);
    EXPECT_EQ(got.info.rcMaxRequests, 300);
    EXPECT_STREQ(got.info.groupPendJobsBy, "username&queue");
    EXPECT_EQ(got.info.maxPendSlots, 123) << "a parameter without a default is left as it was";
    EXPECT_EQ(got.info.jobAcceptIntervalUnit, 0);

    // From 19 the list follows, and the sender's values arrive.
    Bytes at19 = encodeAt(&sent.info, &sent.list, 19);
    EXPECT_GT(at19.size(), at18.size());
    Received newer;
    ASSERT_EQ(decodeAt(at19, &newer.info, 19), 1);
    EXPECT_EQ(newer.info.estimatorMaxTimePrediction, 5);
    EXPECT_EQ(newer.info.rcMaxRequests, 7);
}

TEST(ParameterInfo, OlderSendersFieldsTakeTheirStatedDefaults) {
    // These fields are set to values other than the defaults expected below, so a sender that
    // wrote them at version 4 would be noticed.
    Sent sent([](parameterInfo* info) {
        info->jobSpoolDir = strdup("/spool");
        info->maxJobid = 5;
        info->fyStart = 9;
        info->jobExitRateDuration = 1;
        info->globalExitRate = 1.0f;
    });
    Bytes at4 = encodeAt(&sent.info, nullptr, 4);
    Received got;
    got.info.fyStart = 42;
    ASSERT_EQ(decodeAt(at4, &got.info, 4), 1);
    EXPECT_STREQ(got.info.defaultProject, "");
    EXPECT_STREQ(got.info.jobSpoolDir, "");
    // This directory is null when it was not sent, while the spool directory is an empty text.
    EXPECT_EQ(got.info.jobAttaDir, nullptr);
    EXPECT_EQ(got.info.jobTerminateInterval, 10);
    EXPECT_EQ(got.info.maxJobid, 999999);
    EXPECT_EQ(got.info.fyStart, 42) << "unchanged";
    EXPECT_EQ(got.info.jobExitRateDuration, INT_MAX);
    EXPECT_EQ(got.info.subTryInterval, -2147483647);
    EXPECT_STREQ(got.info.exitRateType, "JOBEXIT");
    // A float cannot hold INT_MAX exactly, and 2147483647 rounds to 2147483648.
    EXPECT_FLOAT_EQ(got.info.globalExitRate, 2147483648.0f);
    EXPECT_FLOAT_EQ(got.info.autoadjustAtPercent, -1.0f);
}

TEST(ParameterInfo, TheUnitOfTheAcceptIntervalTravelsOnlyAt34) {
    Sent sent([](parameterInfo* info) { info->jobAcceptIntervalUnit = 2; });
    Bytes at33 = encodeAt(&sent.info, &sent.list, 33);
    Bytes at34 = encodeAt(&sent.info, &sent.list, 34);
    // The unit is a single XDR integer, which makes the message four bytes longer.
    EXPECT_EQ(at34.size(), at33.size() + 4);
    Received older;
    // The preset 9 tells a reset to 0 from a field that was merely left alone.
    older.info.jobAcceptIntervalUnit = 9;
    ASSERT_EQ(decodeAt(at33, &older.info, 33), 1);
    EXPECT_EQ(older.info.jobAcceptIntervalUnit, 0);
    Received newer;
    ASSERT_EQ(decodeAt(at34, &newer.info, 34), 1);
    EXPECT_EQ(newer.info.jobAcceptIntervalUnit, 2);
}

// Three parameters travel twice; whatever the first copy says, the second
// stands. The copies are found as the bytes that change with the field.
TEST(ParameterInfo, TheSecondCopyOfADoubledParameterWins) {
    struct Doubled {
        const char* name;
        // The pointer to member lets one loop set and read a different field for each case.
        int parameterInfo::*field;
    };
    const Doubled doubled[] = {{"MAX_JOB_ARRAY_SIZE", &parameterInfo::maxJobArraySize},
                               {"USER_ADVANCE_RESERVATION", &parameterInfo::userAdvanceReservation},
                               {"ENABLE_HIST_RUN_TIME", &parameterInfo::enableHistRunTime}};
    for (const Doubled& d : doubled) {
        SCOPED_TRACE(d.name);
        Sent zero([&](parameterInfo* info) { info->*d.field = 0; });
        Sent one([&](parameterInfo* info) { info->*d.field = 1; });
        // One list for both, so that only the field differs.
        Bytes a = encodeAt(&zero.info, &zero.list, 34);
        Bytes b = encodeAt(&one.info, &zero.list, 34);
        ASSERT_EQ(a.size(), b.size());
        std::vector<size_t> differ;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                differ.push_back(i);
            }
        }
        // XDR integers are big-endian, so 0 and 1 differ in the last byte of their word. Two
        // copies of the field therefore give exactly two differing bytes.
        ASSERT_EQ(differ.size(), 2u);
        // The first copy now says 1 and the second 0, so 0 is expected. The other mix below
        // reverses this and expects 1.
        Bytes firstOnly = a;
        firstOnly[differ[0]] = b[differ[0]];
        Bytes secondOnly = a;
        secondOnly[differ[1]] = b[differ[1]];
        Received got1;
        ASSERT_EQ(decodeAt(firstOnly, &got1.info, 34), 1);
        EXPECT_EQ(got1.info.*d.field, 0);
        Received got2;
        ASSERT_EQ(decodeAt(secondOnly, &got2.info, 34), 1);
        EXPECT_EQ(got2.info.*d.field, 1);
    }
}

// ENABLE_HIST_RUN_TIME travels from version 9 and again from 15: a sender in
// between sends it once, and that value stands, not the default of the copy
// it does not send.
TEST(ParameterInfo, AParameterSentOnceByAnOlderSenderKeepsItsValue) {
    Sent sent([](parameterInfo* info) { info->enableHistRunTime = 1; });
    // Versions 9, 12 and 14 carry one copy, 15 and 34 carry both.
    for (int version : {9, 12, 14, 15, 34}) {
        SCOPED_TRACE(version);
        Received got;
        ASSERT_EQ(decodeAt(encodeAt(&sent.info, &sent.list, version), &got.info, version), 1);
        EXPECT_EQ(got.info.enableHistRunTime, 1);
    }
    Received older;
    // Preset to 1 so that the 0 below proves the default was written.
    older.info.enableHistRunTime = 1;
    ASSERT_EQ(decodeAt(encodeAt(&sent.info, nullptr, 8), &older.info, 8), 1);
    EXPECT_EQ(older.info.enableHistRunTime, 0) << "not sent at all: the default";
}

TEST(ParameterInfo, ListEntriesAreMatchedByTheirWholeKey) {
    Sent sent;
    sent.setValue("MAX_PROTOCOL_INSTANCES", "4");
    paramEntry* unknown = sent.entry("RC_MAX_REQUESTS");
    ASSERT_NE(unknown, nullptr);
    free(unknown->key);
    // The new key begins with the whole of a known one, so matching by prefix would take it for
    // RC_MAX_REQUESTS.
    unknown->key = strdup("RC_MAX_REQUESTS_X");
    sent.setValue("PLAN_DELAY", "11");
    // A later entry of the same key overwrites.
    paramEntry* later = sent.entry("PLAN_MAX_JOBS");
    free(later->key);
    later->key = strdup("PLAN_DELAY");
    free(later->value);
    later->value = strdup("12");
    Received got;
    ASSERT_EQ(decodeAt(encodeAt(&sent.info, &sent.list, 34), &got.info, 34), 1);
    EXPECT_EQ(got.info.maxProtocolInstances, 4);
    EXPECT_EQ(got.info.rcMaxRequests, 300) << "an unknown key changes nothing";
    EXPECT_EQ(got.info.planDelay, 12);
}

TEST(ParameterInfo, TheBuilderListsEveryNewerParameterAsText) {
    Sent sent([](parameterInfo* info) {
        info->fairshareAdjustmentFactor = 0.25f;
        // This is 2 to the power of 33, so it would be lost if it passed through a 32-bit integer
        // on its way to text or back.
        info->jobInfoMemoryCacheSize = 8589934592LL;
    });
    // A newly listed parameter changes this count, and one added at the end also changes the last
    // index and key checked below.
    EXPECT_EQ(sent.list.numParams, 139);
    ASSERT_NE(sent.list.timeStamp, nullptr);
    EXPECT_EQ(sent.list.timeStamp[strlen(sent.list.timeStamp) - 1], '\n');
    EXPECT_STREQ(sent.list.params[0].key, "DEFAULT_SLA_VELOCITY");
    EXPECT_STREQ(sent.list.params[138].key, "PLAN_RSCHED_TIME");
    // The order was never set in the record, yet the builder lists the default text, whereas an
    // unset job group is listed as empty.
    EXPECT_STREQ(sent.entry("DEFAULT_RESREQ_ORDER")->value, "r15s:pg");
    EXPECT_STREQ(sent.entry("DEFAULT_JOBGROUP")->value, "");
    EXPECT_STREQ(sent.entry("FAIRSHARE_ADJUSTMENT_FACTOR")->value, "0.250000");
    EXPECT_STREQ(sent.entry("JOB_INFO_MEMORY_CACHE_SIZE")->value, "8589934592");
    EXPECT_STREQ(sent.entry("GROUP_PEND_JOBS_BY")->value, "username&queue");
    Received got;
    ASSERT_EQ(decodeAt(encodeAt(&sent.info, &sent.list, 34), &got.info, 34), 1);
    EXPECT_STREQ(got.info.defaultResreqOrder, "r15s:pg") << "an unset order arrives as the default";
    EXPECT_EQ(got.info.jobInfoMemoryCacheSize, 8589934592LL);

    paramList list{};
    // Cleared first, so that the value found afterwards must come from the failed call.
    vyqerrno = 0;
    EXPECT_EQ(buildParameterList(nullptr, &list), 0);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(buildParameterList(&sent.info, nullptr), 0);
}

// A value that is no number of its kind, or does not fit its field, keeps
// the default and is logged; JOB_CWD_TTL alone reads a non-number as "not
// given".
TEST(ParameterInfo, ValuesThatDoNotFitKeepTheDefaultAndAreLogged) {
    struct Case {
        const char* key;
        const char* value;
        std::function<void(const parameterInfo&)> check;
        bool logged;
    };
    // Some values are refused for their size: 99999999999 for an int, twenty nines for 64 bits and
    // 1e999 for a float. "12x" is refused as a whole and not read as 12. A negative number is
    // accepted, and 3.9 for an integer field is cut to 3, while 1e12 is beyond its range.
    const std::vector<Case> cases = {
        {"MAX_PROTOCOL_INSTANCES", "99999999999",
         [](const parameterInfo& i) { EXPECT_EQ(i.maxProtocolInstances, 2); }, true},
        {"RC_MAX_REQUESTS", "abc", [](const parameterInfo& i) { EXPECT_EQ(i.rcMaxRequests, 300); },
         true},
        {"RC_MAX_REQUESTS", "12x", [](const parameterInfo& i) { EXPECT_EQ(i.rcMaxRequests, 300); },
         true},
        {"RC_MAX_REQUESTS", "-5", [](const parameterInfo& i) { EXPECT_EQ(i.rcMaxRequests, -5); },
         false},
        {"FWD_JOB_FACTOR", "1e999", [](const parameterInfo& i) { EXPECT_EQ(i.fwdJobFactor, 0.0f); },
         true},
        {"FWD_JOB_FACTOR", "2.5", [](const parameterInfo& i) { EXPECT_EQ(i.fwdJobFactor, 2.5f); },
         false},
        {"EXTEND_JOB_EXCEPTION_NOTIFY", "3.9",
         [](const parameterInfo& i) { EXPECT_EQ(i.extendJobExceptionNotify, 3); }, false},
        {"EXTEND_JOB_EXCEPTION_NOTIFY", "1e12",
         [](const parameterInfo& i) { EXPECT_EQ(i.extendJobExceptionNotify, 0); }, true},
        {"JOB_INFO_MEMORY_CACHE_SIZE", "99999999999999999999",
         [](const parameterInfo& i) { EXPECT_EQ(i.jobInfoMemoryCacheSize, 1073741824LL); }, true},
        {"JOB_CWD_TTL", "soon", [](const parameterInfo& i) { EXPECT_EQ(i.jobCwdTtl, -2147483647); },
         false},
        {"JOB_CWD_TTL", "30", [](const parameterInfo& i) { EXPECT_EQ(i.jobCwdTtl, 30); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // A fresh log for each case keeps an earlier message about the same key from counting
        // here.
        LibLog log;
        Sent sent;
        sent.setValue(c.key, c.value);
        Received got;
        ASSERT_EQ(decodeAt(encodeAt(&sent.info, &sent.list, 34), &got.info, 34), 1);
        c.check(got.info);
        // Compared with the flag instead of merely expected, so a message for an accepted value
        // fails the test too.
        EXPECT_EQ(log.has(std::string("value <") + c.value + "> of " + c.key +
                          " does not fit; the default is kept"),
                  c.logged)
            << log.text();
    }
}

TEST(ParameterInfo, ACutReplyFailsAndLeavesNothingUnowned) {
    Sent sent([](parameterInfo* info) { info->jobAttaDir = strdup("/atta"); });
    Bytes whole = encodeAt(&sent.info, &sent.list, 34);
    // Every cut is refused; the record holds only what it owns, released
    // below (the sanitizer sees any leak or double release).
    for (size_t cut = 0; cut < whole.size(); cut += 37) {
        // A new record for each cut is released at the end of the pass, whatever the decoder had
        // stored before it failed.
        Received got;
        Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        EXPECT_EQ(decodeAt(part, &got.info, 34), 0) << cut;
    }
}
