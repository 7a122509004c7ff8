// Rows of the live reconfiguration requests and the small records sent
// beside them.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/appInfo.h"
#include "batchlib/xdr/calendarInfo.h"
#include "batchlib/xdr/hostPartInfo.h"
#include "batchlib/xdr/jgrpReq.h"
#include "batchlib/xdr/liveConfReq.h"
#include "batchlib/xdr/pendingSummary.h"
#include "batchlib/xdr/textNameRecords.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// Variant 0 is an ordinary request in which index shifts the values: index 1 gives actions 2,
// identity "normal1" and number 41. Any other variant ignores index and gives the edge values,
// with null texts and the largest int.
void fillRequest(liveConfRequest* req, int variant, int index) {
    req->actions = variant == 0 ? 1 + index : 0;
    req->object_type = variant == 0 ? 3 : -1;
    req->identity = variant == 0 ? dupText("normal" + std::to_string(index)) : nullptr;
    // This text is empty rather than null in the second variant, while identity and comments are
    // null there, so one request covers both cases.
    req->key_value = variant == 0 ? dupText("PRIORITY=30;DESCRIPTION=short") : dupText("");
    req->comments = variant == 0 ? dupText("admin") : nullptr;
    req->number = variant == 0 ? 40 + index : 2147483647;
}

void buildLiveConfRequest(void* record, int variant) {
    fillRequest(static_cast<liveConfRequest*>(record), variant, 0);
}

// Variant 1 sets only the count and leaves the requests pointer as it was passed.
void buildLiveConfPack(void* record, int variant) {
    auto* pack = static_cast<liveConfPackRequest*>(record);
    pack->numRequests = variant == 0 ? 3 : 0;
    if (variant == 0) {
        pack->requests = zeroed<liveConfRequest>(3);
        for (int i = 0; i < 3; ++i) {
            // The last of the three requests uses the edge values, so null texts follow filled
            // ones within the same array.
            fillRequest(&pack->requests[i], i == 2 ? 1 : 0, i);
        }
    }
}

// The record is itself a single char pointer, which is why it is cast to char** and why the row's
// size is that of a pointer.
void buildNullableString(void* record, int variant) {
    *static_cast<char**>(record) = variant == 0 ? dupText("the answer") : nullptr;
}

// free does nothing on null, so the null variant needs no check here. Clearing the pointer keeps
// the record from holding freed memory.
void releaseNullableString(char** text) {
    free(*text);
    *text = nullptr;
}

int codeNullableString(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_nullableString(xdrs, static_cast<char**>(record), hdr);
}

// The first window runs for 3600 seconds. The second has a zero begin and an end of -1, so
// negative numbers and times are coded too.
void buildNumberTimeWindow(void* record, int variant) {
    auto* window = static_cast<numberTimeWindow*>(record);
    window->number = variant == 0 ? 5 : -1;
    window->begin = variant == 0 ? 1700000000 : 0;
    window->end = variant == 0 ? 1700003600 : -1;
}

// The smallest int is written as a subtraction because 2147483648 does not fit in an int before
// the minus sign is applied.
void buildIntField(void* record, int variant) {
    *static_cast<int*>(record) = variant == 0 ? 77 : -2147483647 - 1;
}

// The header parameter has no name because xdr_intField takes none, yet the signature must still
// match Coder.
int codeIntField(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_intField(xdrs, static_cast<int*>(record));
}

unsigned estimateIntField(const void* record) {
    return xdrsize_intField(static_cast<const int*>(record));
}

// Variant 0 uses two index ranges and a short name. Variant 1 has no ranges, so its three range
// arrays stay as they were passed, and it uses the longest name.
void buildJobArrayIndexNameReq(void* record, int variant) {
    auto* req = static_cast<jobArrayIndexNameReq*>(record);
    // The int64_t is needed before the shift, since shifting a plain int by 32 is undefined. The
    // shift binds tighter than the or, so the id is 9 * 4294967296 + 400 = 38654706064, which
    // needs more than 32 bits.
    req->jobId = variant == 0 ? int64_t{9} << 32 | 400 : 1;
    req->ranges.indexRangeCnt = variant == 0 ? 2 : 0;
    if (variant == 0) {
        req->ranges.indexRangeStart = zeroed<int>(2);
        req->ranges.indexRangeEnd = zeroed<int>(2);
        req->ranges.indexRangeStep = zeroed<int>(2);
        // The three arrays run in parallel, one entry per range: 1 to 5 with step 1, then 11 to 15
        // with step 2.
        for (int i = 0; i < 2; ++i) {
            req->ranges.indexRangeStart[i] = 1 + 10 * i;
            req->ranges.indexRangeEnd[i] = 5 + 10 * i;
            req->ranges.indexRangeStep[i] = 1 + i;
        }
    }
    std::string name = variant == 0 ? "array" : letters(JOB_ARRAY_NAME_MAX);
    // The name lies inside the record, and the extra byte copies the terminator. The field
    // therefore needs room for one byte more than the longest name.
    memcpy(req->name, name.c_str(), name.size() + 1);
}

// Only the ranges own separate memory, as the name is stored in the record itself.
void releaseJobArrayIndexNameReq(jobArrayIndexNameReq* req) {
    freeIndexRanges_(&req->ranges);
}

// In variant 1 the first text is empty and the second is null, so both ways of having no text are
// tried in one record.
void buildTextPairNumbers(void* record, int variant) {
    auto* rec = static_cast<textPairNumbers*>(record);
    rec->text1 = dupText(variant == 0 ? "left" : "");
    rec->text2 = variant == 0 ? dupText("right") : nullptr;
    rec->int1 = variant == 0 ? 1 : -1;
    rec->int2 = variant == 0 ? 2 : 2147483647;
}

void buildNumberText(void* record, int variant) {
    auto* rec = static_cast<numberText*>(record);
    rec->number = variant == 0 ? 3 : 0;
    rec->text = variant == 0 ? dupText("three") : nullptr;
}

// The base marks which list a reason belongs to, both as its category and in its message. Three
// reasons from base 3 read "reason 3" to "reason 5" and have the candidate flags 0, 1, 0. A count
// of zero gives a null list.
void fillReasons(pendingReasonSummary** list, int* count, int n, int base) {
    *count = n;
    *list = n > 0 ? zeroed<pendingReasonSummary>(n) : nullptr;
    for (int i = 0; i < n; ++i) {
        (*list)[i].reasonmsg = dupText("reason " + std::to_string(base + i));
        (*list)[i].reasoncategory = base;
        (*list)[i].pendjobsnum = 10 + i;
        (*list)[i].occurrence = 20 + i;
        (*list)[i].candidateflag = i % 2;
    }
}

// Variant 0 fills the four lists with 2, 1, 3 and 1 reasons, each list with its own base. Variant
// 1 keeps a single main reason and leaves the other three lists empty.
void buildPendingSummary(void* record, int variant) {
    auto* summary = static_cast<jobPendingSummary*>(record);
    fillReasons(&summary->mainreasons, &summary->nMainreasons, variant == 0 ? 2 : 1, 1);
    fillReasons(&summary->hostreasons, &summary->nHostreasons, variant == 0 ? 1 : 0, 2);
    fillReasons(&summary->candidaterns, &summary->nCandidaterns, variant == 0 ? 3 : 0, 3);
    fillReasons(&summary->noncandidaterns, &summary->nNoncandidaterns, variant == 0 ? 1 : 0, 4);
}

int codePendingSummary(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_jobPendingSummary(xdrs, static_cast<jobPendingSummary*>(record));
}

// The size function takes a pointer that is not const, so the const has to be cast away to fit the
// row's estimate signature.
unsigned estimatePendingSummary(const void* record) {
    int size =
        xdrsize_jobPendingSummary(static_cast<jobPendingSummary*>(const_cast<void*>(record)));
    // The size is a signed int. A negative result becomes 0 here, as a plain cast would turn it
    // into a huge unsigned number.
    return size > 0 ? static_cast<unsigned>(size) : 0;
}

void releasePendingSummary(void* record) {
    freeJobPendingSummary(static_cast<jobPendingSummary*>(record));
}

// The data holder is allocated in both variants. In variant 1 it stays zeroed, so the request has
// a holder with no bytes rather than a null pointer.
void buildProxyReq(void* record, int variant) {
    auto* req = static_cast<proxyReq*>(record);
    req->options = variant == 0 ? 3 : 0;
    req->fromHost = dupText(variant == 0 ? "hostA" : "");
    req->fromIPaddrs = dupText(variant == 0 ? "10.0.0.1,10.0.0.2" : "");
    req->fromPort = variant == 0 ? 6881 : -1;
    req->data = zeroed<OPAQUEDATA>(1);
    if (variant == 0) {
        req->data->count = 5;
        req->data->data = static_cast<char*>(calloc(5, 1));
        // An octal escape takes at most three digits, so the bytes are 1, 'a', 'b', 'c' and 'd'.
        // Exactly count bytes are copied and no terminator is stored, so the data must be read by
        // its count and not as a string.
        memcpy(req->data->data, "\001abcd", 5);
    }
}

int codeProxyReq(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_proxyReq(xdrs, static_cast<proxyReq*>(record));
}

// This has the same cast and the same handling of negative sizes as estimatePendingSummary.
unsigned estimateProxyReq(const void* record) {
    int size = xdrsize_proxyReq(static_cast<proxyReq*>(const_cast<void*>(record)));
    return size > 0 ? static_cast<unsigned>(size) : 0;
}

// The generic release helper needs the structure description of this type, so the two arguments
// must always belong together.
void releaseProxyReq(void* record) {
    freeComplex_(record, _structinfo_proxyReq);
}

// Variant 1 returns right after setting the count to zero, which leaves the apps pointer as it was
// passed.
void buildAppInfoReply(void* record, int variant) {
    auto* reply = static_cast<appInfoReply*>(record);
    reply->numApps = variant == 0 ? 2 : 0;
    if (variant != 0) {
        return;
    }
    reply->apps = zeroed<appInfoEnt>(2);
    for (int a = 0; a < 2; ++a) {
        appInfoEnt& app = reply->apps[a];
        app.name = dupText("app" + std::to_string(a));
        app.description = dupText(a == 0 ? "a profile" : "");
        for (int c = 0; c < APP_COUNTERS; ++c) {
            // The value shows both the app and the position: counter 3 of app 1 is 103.
            app.counters[c] = 100 * a + c;
        }
        app.numParams = a == 0 ? 2 : 0;
        // Only the first app gets parameters, so one reply holds an app with a list and one
        // without. The second parameter has an empty value.
        if (a == 0) {
            app.params = zeroed<keyVal>(2);
            app.params[0] = {dupText("RUNTIME"), dupText("30")};
            app.params[1] = {dupText("CPULIMIT"), dupText("")};
        }
        for (int c = 0; c < APP_LATER_COUNTERS; ++c) {
            // These are all negative, unlike the counters above, so the two groups cannot be
            // mistaken for each other. Position 2 of app 1 gives -1 - 2 - 1 = -4.
            app.laterCounters[c] = -1 - c - a;
        }
    }
}

// Unlike most replies here, variant 1 is not empty: it has one part with the longest name, an
// empty host list and no users.
void buildHostPartReply(void* record, int variant) {
    auto* reply = static_cast<hostPartInfoReply*>(record);
    reply->replyInt = variant == 0 ? 7 : -1;
    reply->numHostParts = variant == 0 ? 2 : 1;
    reply->hostParts = zeroed<hostPartInfoEnt>(reply->numHostParts);
    for (int p = 0; p < reply->numHostParts; ++p) {
        hostPartInfoEnt& part = reply->hostParts[p];
        std::string name = variant == 0 ? "part" + std::to_string(p) : letters(HOST_PART_NAME_MAX);
        memcpy(part.hostPart, name.c_str(), name.size() + 1);
        part.hostList = dupText(variant == 0 ? "hostA hostB" : "");
        // The condition covers both comparisons, so only the first part of variant 0 has users.
        // The others keep a null user array.
        part.numUsers = variant == 0 && p == 0 ? 2 : 0;
        part.users = part.numUsers > 0 ? zeroed<hostPartShareAcct>(part.numUsers) : nullptr;
        for (int u = 0; u < part.numUsers; ++u) {
            // The braces fill the members in their declared order, so reordering the struct would
            // change what each value means. The fractions are halves, which floating point holds
            // exactly.
            part.users[u] = {
                dupText("user" + std::to_string(u)), 1 + u, 0.5F, 2 + u, 1.5F, 3 + u, 4 + u, 2.5F};
        }
    }
}

// A decoded reply's array is the coder's, released by its next decode.
void keepDecodedHostParts(void*) {}

// Runs the coder in XDR_FREE mode, so the same code that knows the record's layout also releases
// its pointers. It returns the coder's result.
int freeHostPartReply(hostPartInfoReply* reply) {
    XDR xdrs;
    // Freeing moves no bytes, so the stream can have a null buffer of length 0.
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    int ok = xdr_hostPartInfoReply(&xdrs, reply, nullptr);
    xdr_destroy(&xdrs);
    return ok;
}

// This is for records made by buildHostPartReply. It has the signature a row expects and drops the
// result of the free.
void releaseBuiltHostParts(void* record) {
    (void)freeHostPartReply(static_cast<hostPartInfoReply*>(record));
}

void buildCalendarReply(void* record, int variant) {
    auto* reply = static_cast<calendarInfoReply*>(record);
    reply->replyInt = variant == 0 ? 4 : 0;
    reply->numCalendars = variant == 0 ? 2 : 0;
    reply->calendars = variant == 0 ? zeroed<calendarInfoEnt>(2) : nullptr;
    for (int c = 0; c < reply->numCalendars; ++c) {
        calendarInfoEnt& cal = reply->calendars[c];
        cal.textA = dupText("cal" + std::to_string(c));
        cal.textB = dupText("owner");
        cal.textC = dupText(c == 0 ? "*:*:*:8-17" : "");
        cal.textD = dupText("described");
        for (int i = 0; i < 4; ++i) {
            // Calendar 0 gets -1, 0, 1 and 2, and calendar 1 gets 9 to 12, so negative, zero and
            // positive values are all present.
            cal.integers[i] = c * 10 + i - 1;
        }
        cal.time1 = 1700000000 + c;
        // The two calendars take the ends of the range for a 32-bit signed time, from zero to the
        // largest value.
        cal.time2 = c == 0 ? 0 : 2147483647;
    }
}

void buildEventReply(void* record, int variant) {
    auto* reply = static_cast<eventInfoReply*>(record);
    reply->replyInt = variant == 0 ? 5 : -1;
    reply->numEvents = variant == 0 ? 2 : 0;
    reply->events = variant == 0 ? zeroed<eventInfoEnt>(2) : nullptr;
    for (int e = 0; e < reply->numEvents; ++e) {
        eventInfoEnt& event = reply->events[e];
        event.textA = dupText("event" + std::to_string(e));
        event.integer1 = e;
        event.integer2 = -e;
        event.textB = dupText("file");
        event.textC = dupText("");
        event.integer3 = 3;
        event.time1 = 1700000100;
        // Widening before the shift keeps the upper half. Event 1 gets 2 * 4294967296 + 501 =
        // 8589935093, so a coder that dropped the upper 32 bits would be noticed.
        event.jobId = int64_t{e + 1} << 32 | (500 + e);
        event.time2 = 1700000200;
    }
}

// The texts are arrays inside the record, so nothing is allocated. Variant 1 fills only textP and
// textW, each to its longest length, and leaves the other texts as they were passed.
void buildTimeNumberTexts(void* record, int variant) {
    auto* rec = static_cast<timeNumberTexts*>(record);
    rec->time = variant == 0 ? 1700000300 : 0;
    rec->integer = variant == 0 ? 6 : -1;
    if (variant == 0) {
        strcpy(rec->textP, "p");
        strcpy(rec->textQ, "q");
        strcpy(rec->textS, "s text");
        strcpy(rec->textT, "t");
        strcpy(rec->textU, "u");
        strcpy(rec->textV, "v");
        strcpy(rec->textW, "w text");
    } else {
        std::string name = letters(TNT_NAME);
        std::string longer = letters(TNT_LONG);
        memcpy(rec->textP, name.c_str(), name.size() + 1);
        memcpy(rec->textW, longer.c_str(), longer.size() + 1);
    }
}

// Variant 1 makes text3 null and every other text empty. The new owner sits in the nested ext part
// and is filled in both variants.
void buildJgrpReq(void* record, int variant) {
    auto* req = static_cast<jgrpReq*>(record);
    req->text1 = dupText(variant == 0 ? "/group/a" : "");
    req->text2 = dupText(variant == 0 ? "sla" : "");
    req->text3 = variant == 0 ? dupText("user1") : nullptr;
    req->text4 = dupText(variant == 0 ? "limit" : "");
    req->text5 = dupText(variant == 0 ? "desc" : "");
    req->time = variant == 0 ? 1700000400 : 0;
    req->integer1 = variant == 0 ? 1 : -1;
    req->integer2 = variant == 0 ? 2 : 0;
    req->integer3 = variant == 0 ? 3 : -1;
    req->ext.new_owner_id = variant == 0 ? 1001 : 0;
    req->ext.new_owner = dupText(variant == 0 ? "owner" : "");
}

// Variant 0 puts an empty name after a filled one, and variant 1 has no array. The last two
// integers reach the largest and the smallest int in variant 1.
void buildNumbersTextsNameList(void* record, int variant) {
    auto* rec = static_cast<numbersTextsNameList*>(record);
    rec->integerA = variant == 0 ? 1 : -1;
    rec->integerC = variant == 0 ? 3 : 0;
    rec->textA = dupText(variant == 0 ? "text a" : "");
    rec->textB = variant == 0 ? dupText("text b") : nullptr;
    rec->textC = dupText("c");
    rec->numNames = variant == 0 ? 2 : 0;
    rec->names = variant == 0 ? dupTexts({"n1", ""}) : nullptr;
    rec->integerD = variant == 0 ? 4 : 2147483647;
    rec->integerE = variant == 0 ? 5 : -2147483647 - 1;
}

// The names have lengths one, two and three, so the coder meets strings that need different
// amounts of XDR padding.
void buildOptionsTextNames(void* record, int variant) {
    auto* rec = static_cast<optionsTextNames*>(record);
    rec->options = variant == 0 ? 0x12 : 0;
    rec->text = variant == 0 ? dupText("text") : nullptr;
    rec->numNames = variant == 0 ? 3 : 0;
    rec->names = variant == 0 ? dupTexts({"a", "bb", "ccc"}) : nullptr;
}

// Here the text is never null, and only the name array is null in variant 1.
void buildTextOptionalNames(void* record, int variant) {
    auto* rec = static_cast<textOptionalNames*>(record);
    rec->text = dupText(variant == 0 ? "text" : "");
    rec->numNames = variant == 0 ? 2 : 0;
    rec->names = variant == 0 ? dupTexts({"x", "y"}) : nullptr;
}

void buildTwoNumbersTwoTexts(void* record, int variant) {
    auto* rec = static_cast<twoNumbersTwoTexts*>(record);
    rec->integerA = variant == 0 ? 8 : -1;
    rec->integerB = variant == 0 ? 9 : 0;
    rec->textA = dupText(variant == 0 ? "first" : "");
    rec->textB = dupText(variant == 0 ? "second" : "");
}

// Makes a row with two variants and an empty version list. T sets the record size, so it must be
// the type that the coder and build function cast to. A row that needs versions adds them to the
// returned copy.
template <typename T>
Row row(const char* name, Coder code, void (*build)(void*, int), unsigned (*estimate)(const void*),
        void (*release)(void*) = nullptr) {
    return Row{name, sizeof(T), code, build, 2, estimate, nullptr, release, nullptr, {}};
}

}  // namespace

const Row& liveConfRequestRow() {
    static const Row r = row<liveConfRequest>(
        "xdr_liveConfRequest", coderOf<liveConfRequest, xdr_liveConfRequest>, buildLiveConfRequest,
        estimateOf<liveConfRequest, xdrsize_liveConfRequest>);
    return r;
}

const Row& liveConfPackRequestRow() {
    static const Row r = row<liveConfPackRequest>(
        "xdr_liveConfPackRequest", coderOf<liveConfPackRequest, xdr_liveConfPackRequest>,
        buildLiveConfPack, estimateOf<liveConfPackRequest, xdrsize_liveConfPackRequest>);
    return r;
}

// There is no size estimate for this row. The release function is given because the text belongs
// to the record.
const Row& nullableStringRow() {
    static const Row r = row<char*>("xdr_nullableString", codeNullableString, buildNullableString,
                                    nullptr, releaseOf<char*, releaseNullableString>);
    return r;
}

const Row& numberTimeWindowRow() {
    static const Row r = row<numberTimeWindow>("xdr_numberTimeWindow",
                                               coderOf<numberTimeWindow, xdr_numberTimeWindow>,
                                               buildNumberTimeWindow, nullptr);
    return r;
}

const Row& intFieldRow() {
    static const Row r = row<int>("xdr_intField", codeIntField, buildIntField, estimateIntField);
    return r;
}

// The release goes through the range helper, wrapped by releaseOf to fit the void* signature.
const Row& jobArrayIndexNameReqRow() {
    static const Row r = row<jobArrayIndexNameReq>(
        "xdr_jobArrayIndexNameReq", coderOf<jobArrayIndexNameReq, xdr_jobArrayIndexNameReq>,
        buildJobArrayIndexNameReq, estimateOf<jobArrayIndexNameReq, xdrsize_jobArrayIndexNameReq>,
        releaseOf<jobArrayIndexNameReq, releaseJobArrayIndexNameReq>);
    return r;
}

const Row& textPairNumbersRow() {
    static const Row r = row<textPairNumbers>(
        "xdr_textPairNumbers", headerlessCoderOf<textPairNumbers, xdr_textPairNumbers>,
        buildTextPairNumbers, estimateOf<textPairNumbers, xdrsize_textPairNumbers>);
    return r;
}

const Row& numberTextRow() {
    static const Row r =
        row<numberText>("xdr_numberText", headerlessCoderOf<numberText, xdr_numberText>,
                        buildNumberText, estimateOf<numberText, xdrsize_numberText>);
    return r;
}

const Row& jobPendingSummaryRow() {
    static const Row r =
        row<jobPendingSummary>("xdr_jobPendingSummary", codePendingSummary, buildPendingSummary,
                               estimatePendingSummary, releasePendingSummary);
    return r;
}

const Row& proxyReqRow() {
    static const Row r = row<proxyReq>("xdr_proxyReq", codeProxyReq, buildProxyReq,
                                       estimateProxyReq, releaseProxyReq);
    return r;
}

// The lambda adds the versions while the row can still be changed, and the result is then stored
// as a constant. It runs once, on the first call.
const Row& appInfoReplyRow() {
    static const Row r = [] {
        Row made =
            row<appInfoReply>("xdr_appInfoReply", coderOf<appInfoReply, xdr_appInfoReply>,
                              buildAppInfoReply, estimateOf<appInfoReply, xdrsize_appInfoReply>);
        made.versions = {29, 30};
        return made;
    }();
    return r;
}

// This row is written out in full because decoded and built replies are released differently, and
// the row helper sets only one release function.
const Row& hostPartInfoReplyRow() {
    static const Row r{"xdr_hostPartInfoReply",
                       sizeof(hostPartInfoReply),
                       coderOf<hostPartInfoReply, xdr_hostPartInfoReply>,
                       buildHostPartReply,
                       2,
                       nullptr,
                       nullptr,
                       keepDecodedHostParts,
                       releaseBuiltHostParts,
                       {3, 4, 21, 22}};
    return r;
}

const Row& calendarInfoReplyRow() {
    static const Row r = row<calendarInfoReply>("xdr_calendarInfoReply",
                                                coderOf<calendarInfoReply, xdr_calendarInfoReply>,
                                                buildCalendarReply, nullptr);
    return r;
}

const Row& eventInfoReplyRow() {
    static const Row r = [] {
        Row made =
            row<eventInfoReply>("xdr_eventInfoReply", coderOf<eventInfoReply, xdr_eventInfoReply>,
                                buildEventReply, nullptr);
        made.versions = {7, 8};
        return made;
    }();
    return r;
}

const Row& timeNumberTextsRow() {
    static const Row r = row<timeNumberTexts>(
        "xdr_timeNumberTexts", headerlessCoderOf<timeNumberTexts, xdr_timeNumberTexts>,
        buildTimeNumberTexts, nullptr);
    return r;
}

// This row lists more versions than any other in the file, six in all, and both variants apply to
// it.
const Row& jgrpReqRow() {
    static const Row r = [] {
        Row made =
            row<jgrpReq>("xdr_jgrpReq", coderOf<jgrpReq, xdr_jgrpReq>, buildJgrpReq, nullptr);
        made.versions = {7, 8, 16, 17, 18, 19};
        return made;
    }();
    return r;
}

const Row& numbersTextsNameListRow() {
    static const Row r = [] {
        Row made = row<numbersTextsNameList>(
            "xdr_numbersTextsNameList", coderOf<numbersTextsNameList, xdr_numbersTextsNameList>,
            buildNumbersTextsNameList, nullptr);
        made.versions = {4, 5};
        return made;
    }();
    return r;
}

// The coder is wrapped by headerlessCoderOf, and no versions are added to the row.
const Row& optionsTextNamesRow() {
    static const Row r = row<optionsTextNames>(
        "xdr_optionsTextNames", headerlessCoderOf<optionsTextNames, xdr_optionsTextNames>,
        buildOptionsTextNames, nullptr);
    return r;
}

const Row& textOptionalNamesRow() {
    static const Row r = [] {
        Row made = row<textOptionalNames>("xdr_textOptionalNames",
                                          coderOf<textOptionalNames, xdr_textOptionalNames>,
                                          buildTextOptionalNames, nullptr);
        made.versions = {19, 20};
        return made;
    }();
    return r;
}

// The versions are the same pair as in textOptionalNamesRow, set on the copy before it becomes
// constant.
const Row& twoNumbersTwoTextsRow() {
    static const Row r = [] {
        Row made = row<twoNumbersTwoTexts>("xdr_twoNumbersTwoTexts",
                                           coderOf<twoNumbersTwoTexts, xdr_twoNumbersTwoTexts>,
                                           buildTwoNumbersTwoTexts, nullptr);
        made.versions = {19, 20};
        return made;
    }();
    return r;
}

}  // namespace wktest::xdr
