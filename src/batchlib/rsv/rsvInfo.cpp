/*
 * Carries reservation, counter and host records over an XDR stream and adds up the bytes they
 * need. The xdr_ routines encode, decode or free according to x_op, so the order of their calls is
 * the wire format for both directions and has to stay the same on both ends. The version in the
 * header decides whether later fields travel; when they do not, a decode fills in zeros or empty
 * values. The static code functions adapt typed routines to the list helpers. The xdrsize_
 * functions walk the same structures without looking at the version.
 */
#include "batchlib/rsv/rsvInfo.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// (length + 1) with its two low bits cleared; 0 for no text.
unsigned rounded(const char* text) {
    // The result rounds down: 2 letters give 0, 3 to 6 give 4 and 7 give 8. It is therefore not a
    // text's full size, and callers add fixed bytes to it.
    return xdrTextPart_(text);
}

void freeText(char** text) {
    // Clearing the pointer lets a release run twice on one record, which happens on error paths
    // where both a record and its list clean up.
    free(*text);
    *text = nullptr;
}

// The list helpers hand over elements as void*. This adapter and the ones after it restore the
// type; each must be paired with an array of exactly that type, as the compiler cannot check it.
int codeHost(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_hostRsvInfoEnt(xdrs, static_cast<hostRsvInfoEnt*>(element), hdr);
}

int codeRsv(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_rsvInfoEnt(xdrs, static_cast<rsvInfoEnt*>(element), hdr);
}

int codeCounter(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_counterEntry(xdrs, static_cast<counterEntry*>(element), hdr);
}

int codeSR(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_SRInfoEnt(xdrs, static_cast<SRInfoEnt*>(element), hdr);
}

int codeHostSR(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_hostSRInfoEnt(xdrs, static_cast<hostSRInfoEnt*>(element), hdr);
}

// The list ends at a null pointer and has no stored count. A null list counts as 0 names.
int nameCount(char** names) {
    int count = 0;
    while (names != nullptr && names[count] != nullptr) {
        ++count;
    }
    return count;
}

// Stops at the first null, so a list that was decoded halfway releases the names it has, provided
// the array was zeroed when allocated.
void releaseNames(char*** names) {
    for (int i = 0; *names != nullptr && (*names)[i] != nullptr; ++i) {
        free((*names)[i]);
    }
    free(*names);
    *names = nullptr;
}

// Everything an entry owns, whatever state a decode left it in.
void releaseRsvInfo(rsvInfoEnt* entry, VYRHeader* hdr) {
    char** texts[] = {&entry->text1, &entry->text2, &entry->text3,  &entry->text4,
                      &entry->text5, &entry->text6, &entry->rsvUnit};
    for (char** text : texts) {
        freeText(text);
    }
    // Setting x_op alone is enough, because the XDR_FREE branch of xdr_hostRsvInfoEnt() reads
    // nothing else from the stream.
    XDR freeing;
    freeing.x_op = XDR_FREE;
    for (int i = 0; entry->hosts != nullptr && i < entry->numHosts; ++i) {
        (void)xdr_hostRsvInfoEnt(&freeing, &entry->hosts[i], hdr);
    }
    // numHosts and numJobs keep their values here; a caller that goes on using the entry has to
    // reset them.
    free(entry->hosts);
    entry->hosts = nullptr;
    free(entry->jobIds);
    free(entry->jobInts);
    entry->jobIds = nullptr;
    entry->jobInts = nullptr;
    releaseNames(&entry->names);
    releaseRsvParams_(&entry->PKVPs);
}

// Runs the fields in wire order for encode and decode alike. On decode the entry has to be zeroed
// beforehand: fields that the version leaves out are not written, and after a failure the caller
// frees whatever pointers it finds.
bool codeRsvInfo(XDR* xdrs, rsvInfoEnt* entry, VYRHeader* hdr) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    const int version = xdrVersionOf_(hdr);
    if (!xdr_int(xdrs, &entry->options) || !xdr_var_string(xdrs, &entry->text1) ||
        !xdr_var_string(xdrs, &entry->text2) ||
        !xdr_framedListOf_(xdrs, &entry->numHosts, &entry->hosts, 28, hdr, codeHost, nullptr, 1) ||
        !xdr_var_string(xdrs, &entry->text3)) {
        return false;
    }
    if (version >= 15) {
        // Below version 15 no jobs travel, and a decoded entry keeps the count of 0 it started
        // with.
        if (!xdr_int(xdrs, &entry->numJobs)) {
            return false;
        }
        // Both arrays have to exist before the loop, since one pass fills them side by side: the
        // id and then the number of job 0, then those of job 1.
        if (decode && (!xdrReadyArrayOf_(xdrs, &entry->jobIds, entry->numJobs, 12) ||
                       !xdrReadyArrayOf_(xdrs, &entry->jobInts, entry->numJobs, 12))) {
            entry->numJobs = 0;
            return false;
        }
        for (int i = 0; i < entry->numJobs; ++i) {
            if (!xdr_jobIdHalves_(xdrs, &entry->jobIds[i]) || !xdr_int(xdrs, &entry->jobInts[i])) {
                return false;
            }
        }
    }
    if (version >= 20) {
        // An encode counts the names up to the null pointer, as the structure has no count of its
        // own. A decode starts from 0 and reads the count.
        int count = decode ? 0 : nameCount(entry->names);
        if (!xdr_int(xdrs, &count)) {
            return false;
        }
        if (decode) {
            // The count comes from the stream, so it is checked before it sets the size of an
            // allocation.
            if (count < 0 || !xdrCountFits_(xdrs, count, 4)) {
                return false;
            }
            // One more pointer than names makes the closing null: 3 names take 4 pointers.
            // calloc() also leaves the names not yet read null, which is where releaseNames()
            // stops after a failure.
            entry->names =
                static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
            if (entry->names == nullptr) {
                return false;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!xdr_var_string(xdrs, &entry->names[i])) {
                return false;
            }
        }
        if (!xdr_stringOrEmpty(xdrs, &entry->text4) || !xdr_int(xdrs, &entry->number) ||
            !xdr_stringOrEmpty(xdrs, &entry->text5) || !xdr_stringOrEmpty(xdrs, &entry->text6)) {
            return false;
        }
    }
    if (version >= 30) {
        if (!xdr_stringOrEmpty(xdrs, &entry->rsvUnit)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_rsvInfoEnt", "xdr_var_string2/rsvUnit");
            return false;
        }
    } else if (decode && (entry->rsvUnit = strdup("")) == nullptr) {
        return false;
    }
    // When the parameters do not travel, a decode still supplies an empty list and the entry
    // counts as complete.
    if (!rsvParamsTravel_(xdrs, hdr, version)) {
        if (decode && entry->PKVPs == nullptr && !newEmptyRsvParams_(&entry->PKVPs)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_rsvInfoEnt", "calloc/PKVPs");
            return false;
        }
        return true;
    }
    // xdr_paramList() fills a list that already exists, so a decode gives it a fresh zeroed one.
    // If it fails, the list is already attached to the entry and goes with it.
    if (decode) {
        releaseRsvParams_(&entry->PKVPs);
        entry->PKVPs = static_cast<paramList*>(calloc(1, sizeof(paramList)));
        if (entry->PKVPs == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_rsvInfoEnt", "calloc/PKVPs");
            return false;
        }
    } else if (entry->PKVPs == nullptr) {
        // An encode cannot leave the list out once the parameters are due, so a missing one is a
        // failure.
        return false;
    }
    return xdr_paramList(xdrs, entry->PKVPs, hdr) != 0;
}

// A counter on the wire is 32 bits: a value that does not fit fails the
// encode rather than being cut.
bool codeCounterValue(XDR* xdrs, long* value) {
    if (xdrs->x_op == XDR_ENCODE && (*value > INT_MAX || *value < INT_MIN)) {
        return false;
    }
    // The counter passes through an int in both directions; on decode the word is widened back to
    // long with its sign.
    int word = static_cast<int>(*value);
    if (!xdr_int(xdrs, &word)) {
        return false;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *value = word;
    }
    return true;
}

}  // namespace

// Codes one host of a reservation. If a field after the host name fails to decode, the name stays
// in the entry, and a call with XDR_FREE releases it.
int xdr_hostRsvInfoEnt(XDR* xdrs, struct hostRsvInfoEnt* entry, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeText(&entry->host);
        return 1;
    }
    if (!xdr_var_string(xdrs, &entry->host) || !xdr_int(xdrs, &entry->reserved) ||
        !xdr_int(xdrs, &entry->further) || !xdr_int(xdrs, &entry->hostNumber1) ||
        !xdr_int(xdrs, &entry->hostNumber2)) {
        return 0;
    }
    // used travels from version 20 on. An older sender does not supply it, so the reader sets 0
    // instead of keeping what was in memory.
    if (xdrVersionOf_(hdr) >= 20) {
        return xdr_int(xdrs, &entry->used);
    }
    if (xdrs->x_op == XDR_DECODE) {
        entry->used = 0;
    }
    return 1;
}

// Wraps codeRsvInfo() with the clearing and cleanup it needs. A decode overwrites the entry
// without freeing it, so it must not own anything at that point.
int xdr_rsvInfoEnt(XDR* xdrs, struct rsvInfoEnt* entry, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseRsvInfo(entry, hdr);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // A failure can come at the first field, and releaseRsvInfo() frees every pointer of the
        // entry, so all of them have to be null from the start.
        memset(entry, 0, sizeof *entry);
    }
    if (!codeRsvInfo(xdrs, entry, hdr)) {
        // A failed encode leaves the entry alone, because its contents still belong to the caller.
        if (xdrs->x_op == XDR_DECODE) {
            releaseRsvInfo(entry, hdr);
            // The arrays are gone, so the counts go to 0 to keep a later walk from indexing them.
            entry->numHosts = entry->numJobs = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_rsvInfoReply(XDR* xdrs, struct rsvInfoReply* reply, struct VYRHeader* hdr) {
    // A failed decode releases the failed entry too: its frame can fail
    // after the entry itself was read whole.
    return xdr_framedListOf_(xdrs, &reply->numRsvs, &reply->rsvs, 40, hdr, codeRsv, nullptr, 1);
}

// Codes one resource amount. After a failed decode resName is null again, so the caller has
// nothing to release.
int xdr_ResAlloc(XDR* xdrs, struct ResAlloc* alloc, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeText(&alloc->resName);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Makes the cleanup valid even when reading the name is what fails.
        alloc->resName = nullptr;
    }
    if (!xdr_var_string(xdrs, &alloc->resName) || !xdr_int(xdrs, &alloc->count) ||
        !xdr_int(xdrs, &alloc->usedAmt)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_ResAlloc", "resName/count/usedAmt");
        if (xdrs->x_op == XDR_DECODE) {
            freeText(&alloc->resName);
        }
        return 0;
    }
    // Before version 20 the record ends here, and a decode reports no suspended amount.
    if (xdrVersionOf_(hdr) < 20) {
        if (xdrs->x_op == XDR_DECODE) {
            alloc->suspAmt = 0;
        }
        return 1;
    }
    if (!xdr_int(xdrs, &alloc->suspAmt)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_ResAlloc", "suspAmt");
        // The name was read successfully by now, so it has to be released although just the last
        // number is missing.
        if (xdrs->x_op == XDR_DECODE) {
            freeText(&alloc->resName);
        }
        return 0;
    }
    return 1;
}

unsigned xdrsize_hostRsvInfoEnt(const struct hostRsvInfoEnt* entry) {
    return 28 + rounded(entry->host);
}

unsigned xdrsize_ResAlloc(const struct ResAlloc* alloc) {
    return 20 + rounded(alloc->resName);
}

// Adds up an entry in wire order, including the parts that an older version would not send. With
// no texts, hosts, jobs, names or parameters the sum is 84; two jobs raise it to 124.
unsigned xdrsize_rsvInfoEnt(const struct rsvInfoEnt* entry) {
    unsigned size = 12 + rounded(entry->text1) + 16 + rounded(entry->text2);
    for (int i = 0; entry->hosts != nullptr && i < entry->numHosts; ++i) {
        // The 4 bytes come on top of the element's own size, once per host. The reply functions
        // below count their elements the same way.
        size += xdrsize_hostRsvInfoEnt(&entry->hosts[i]) + 4;
    }
    // A negative job count is taken as 0 before the cast, which would otherwise turn it into a
    // huge unsigned number.
    size += 8 + rounded(entry->text3) +
            20 * static_cast<unsigned>(entry->numJobs > 0 ? entry->numJobs : 0);
    size += 4;
    for (int i = 0; entry->names != nullptr && entry->names[i] != nullptr; ++i) {
        size += 16 + rounded(entry->names[i]);
    }
    // A null text4 counts 12 and an empty one 8. text5 follows the same rule, while the other
    // texts do not tell null from empty.
    size += entry->text4 == nullptr ? 12 : 8 + rounded(entry->text4);
    size += 4;
    size += entry->text5 == nullptr ? 12 : 8 + rounded(entry->text5);
    size += 8 + rounded(entry->text6) + 8 + rounded(entry->rsvUnit);
    if (entry->PKVPs != nullptr) {
        size += static_cast<unsigned>(xdrsize_paramList(entry->PKVPs));
    }
    return size;
}

// An empty reply takes 4 bytes. One entry of the bare 84 bytes makes it 92.
unsigned xdrsize_rsvInfoReply(const struct rsvInfoReply* reply) {
    unsigned size = 4;
    for (int i = 0; reply->rsvs != nullptr && i < reply->numRsvs; ++i) {
        size += xdrsize_rsvInfoEnt(&reply->rsvs[i]) + 4;
    }
    return size;
}

// Sums a complete reservation entry: a fixed part, its texts, then each list. Null lists add
// nothing.
unsigned xdrsize_RsvEnt(const struct RsvEnt* entry) {
    unsigned size = 116;
    const char* texts[] = {entry->version,    entry->rsvId,       entry->name,
                           entry->timeWindow, entry->description, entry->nextInstance,
                           entry->rsvUnit,    entry->creator};
    for (const char* text : texts) {
        size += rounded(text);
    }
    for (int i = 0; entry->alloc != nullptr && i < entry->numReses; ++i) {
        size += 20 + rounded(entry->alloc[i].host) + 4;
    }
    // The job table by its count, the list of disabled durations by its
    // list object's.
    size += 12 * static_cast<unsigned>(entry->numJobs > 0 ? entry->numJobs : 0);
    size += 32 * static_cast<unsigned>(
                     entry->disabledDurations != nullptr ? entry->disabledDurations->numEnts : 0);
    for (int i = 0; entry->users != nullptr && i < entry->numUsers; ++i) {
        size += 12 + rounded(entry->users[i]);
    }
    size += xdrsize_rsvExecInfo(entry->execCmd);
    size += static_cast<unsigned>(xdrsize_paramList(&entry->params));
    return size;
}

// Returns 0 for a missing list or a negative count, and 4 for an empty list, so the two can be
// told apart. Null places in the array are skipped and do not count.
unsigned xdrsize_RsvEntList(const struct RsvEntList* list) {
    if (list == nullptr || list->numEnts < 0) {
        return 0;
    }
    unsigned size = 4;
    for (int i = 0; list->ents != nullptr && i < list->numEnts; ++i) {
        if (list->ents[i] != nullptr) {
            size += xdrsize_RsvEnt(list->ents[i]) + 4;
        }
    }
    return size;
}

// Codes the counters first and the two texts after them. The memory is cleared before a decode, so
// the texts are null until they are read and can be freed at any stage.
int xdr_counterEntry(XDR* xdrs, struct counterEntry* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeText(&entry->text1);
        freeText(&entry->text2);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        memset(entry, 0, sizeof *entry);
    }
    for (long& counter : entry->counters) {
        if (!codeCounterValue(xdrs, &counter)) {
            // No text has been read at this point, so there is nothing to release.
            return 0;
        }
    }
    if (!xdr_var_string(xdrs, &entry->text1) || !xdr_var_string(xdrs, &entry->text2)) {
        // The first text may have been read when the second fails, so both are released; on encode
        // they stay with the caller.
        if (xdrs->x_op == XDR_DECODE) {
            freeText(&entry->text1);
            freeText(&entry->text2);
        }
        return 0;
    }
    return 1;
}

// Codes a report with its array of counter entries. A failed decode ends with no array and a count
// of 0 once the array stage has been reached.
int xdr_counterReport(XDR* xdrs, struct counterReport* report, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; report->entries != nullptr && i < report->numEntries; ++i) {
            xdrFreeByFunc(codeCounter, &report->entries[i], hdr);
        }
        free(report->entries);
        report->entries = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &report->numEntries) || !xdr_int(xdrs, &report->number) ||
        !xdr_time_t(xdrs, &report->startTime) || !xdr_time_t(xdrs, &report->endTime)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE &&
        !xdrReadyArrayOf_(xdrs, &report->entries, report->numEntries, 28)) {
        // Tells two failures apart: a positive count that fits in the stream means the memory was
        // missing, which sets 55. A bad count leaves vyqerrno as it was.
        if (report->numEntries > 0 && xdrCountFits_(xdrs, report->numEntries, 28)) {
            vyqerrno = 55;
        }
        report->numEntries = 0;
        return 0;
    }
    for (int i = 0; i < report->numEntries; ++i) {
        if (!xdr_arrayElement(xdrs, &report->entries[i], hdr, codeCounter, nullptr)) {
            if (xdrs->x_op == XDR_DECODE) {
                // The range includes the entry that failed. xdr_counterEntry() clears the texts it
                // frees, so releasing that entry a second time does no harm.
                for (int j = 0; j <= i; ++j) {
                    xdrFreeByFunc(codeCounter, &report->entries[j], hdr);
                }
                free(report->entries);
                report->entries = nullptr;
                report->numEntries = 0;
            }
            return 0;
        }
    }
    return 1;
}

// Bit 0 of options says whether a text follows. Without it the text pointer is neither read,
// written nor freed, so after a decode it may hold anything and the bit has to be tested before
// use.
int xdr_flaggedText(XDR* xdrs, struct flaggedText* text, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        if ((text->options & 1) != 0) {
            freeText(&text->text);
        }
        return 1;
    }
    if (!xdr_int(xdrs, &text->options)) {
        return 0;
    }
    if ((text->options & 1) == 0) {
        return 1;
    }
    return xdr_var_string(xdrs, &text->text);
}

// Two numbers and no memory of its own, so XDR_FREE has nothing to do and the owner of an array of
// these can release it with one free().
int xdr_SRInfoEnt(XDR* xdrs, struct SRInfoEnt* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    return xdr_int(xdrs, &entry->number) && xdr_time_t(xdrs, &entry->time);
}

int xdr_hostSRInfoEnt(XDR* xdrs, struct hostSRInfoEnt* entry, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeText(&entry->host);
        free(entry->SRs);
        entry->SRs = nullptr;
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(entry, 0, sizeof *entry);
    }
    bool ok = xdr_var_string(xdrs, &entry->host);
    // ok carries the first failure through: once a step fails, the later ones are skipped and
    // control reaches the common cleanup.
    for (int i = 0; ok && i < 8; ++i) {
        ok = xdr_int(xdrs, &entry->numbers[i]);
    }
    ok = ok && xdr_framedListOf_(xdrs, &entry->numSRs, &entry->SRs, 12, hdr, codeSR, nullptr, 1);
    // Below version 24 finalNumber is not sent, and a decoded entry keeps the 0 from the memset.
    if (ok && xdrVersionOf_(hdr) >= 24) {
        ok = xdr_int(xdrs, &entry->finalNumber);
    }
    if (!ok && decode) {
        freeText(&entry->host);
        free(entry->SRs);
        entry->SRs = nullptr;
        entry->numSRs = 0;
    }
    return ok ? 1 : 0;
}

// Codes the hosts and then the reservations, each as a framed list. Freeing nulls the two arrays
// but not their counts, and the null pointers are what makes a second free do nothing.
int xdr_hostSRInfoReply(XDR* xdrs, struct hostSRInfoReply* reply, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; reply->hosts != nullptr && i < reply->numHosts; ++i) {
            xdrFreeByFunc(codeHostSR, &reply->hosts[i], hdr);
        }
        for (int i = 0; reply->rsvs != nullptr && i < reply->numRsvs; ++i) {
            xdrFreeByFunc(codeRsv, &reply->rsvs[i], hdr);
        }
        free(reply->hosts);
        free(reply->rsvs);
        reply->hosts = nullptr;
        reply->rsvs = nullptr;
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(reply, 0, sizeof *reply);
    }
    bool ok =
        xdr_time_t(xdrs, &reply->time) &&
        xdr_framedListOf_(xdrs, &reply->numHosts, &reply->hosts, 48, hdr, codeHostSR, nullptr, 1) &&
        xdr_framedListOf_(xdrs, &reply->numRsvs, &reply->rsvs, 40, hdr, codeRsv, nullptr, 1);
    if (!ok && decode) {
        // A failed list released itself; the hosts go here when the
        // reservations failed.
        freeFramedListOf_(&reply->numHosts, &reply->hosts, codeHostSR, nullptr);
        // Also clears the time, which may have been read already, so a failed reply looks empty in
        // every field.
        memset(reply, 0, sizeof *reply);
    }
    return ok ? 1 : 0;
}

unsigned xdrsize_counterEntry(const struct counterEntry* entry) {
    return 48 + rounded(entry->text1) + rounded(entry->text2);
}

// An empty report takes 24 bytes; an entry without texts adds 4 + 48 = 52.
unsigned xdrsize_counterReport(const struct counterReport* report) {
    unsigned size = 24;
    for (int i = 0; report->entries != nullptr && i < report->numEntries; ++i) {
        size += 4 + xdrsize_counterEntry(&report->entries[i]);
    }
    return size;
}

// Follows the same bit as xdr_flaggedText(): 4 bytes without a text, and 12 + 4 = 16 with one of 5
// letters. The pointer is not looked at when the bit is clear.
unsigned xdrsize_flaggedText(const struct flaggedText* text) {
    return (text->options & 1) != 0 ? 12 + rounded(text->text) : 4;
}

unsigned xdrsize_SRInfoEnt(const struct SRInfoEnt*) {
    return 12;
}

// The 16 per element are the 12 of xdrsize_SRInfoEnt() and 4 more, so the two have to change
// together. A negative count adds nothing.
unsigned xdrsize_hostSRInfoEnt(const struct hostSRInfoEnt* entry) {
    return 48 + rounded(entry->host) +
           16 * static_cast<unsigned>(entry->numSRs > 0 ? entry->numSRs : 0);
}

// Starts from 16 bytes for an empty reply and adds both lists; a null array is skipped whatever
// its count says.
unsigned xdrsize_hostSRInfoReply(const struct hostSRInfoReply* reply) {
    unsigned size = 16;
    for (int i = 0; reply->hosts != nullptr && i < reply->numHosts; ++i) {
        size += 4 + xdrsize_hostSRInfoEnt(&reply->hosts[i]);
    }
    for (int i = 0; reply->rsvs != nullptr && i < reply->numRsvs; ++i) {
        size += 4 + xdrsize_rsvInfoEnt(&reply->rsvs[i]);
    }
    return size;
}
