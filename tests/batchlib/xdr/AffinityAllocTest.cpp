// A job's affinity allocation: its text form (parse, print, the messages of
// a bad text), its copies and per-level frees, the per-host summary, and
// its wire form level by level.
#include "batchlib/xdr/affinityAlloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/comm/hostTopology.h"
#include "batchlib/support/LibLog.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

// Declared weak so that the test links without a sanitizer runtime too: where nothing defines the
// function its address is null, and heapBytes tests for that before calling it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

// Without the sanitizer's allocator both readings are 0, so comparing them before and after a
// decode checks the release only in a sanitizer build.
size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

// Both texts stand exactly as the printer writes them, with two decimals in a host's value,
// because the tests compare whole strings.
const char* const kOneHost = "{c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}";
// The leading {} parses as a null entry, so the requirement with hosts sits at index 1, which is
// where the tests below look for it. hostA has two tasks and hostB one.
const char* const kTwoEntries =
    "{}{s;2;[0.50;hostA(0;/0/1,/0/2:c:o:1;/1/3:t:n:2;)(1;/2/4:s:s:0;)][2.25;hostB(7;/5:n:c:3;)]}";

// A parsed tree, released with the test.
struct Parsed {
    explicit Parsed(const char* text) : job(parseAffinityAllocField(text)) {}
    // Two steps, since freeAffinityJobData releases what the job holds and not the job itself; it
    // is also called on a job on the stack.
    ~Parsed() {
        freeAffinityJobData(job);
        free(job);
    }
    affinityJobData* job;
};

// The printer hands out a heap string that the caller frees. A null result becomes "<null>", as a
// std::string must not be built from a null pointer.
std::string printed(const affinityJobData* job) {
    char* text = convertAffinityAlloc2Str(job);
    std::string out = text != nullptr ? text : "<null>";
    free(text);
    return out;
}

// An entry without a requirement still takes a slot: the count is 1 while the pointer in it is
// null, so code that walks resReqs must check each pointer.
TEST(AffinityText, EmptyEntryParsesAsOneNullEntryAndPrintsBack) {
    Parsed parsed("{}");
    ASSERT_NE(parsed.job, nullptr);
    EXPECT_EQ(parsed.job->numResReqs, 1);
    EXPECT_EQ(parsed.job->resReqs[0], nullptr);
    EXPECT_EQ(printed(parsed.job), "{}");
}

// Trees are compared by their text: the first tree is printed, that print is parsed into a second
// tree, and both must print the source text again.
TEST(AffinityText, PrintThenParseGivesTheSameTree) {
    for (const char* text : {kOneHost, kTwoEntries}) {
        SCOPED_TRACE(text);
        Parsed first(text);
        ASSERT_NE(first.job, nullptr);
        EXPECT_EQ(printed(first.job), text);
        // The temporary string is gone after this statement, so the later print also relies on the
        // tree holding its own copies of the names.
        Parsed second(printed(first.job).c_str());
        ASSERT_NE(second.job, nullptr);
        EXPECT_EQ(printed(second.job), text);
    }
    Parsed two(kTwoEntries);
    const affinityResReqData* resReq = two.job->resReqs[1];
    ASSERT_NE(resReq, nullptr);
    EXPECT_EQ(resReq->type, AFF_TYPE_S);
    EXPECT_EQ(resReq->value, 2);
    ASSERT_EQ(resReq->numHosts, 2);
    EXPECT_STREQ(resReq->hosts[1].hostName, "hostB");
    EXPECT_FLOAT_EQ(resReq->hosts[1].value, 2.25F);
    // This task is (0;/0/1,/0/2:c:o:1;/1/3:t:n:2;). The semicolon ends a subtask and the comma
    // parts the units within one, so subtask 0 has two units, and subtask 1 has type t, exclusive
    // type n and value 2.
    const affinityAlloc4TaskData& task = resReq->hosts[0].tasks[0];
    ASSERT_EQ(task.numSubtasks, 2);
    EXPECT_EQ(task.subtasks[0].numPUs, 2);
    EXPECT_EQ(task.subtasks[1].type, AFF_TYPE_T);
    EXPECT_EQ(task.subtasks[1].exclType, AFF_TYPE_N);
    EXPECT_EQ(task.subtasks[1].value, 2);
}

TEST(AffinityText, BadTextsFailWithTheirMessages) {
    struct Case {
        const char* text;
        // LibLog looks for this as a substring, so a case may give just the start of a longer
        // message.
        const char* message;
    };
    // Null and empty text share a message. The others each break one thing: no host list, an
    // unknown requirement type, o as a unit type, an empty id between two slashes, no opening
    // brace, no closing brace.
    const Case cases[] = {
        {nullptr, "parseAffinityAllocField: input string is NULL or zero-length"},
        {"", "parseAffinityAllocField: input string is NULL or zero-length"},
        {"{c;1;}",
         "parseAffinityAlloc4Resreq: cannot find the delimiter '[' in the string <c;1;>."},
        {"{x;1;[1;h(0;/1:c:o:0;)]}",
         "parseAffinityAlloc4Resreq: the first character <x> in the string"},
        {"{c;1;[1;h(0;/1:o:o:0;)]}",
         "parseAffinityAlloc4Subtask: incorrect processor unit type <o>."},
        {"{c;1;[1;h(0;/1//2:c:o:0;)]}",
         "parseAffinityAllocField: parsing failed for the substring"},
        {"no braces", "cannot find '{' in the affinity allocation string <no braces>."},
        {"{c;1;[1;h(0;/1:c:o:0;)]", "cannot find the matching '}'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        // A new log in its own folder for each case, so a message left by an earlier case cannot
        // satisfy this one.
        LibLog log;
        // The log's first line opens its file.
        vy_syslog(LOG_ERR, "case follows");
        EXPECT_EQ(parseAffinityAllocField(c.text), nullptr);
        EXPECT_TRUE(log.has(c.message)) << log.text();
    }
    // The exclusive type may be o where the unit type may not.
    Parsed exclusiveO("{c;1;[1;h(0;/1:c:o:0;)]}");
    EXPECT_NE(exclusiveO.job, nullptr);
}

TEST(AffinityText, UnitTextsSplitAtSlashes) {
    affinityAlloc4PU unit{};
    ASSERT_EQ(parseAffinityAlloc4PU("/0/7/65535", &unit), 0);
    ASSERT_EQ(unit.numIds, 3);
    EXPECT_EQ(unit.ids[1], 7);
    EXPECT_EQ(unit.ids[2], 65535);
    // The parser allocates the id array and the caller owns it; the unit itself is on the stack.
    free(unit.ids);
    // No id at all, an empty id in the middle, a trailing slash, empty text and null. The cast is
    // needed because a braced list must have one element type, and a bare nullptr has its own.
    for (const char* bad : {"/", "/1//2", "/1/", "", static_cast<const char*>(nullptr)}) {
        affinityAlloc4PU none{};
        EXPECT_EQ(parseAffinityAlloc4PU(bad, &none), -1) << (bad != nullptr ? bad : "null");
        // Nothing is freed in this loop, so a failure must leave no array behind, even for
        // "/1//2", whose first id is good.
        EXPECT_EQ(none.ids, nullptr);
        EXPECT_EQ(none.numIds, 0);
    }
}

TEST(AffinityCopies, CopiesAreDeepAndEmptyJobsCopyAsNothing) {
    Parsed source(kTwoEntries);
    affinityJobData* dup = dupAffinityJobData(source.job);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(printed(dup), kTwoEntries);
    // Equal text would also come from a copy that shares its strings; different name pointers show
    // that the copy owns its own.
    EXPECT_NE(dup->resReqs[1]->hosts[0].hostName, source.job->resReqs[1]->hosts[0].hostName);
    freeAffinityJobData(dup);
    free(dup);

    // Here the caller provides the job struct, so only its contents are released afterwards.
    affinityJobData into{};
    ASSERT_EQ(cpAffinityJobData(&into, source.job), 0);
    EXPECT_EQ(printed(&into), kTwoEntries);
    freeAffinityJobData(&into);
    EXPECT_EQ(into.resReqs, nullptr);

    // For a job without entries dupAffinityJobData returns null, so null alone does not mean
    // failure. cpAffinityJobData tells the two apart: 0 for the empty job, -1 for a null
    // destination.
    affinityJobData empty{};
    EXPECT_EQ(dupAffinityJobData(&empty), nullptr);
    affinityJobData dst{};
    EXPECT_EQ(cpAffinityJobData(&dst, &empty), 0);
    EXPECT_EQ(dst.numResReqs, 0);
    EXPECT_EQ(dst.resReqs, nullptr);
    EXPECT_EQ(cpAffinityJobData(nullptr, source.job), -1);
    EXPECT_EQ(dupAffinityTaskData(0, nullptr), nullptr);

    // A host without tasks cannot be copied, and fails its requirement.
    affinityResReqData* resReq = dupAffinityResReqData(source.job->resReqs[1]);
    ASSERT_NE(resReq, nullptr);
    // hostB has this one task. Its contents go before the array that holds it, and pointer and
    // count are then cleared together so that freeing the requirement below does not reach the
    // tasks again.
    freeAffinityTaskData(&resReq->hosts[1].tasks[0]);
    free(resReq->hosts[1].tasks);
    resReq->hosts[1].tasks = nullptr;
    resReq->hosts[1].numTasks = 0;
    EXPECT_EQ(dupAffinityResReqData(resReq), nullptr);
    freeAffinityResReqData(resReq);
    freeAffinityResReqData(nullptr);
}

TEST(AffinityCopies, LevelFreesEmptyTheirElementAndMayRunTwice) {
    Parsed source(kTwoEntries);
    affinityAlloc4HostData& host = source.job->resReqs[1]->hosts[0];
    // Set to a nonzero value so that the 0 expected at the end shows the free clearing the field.
    host.hostWord = 42;
    // The task still counts two subtasks after this, so the later free of the host meets one that
    // is already empty.
    freeAffinitySubtaskData(&host.tasks[0].subtasks[0]);
    EXPECT_EQ(host.tasks[0].subtasks[0].numPUs, 0);
    freeAffinityTaskData(&host.tasks[1]);
    freeAffinityTaskData(&host.tasks[1]);
    EXPECT_EQ(host.tasks[1].numSubtasks, 0);
    freeAffinityHostData(&host);
    // The host is a reference into the parsed job, so it is released once more when source goes;
    // the cleared pointers and counts make that harmless.
    freeAffinityHostData(&host);
    EXPECT_EQ(host.hostName, nullptr);
    EXPECT_EQ(host.numTasks, 0);
    EXPECT_EQ(host.hostWord, 0);
}

TEST(AffinityCopies, HostListSummarisesAndRemovesByHostName) {
    Parsed job(kTwoEntries);
    hostAffinityList list{};
    addHostAffinityList(&list, job.job);
    ASSERT_EQ(list.numHosts, 2);
    EXPECT_STREQ(list.hosts[0].hostName, "hostA");
    ASSERT_EQ(list.hosts[0].numTasks, 2);
    const taskAffinityInfo& first = list.hosts[0].tasks[0];
    // The units of all the task's subtasks are joined with commas: /0/1 and /0/2 from the first,
    // /1/3 from the second. The types c and o are the first subtask's; the second has t and n.
    EXPECT_STREQ(first.puText, "/0/1,/0/2,/1/3");
    EXPECT_EQ(first.puType, AFF_TYPE_C);
    EXPECT_EQ(first.exclType, AFF_TYPE_O);
    EXPECT_EQ(first.resReqValue, 2);
    EXPECT_EQ(first.resReqType, AFF_TYPE_S);
    EXPECT_FLOAT_EQ(list.hosts[1].value, 2.25F);

    Parsed onlyB("{c;1;[1.00;hostB(0;/0:c:o:0;)]}");
    // Removing a host empties its slot but keeps the count while another host remains, so a reader
    // of the list must expect a null hostName.
    removeHostAffinityList(&list, onlyB.job);
    ASSERT_EQ(list.numHosts, 2);
    EXPECT_STREQ(list.hosts[0].hostName, "hostA");
    EXPECT_EQ(list.hosts[1].hostName, nullptr);
    // hostB's slot is already empty; once hostA goes too, the array is released and the count
    // drops to 0. The list can then be filled again, as below.
    removeHostAffinityList(&list, job.job);
    EXPECT_EQ(list.numHosts, 0);
    EXPECT_EQ(list.hosts, nullptr);

    addHostAffinityList(&list, job.job);
    freeHostAffinityList(&list);
    freeHostAffinityList(&list);
    EXPECT_EQ(list.numHosts, 0);
}

TEST(AffinityCopies, TopologyIntegersOnlyOnHosts) {
    xtreeNode host{};
    xtreeNodeInit_(&host);
    host.kind = XTREE_HOST;
    // An attribute that was never set reads as 0, the same as a stored 0.
    EXPECT_EQ(getHostTopoIntAttr(&host, 40), 0);
    setHostTopoIntAttr(&host, 40, 17);
    EXPECT_EQ(getHostTopoIntAttr(&host, 40), 17);
    setHostTopoIntAttr(&host, 40, 18);
    EXPECT_EQ(getHostTopoIntAttr(&host, 40), 18);
    // An attribute of another type reads as 0 as well, and setting an integer replaces the string.
    ASSERT_EQ(xtreeSetAttr_(&host, 41, XVALUE_STRING, "text"), 0);
    EXPECT_EQ(getHostTopoIntAttr(&host, 41), 0);
    setHostTopoIntAttr(&host, 41, 5);
    EXPECT_EQ(getHostTopoIntAttr(&host, 41), 5);
    xtreeNodeFini_(&host);

    xtreeNode core{};
    xtreeNodeInit_(&core);
    core.kind = XTREE_CORE;
    setHostTopoIntAttr(&core, 40, 17);
    // The getter's 0 would not show whether the setter stored anything on a core, so the attribute
    // itself is looked up.
    EXPECT_EQ(xtreeFindAttr_(&core, 40), nullptr);
    EXPECT_EQ(getHostTopoIntAttr(&core, 40), 0);
    xtreeNodeFini_(&core);
}

// Codes a requirement (null too) into bytes at version 34.
Bytes encodeResReq(affinityResReqData* resReq) {
    char buffer[8192];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    VYRHeader hdr = headerOf(34, 0);
    EXPECT_EQ(xdr_affinityAlloc4ResreqData(&xdrs, resReq, &hdr), 1);
    Bytes out(buffer, buffer + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

// Returns the coder's result unchecked, because one test expects the decode to fail.
int decodeResReq(const Bytes& bytes, affinityResReqData* resReq) {
    XDR xdrs;
    // xdrmem_create takes a non-const pointer for both directions; a decoding stream only reads
    // the buffer, so the cast does not lead to a write.
    xdrmem_create(&xdrs, reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data())),
                  static_cast<u_int>(bytes.size()), XDR_DECODE);
    VYRHeader hdr = headerOf(34, 0);
    int ok = xdr_affinityAlloc4ResreqData(&xdrs, resReq, &hdr);
    xdr_destroy(&xdrs);
    return ok;
}

TEST(AffinityWire, NullAndHostlessRequirementsAreOneInt) {
    EXPECT_EQ(encodeResReq(nullptr), words({0}));
    EXPECT_EQ(decodeResReq(words({0}), nullptr), 1);
    affinityResReqData none{};
    none.type = AFF_TYPE_C;
    none.value = 9;
    // The zero host count ends the record: type and value are not sent, which is why the decoded
    // type below stays 0.
    EXPECT_EQ(encodeResReq(&none), words({0}));
    affinityResReqData back{};
    ASSERT_EQ(decodeResReq(words({0}), &back), 1);
    EXPECT_EQ(back.numHosts, 0);
    EXPECT_EQ(back.type, 0);
    EXPECT_EQ(xdrsize_affinityAlloc4ResreqData(nullptr), 0U);
}

TEST(AffinityWire, LevelsTravelInTheirWireOrder) {
    Parsed job("{c;1;[1.00;hostA(4;/0/1/2:c:o:5;)]}");
    Bytes bytes = encodeResReq(job.job->resReqs[0]);
    // Every element in a frame whose length counts itself.
    auto framed = [](const Bytes& element) {
        return joined({words({static_cast<uint32_t>(4 + element.size())}), element});
    };
    // Three ids: the count, then each id in a frame of 8 bytes.
    Bytes unit = words({3, 8, 0, 8, 1, 8, 2});
    // Seven words make 28 bytes: 4 for the count and 8 for each of three ids. This checks the
    // hand-built bytes, not the library.
    EXPECT_EQ(unit.size(), 4U + 3U * 8U);
    // Type, exclusive type, value 5 and a unit count of 1 come before the unit, whose frame length
    // is 4 + 28 = 32.
    Bytes subtask = joined({words({AFF_TYPE_C, AFF_TYPE_O, 5, 1}), framed(unit)});
    Bytes task = joined({words({4, 1}), framed(subtask)});
    // 0x3f800000 is 1.0 as an IEEE 754 float, the host's 1.00; the task count goes before it.
    Bytes host = joined({xdrText("hostA"), words({1, 0x3f800000}), framed(task)});
    Bytes expected = joined({words({1, AFF_TYPE_C, 1}), framed(host)});
    EXPECT_EQ(hexOf(bytes), hexOf(expected));
    EXPECT_GE(xdrsize_affinityAlloc4ResreqData(job.job->resReqs[0]), bytes.size());

    affinityResReqData back{};
    ASSERT_EQ(decodeResReq(bytes, &back), 1);
    // The printer takes a whole job, so the decoded requirement is wrapped in one on the stack.
    // Only the contents of back need releasing.
    affinityResReqData* entries[] = {&back};
    affinityJobData wrapped{1, entries};
    EXPECT_EQ(printed(&wrapped), "{c;1;[1.00;hostA(4;/0/1/2:c:o:5;)]}");
    releaseAffinityResReq(&back);
}

TEST(AffinityWire, FailureInTheSecondHostIsLoggedAndReleasesTheHosts) {
    affinityResReqData built{};
    buildAffinityResReq(&built, 2);
    Bytes bytes = encodeResReq(&built);
    releaseAffinityResReq(&built);
    // Cut the message inside the second host.
    Bytes cut(bytes.begin(), bytes.end() - 12);
    LibLog log;
    vy_syslog(LOG_ERR, "decode follows");
    affinityResReqData back{};
    // Read after the log has been opened and the message cut, so that their allocations are not
    // counted as the decoder's.
    size_t before = heapBytes();
    EXPECT_EQ(decodeResReq(cut, &back), 0);
    // The first host's name and tasks went with the array.
    EXPECT_EQ(heapBytes(), before);
    EXPECT_EQ(back.hosts, nullptr);
    EXPECT_EQ(back.numHosts, 0);
    // Each level logs its own failure, so one cut leaves two lines: the host's task array failed,
    // and with it the requirement's host array.
    EXPECT_TRUE(
        log.has("xdr_affinityAlloc4ResreqData: xdr_arrayElement() failed, "
                "xdr_affinityAlloc4HostData."))
        << log.text();
    EXPECT_TRUE(
        log.has("xdr_affinityAlloc4HostData: xdr_arrayElement() failed, "
                "xdr_affinityAlloc4TaskData."));
}

}  // namespace
