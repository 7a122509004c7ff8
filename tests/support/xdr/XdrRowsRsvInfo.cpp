// Rows of the reservation information records and the SR and counter
// records beside them.
#include <cstdlib>
#include <cstring>

#include "batchlib/rsv/rsvInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

paramList* builtParams(int variant) {
    auto* list = zeroed<paramList>(1);
    list->timeStamp = dupText(variant == 0 ? "stamp" : "");
    list->numParams = variant == 0 ? 1 : 0;
    list->params = variant == 0 ? zeroed<paramEntry>(1) : nullptr;
    if (variant == 0) {
        list->params[0].key = dupText("PRIORITY");
        list->params[0].value = dupText("5");
    }
    return list;
}

void fillRsvInfo(rsvInfoEnt* entry, int variant) {
    entry->options = variant == 0 ? 0x21 : -1;
    entry->text1 = dupText(variant == 0 ? "user1#0" : "");
    entry->text2 = dupText(variant == 0 ? "user1:user2" : "");
    entry->numHosts = variant == 0 ? 2 : 0;
    entry->hosts = variant == 0 ? zeroed<hostRsvInfoEnt>(2) : nullptr;
    for (int i = 0; i < entry->numHosts; ++i) {
        entry->hosts[i] = {dupText("host" + std::to_string(i)), i, i + 1, 4, 2 - i, 0};
    }
    entry->text3 = dupText(variant == 0 ? "8:0-17:0" : letters(300));
    entry->numJobs = variant == 0 ? 2 : 0;
    entry->jobIds = variant == 0 ? zeroed<int64_t>(2) : nullptr;
    entry->jobInts = variant == 0 ? zeroed<int>(2) : nullptr;
    if (variant == 0) {
        entry->jobIds[0] = 101;
        entry->jobIds[1] = (int64_t{3} << 32) | 102;
        entry->jobInts[0] = 1;
        entry->jobInts[1] = -1;
    }
    entry->names = variant == 0 ? dupTexts({"alpha", "beta", ""}) : zeroed<char*>(1);
    if (variant == 0) {
        // A null-terminated list of two names.
        free(entry->names[2]);
        entry->names[2] = nullptr;
    }
    entry->text4 = dupText(variant == 0 ? "desc" : "");
    entry->number = 7;
    entry->text5 = dupText(variant == 0 ? "next" : "");
    entry->text6 = dupText("");
    entry->rsvUnit = dupText(variant == 0 ? "Slot" : "");
    entry->PKVPs = builtParams(variant);
}

void buildRsvInfo(void* record, int variant) {
    fillRsvInfo(static_cast<rsvInfoEnt*>(record), variant);
}

void buildRsvReply(void* record, int variant) {
    auto* reply = static_cast<rsvInfoReply*>(record);
    reply->numRsvs = variant == 0 ? 2 : 0;
    reply->rsvs = variant == 0 ? zeroed<rsvInfoEnt>(2) : nullptr;
    for (int i = 0; i < reply->numRsvs; ++i) {
        fillRsvInfo(&reply->rsvs[i], i);
    }
}

void buildResAlloc(void* record, int variant) {
    auto* alloc = static_cast<ResAlloc*>(record);
    *alloc = {dupText(variant == 0 ? "hostA" : ""), 8, variant == 0 ? 3 : -1, 2};
}

void buildHostRsv(void* record, int variant) {
    auto* host = static_cast<hostRsvInfoEnt*>(record);
    *host = {dupText(variant == 0 ? "hostB" : ""), 1, 2, 16, variant == 0 ? 4 : -1, 9};
}

void buildCounterReport(void* record, int variant) {
    auto* report = static_cast<counterReport*>(record);
    report->numEntries = variant == 0 ? 2 : 0;
    report->entries = variant == 0 ? zeroed<counterEntry>(2) : nullptr;
    for (int i = 0; i < report->numEntries; ++i) {
        report->entries[i].text1 = dupText("queue" + std::to_string(i));
        for (int c = 0; c < 4; ++c) {
            report->entries[i].counters[c] = i == 0 ? c * 10 : -2147483647L - 1 + c;
        }
        report->entries[i].text2 = dupText(i == 0 ? "" : "tail");
    }
    report->number = 3;
    report->startTime = 1700000000;
    report->endTime = variant == 0 ? 1700003600 : 0;
}

void buildFlaggedText(void* record, int variant) {
    auto* text = static_cast<flaggedText*>(record);
    text->options = variant == 0 ? 3 : 2;
    text->text = variant == 0 ? dupText("flagged") : nullptr;
}

void fillHostSR(hostSRInfoEnt* host, int variant) {
    host->host = dupText(variant == 0 ? "hostC" : "");
    for (int i = 0; i < 8; ++i) {
        host->numbers[i] = variant == 0 ? i * 3 : -i;
    }
    host->numSRs = variant == 0 ? 2 : 0;
    host->SRs = variant == 0 ? zeroed<SRInfoEnt>(2) : nullptr;
    for (int i = 0; i < host->numSRs; ++i) {
        host->SRs[i] = {i + 1, 1700000000 + i};
    }
    host->finalNumber = 5;
}

void buildHostSR(void* record, int variant) {
    fillHostSR(static_cast<hostSRInfoEnt*>(record), variant);
}

void buildHostSRReply(void* record, int variant) {
    auto* reply = static_cast<hostSRInfoReply*>(record);
    reply->time = 1700000123;
    reply->numHosts = variant == 0 ? 2 : 0;
    reply->hosts = variant == 0 ? zeroed<hostSRInfoEnt>(2) : nullptr;
    for (int i = 0; i < reply->numHosts; ++i) {
        fillHostSR(&reply->hosts[i], i);
    }
    reply->numRsvs = variant == 0 ? 1 : 0;
    reply->rsvs = variant == 0 ? zeroed<rsvInfoEnt>(1) : nullptr;
    if (variant == 0) {
        fillRsvInfo(&reply->rsvs[0], 0);
    }
}

}  // namespace

const Row& rsvInfoEntRow() {
    static const Row row{"xdr_rsvInfoEnt",
                         sizeof(rsvInfoEnt),
                         coderOf<rsvInfoEnt, xdr_rsvInfoEnt>,
                         buildRsvInfo,
                         2,
                         estimateOf<rsvInfoEnt, xdrsize_rsvInfoEnt>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {14, 15, 19, 20, 29, 30, 33}};
    return row;
}

const Row& rsvInfoReplyRow() {
    static const Row row{"xdr_rsvInfoReply",
                         sizeof(rsvInfoReply),
                         coderOf<rsvInfoReply, xdr_rsvInfoReply>,
                         buildRsvReply,
                         2,
                         estimateOf<rsvInfoReply, xdrsize_rsvInfoReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {14, 20, 30}};
    return row;
}

const Row& resAllocRow() {
    static const Row row{"xdr_ResAlloc",
                         sizeof(ResAlloc),
                         coderOf<ResAlloc, xdr_ResAlloc>,
                         buildResAlloc,
                         2,
                         estimateOf<ResAlloc, xdrsize_ResAlloc>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {19, 20}};
    return row;
}

const Row& hostRsvInfoEntRow() {
    static const Row row{"xdr_hostRsvInfoEnt",
                         sizeof(hostRsvInfoEnt),
                         coderOf<hostRsvInfoEnt, xdr_hostRsvInfoEnt>,
                         buildHostRsv,
                         2,
                         estimateOf<hostRsvInfoEnt, xdrsize_hostRsvInfoEnt>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {19, 20}};
    return row;
}

const Row& counterReportRow() {
    static const Row row{"xdr_counterReport",
                         sizeof(counterReport),
                         coderOf<counterReport, xdr_counterReport>,
                         buildCounterReport,
                         2,
                         estimateOf<counterReport, xdrsize_counterReport>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& flaggedTextRow() {
    static const Row row{"xdr_flaggedText",
                         sizeof(flaggedText),
                         coderOf<flaggedText, xdr_flaggedText>,
                         buildFlaggedText,
                         2,
                         estimateOf<flaggedText, xdrsize_flaggedText>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& hostSRInfoEntRow() {
    static const Row row{"xdr_hostSRInfoEnt",
                         sizeof(hostSRInfoEnt),
                         coderOf<hostSRInfoEnt, xdr_hostSRInfoEnt>,
                         buildHostSR,
                         2,
                         estimateOf<hostSRInfoEnt, xdrsize_hostSRInfoEnt>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {23, 24}};
    return row;
}

const Row& hostSRInfoReplyRow() {
    static const Row row{"xdr_hostSRInfoReply",
                         sizeof(hostSRInfoReply),
                         coderOf<hostSRInfoReply, xdr_hostSRInfoReply>,
                         buildHostSRReply,
                         2,
                         estimateOf<hostSRInfoReply, xdrsize_hostSRInfoReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {20, 23, 24, 30}};
    return row;
}

}  // namespace wktest::xdr
