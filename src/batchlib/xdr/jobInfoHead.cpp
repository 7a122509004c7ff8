/*
 * Moves the head of a job information answer to and from the wire, with its pending-reason tables,
 * and computes buffer sizes for them. Encode goes from xdr_jobInfoHead straight to codeHead, while
 * decode and free first take the storage flag, because decoded job ids and host names live in one
 * process-wide store. codeHead follows the wire order: counts, job numbers, hosts, array indices,
 * then lists, tables and extension as the peer's version allows. Lists and tables are released
 * before they are decoded anew, so a head must be zeroed or validly filled before its first
 * decode. The two wrappers own their head and put further data behind it.
 */
#include "batchlib/xdr/jobInfoHead.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/xdrConventions.h"

// ---- the pending-reason tables' entries ----------------------------------

namespace {

// Decode: the zero-filled array of a count the bytes left can hold; memory
// running out sets vyqerrno 55; a refused count is left 0. Encode: a count
// that is not negative, with its array.
template <typename T>
int readyTable(XDR* xdrs, int* count, T** array) {
    if (xdrs->x_op != XDR_DECODE) {
        // A count of 0 passes with a null array; a positive count without an array is refused
        // here, before a caller's loop can index it.
        return *count >= 0 && (*count == 0 || *array != nullptr);
    }
    // Tells two null results apart: a count the stream cannot hold is refused without touching
    // vyqerrno, while a failed allocation sets it. At 8 bytes an entry, 40 bytes left admit a
    // count of 5 and refuse 6.
    int fits = 0;
    // An entry is a framing word and a word at the least.
    *array = static_cast<T*>(xdrCallocArray_(xdrs, *count, sizeof(T), 8, &fits));
    // A null array for a count of 0 is no failure. In the other cases the count is cleared so that
    // a later release does not walk a null array.
    if (*array == nullptr && *count != 0) {
        if (fits) {
            vyqerrno = 55;
        }
        *count = 0;
        return 0;
    }
    return 1;
}

// One step of a table's coder, logged under the table's tag when it fails.
int logged(int ok, const char* tag, const char* step) {
    // The result is handed back unchanged, so callers can chain logged steps with && and stop at
    // the first one that fails.
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", tag, step);
    }
    return ok;
}

int taggedInt(XDR* xdrs, const char* tag, int* value) {
    return logged(xdr_int(xdrs, value), tag, "xdr_INT32");
}

int taggedText(XDR* xdrs, const char* tag, char** text) {
    return logged(xdr_var_string(xdrs, text), tag, "xdr_var_string");
}

// A table's count, logged under the tag when it fails, and its array made
// ready as above.
template <typename T>
int countedTable(XDR* xdrs, const char* tag, int* count, T** array) {
    // After a failed read the count may not match the array, so decode clears it; on encode the
    // caller's count is left as it was.
    if (!taggedInt(xdrs, tag, count)) {
        if (xdrs->x_op == XDR_DECODE) {
            *count = 0;
        }
        return 0;
    }
    return readyTable(xdrs, count, array);
}

}  // namespace

int xdr_StrRefTable(XDR* xdrs, struct StrRefTable* table, struct VYRHeader*) {
    const char* tag = "xdr_StrRefTable";
    if (xdrs == nullptr || table == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeStrRefTable(table);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Decoding into a used entry drops its old pairs first, so the pairs pointer must be null
        // or valid on entry. Entries made by readyTable are zero-filled and pass through this
        // unharmed.
        freeStrRefTable(table);
    }
    if (!taggedInt(xdrs, tag, &table->number) ||
        !countedTable(xdrs, tag, &table->numPairs, &table->pairs)) {
        return 0;
    }
    // A failure midway leaves numPairs at the full count. The pairs not yet reached are still zero
    // from the allocation, so freeStrRefTable can walk the whole array afterwards; nothing is
    // released here.
    for (int i = 0; i < table->numPairs; ++i) {
        if (!taggedInt(xdrs, tag, &table->pairs[i].id) ||
            !taggedText(xdrs, tag, &table->pairs[i].text)) {
            return 0;
        }
    }
    return 1;
}

unsigned xdrsize_StrRefTable(const struct StrRefTable* table) {
    if (table == nullptr) {
        return 0;
    }
    // The 8 bytes are the table number and the pair count. Two pairs come to 8 + 2 * 12 = 32, plus
    // the part xdrTextPart_ gives for each text.
    unsigned size = 8;
    for (int i = 0; table->pairs != nullptr && i < table->numPairs; ++i) {
        size += 12 + xdrTextPart_(table->pairs[i].text);
    }
    return size;
}

// Pointer and count are cleared together, so a second call finds nothing to free. The table number
// is kept.
void freeStrRefTable(struct StrRefTable* table) {
    for (int i = 0; table->pairs != nullptr && i < table->numPairs; ++i) {
        free(table->pairs[i].text);
    }
    free(table->pairs);
    table->pairs = nullptr;
    table->numPairs = 0;
}

namespace {

// Gives xdr_int the signature xdr_arrayElement calls through, so that each reason id gets its own
// framing word.
int intElement(XDR* xdrs, void* value, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(value));
}

}  // namespace

int xdr_ReasonMsgConf(XDR* xdrs, struct ReasonMsgConf* conf, struct VYRHeader* hdr) {
    const char* tag = "xdr_ReasonMsgConf";
    if (xdrs == nullptr || conf == nullptr) {
        return 0;
    }
    // Decode and free both start by dropping the old ids and message. Encode must skip this, as it
    // still has to read them.
    if (xdrs->x_op != XDR_ENCODE) {
        releaseFields_(&conf->reasonIds, &conf->msg);
    }
    if (xdrs->x_op == XDR_FREE) {
        conf->reasonIdCnt = 0;
        return 1;
    }
    if (!countedTable(xdrs, tag, &conf->reasonIdCnt, &conf->reasonIds)) {
        return 0;
    }
    // The ids go one by one through the framing coder, not as a plain integer array; reading them
    // without the frames would put the message out of step.
    for (int i = 0; i < conf->reasonIdCnt; ++i) {
        if (!xdr_arrayElement(xdrs, &conf->reasonIds[i], hdr, intElement, nullptr)) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", tag, "xdr_CoreArrayElement", "reasonIdCnt");
            return 0;
        }
    }
    return taggedText(xdrs, tag, &conf->msg);
}

unsigned xdrsize_ReasonMsgConf(const struct ReasonMsgConf* conf) {
    if (conf == nullptr) {
        return 0;
    }
    // Three ids give 12 + 8 * 3 = 36, plus the message's part. A negative count is taken as 0,
    // which keeps the unsigned product from wrapping.
    return 12 + 8 * static_cast<unsigned>(conf->reasonIdCnt > 0 ? conf->reasonIdCnt : 0) +
           xdrTextPart_(conf->msg);
}

int xdr_ResourceMsgConf(XDR* xdrs, struct ResourceMsgConf* conf, struct VYRHeader*) {
    if (xdrs == nullptr || conf == nullptr) {
        return 0;
    }
    const char* tag = "xdr_ResourceMsgConf";
    // No branch on the operation: encode, decode and free run through the same two text steps, and
    // releaseTables relies on that to drop both texts of an entry.
    return taggedText(xdrs, tag, &conf->rsrc) && taggedText(xdrs, tag, &conf->msg);
}

unsigned xdrsize_ResourceMsgConf(const struct ResourceMsgConf* conf) {
    if (conf == nullptr) {
        return 0;
    }
    return 16 + xdrTextPart_(conf->rsrc) + xdrTextPart_(conf->msg);
}

// ---- the head ------------------------------------------------------------

namespace {

const char* kHeadTag = "xdr_jobInfoHead";

// The storage every decoded head points into.
struct HeadStore {
    // The capacities count what is allocated, not what the latest head uses. After a head of 10
    // jobs, one of 4 reuses the array and jobCapacity stays 10.
    int64_t* jobIds = nullptr;
    int jobCapacity = 0;
    char** hostNames = nullptr;
    int hostCapacity = 0;
};
HeadStore g_store;
XdrStoreFlag g_storeFlag;

using StoreUse = XdrStoreUse<jobInfoHeadStoreTake_, jobInfoHeadStoreGive_>;

void releaseHosts() {
    // Walks the capacity and not a head's numHosts, because slots past the last head's count are
    // allocated as well.
    for (int i = 0; g_store.hostNames != nullptr && i < g_store.hostCapacity; ++i) {
        free(g_store.hostNames[i]);
    }
    free(g_store.hostNames);
    g_store.hostNames = nullptr;
    g_store.hostCapacity = 0;
}

void releaseJobIds() {
    free(g_store.jobIds);
    g_store.jobIds = nullptr;
    g_store.jobCapacity = 0;
}

int outOfMemory() {
    vyqerrno = 55;
    return 0;
}

// Grows the shared storage for a decoded head; the counts were checked
// against the bytes left.
int growStore(int numJobs, int numHosts) {
    // The old array is dropped without copying, since every decode fills the ids afresh. Pointers
    // that an earlier head holds into it are dead from here on, which is why callers copy what
    // they keep.
    if (numJobs > g_store.jobCapacity) {
        releaseJobIds();
        g_store.jobIds = static_cast<int64_t*>(calloc(static_cast<size_t>(numJobs), 8));
        if (g_store.jobIds == nullptr) {
            return outOfMemory();
        }
        g_store.jobCapacity = numJobs;
    }
    if (numHosts > g_store.hostCapacity) {
        releaseHosts();
        g_store.hostNames =
            static_cast<char**>(calloc(static_cast<size_t>(numHosts), sizeof(char*)));
        if (g_store.hostNames == nullptr) {
            return outOfMemory();
        }
        // Each slot is 65 bytes, room for a name of 64 characters and its terminator, so a decode
        // can write any accepted name in place.
        for (int i = 0; i < numHosts; ++i) {
            g_store.hostNames[i] = static_cast<char*>(calloc(VY_JOB_HEAD_HOST + 1, 1));
            if (g_store.hostNames[i] == nullptr) {
                // Records how many slots exist so far. If the fourth allocation fails, i is 3 and
                // releaseHosts later frees exactly the three that were made.
                g_store.hostCapacity = i;
                return outOfMemory();
            }
        }
        g_store.hostCapacity = numHosts;
    }
    return 1;
}

void releaseLists(jobInfoHead* head) {
    // Copes with a head left half decoded: any of the three arrays may be missing, and lists that
    // were not reached have null members and length 0 from the zero-filled allocation.
    for (int i = 0; i < head->numLists; ++i) {
        if (head->listMembers != nullptr && head->listMembers[i] != nullptr) {
            int length = head->listLengths != nullptr ? head->listLengths[i] : 0;
            releaseTexts_(head->listMembers[i], length);
            free(head->listMembers[i]);
        }
        if (head->listNames != nullptr) {
            free(head->listNames[i]);
        }
    }
    releaseFields_(&head->listMembers, &head->listNames, &head->listLengths);
    head->numLists = 0;
}

void releaseTables(jobInfoHead* head) {
    for (int i = 0; head->strRefTable != nullptr && i < head->numStrRefs; ++i) {
        freeStrRefTable(&head->strRefTable[i]);
    }
    free(head->strRefTable);
    head->strRefTable = nullptr;
    head->numStrRefs = 0;
    // The entries are released through their own coders. This XDR carries nothing but the
    // operation, so the free mode of those coders must not touch a stream.
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    for (int i = 0; head->reasonMsgConf != nullptr && i < head->numReasonMsgConf; ++i) {
        (void)xdr_ReasonMsgConf(&freeing, &head->reasonMsgConf[i], nullptr);
    }
    free(head->reasonMsgConf);
    head->reasonMsgConf = nullptr;
    head->numReasonMsgConf = 0;
    // Both texts of an entry are decoded: both go, not the message alone.
    for (int i = 0; head->rsrcMsgConf != nullptr && i < head->numRsrcMsgConf; ++i) {
        (void)xdr_ResourceMsgConf(&freeing, &head->rsrcMsgConf[i], nullptr);
    }
    free(head->rsrcMsgConf);
    head->rsrcMsgConf = nullptr;
    head->numRsrcMsgConf = 0;
}

// The shared store goes even when there is no head. With a head, its pointers into the store are
// nulled too, so they cannot be used after the free.
int releaseHead(jobInfoHead* head) {
    releaseHosts();
    if (head != nullptr) {
        head->numJobs = 0;
        head->hostNames = nullptr;
        head->numHosts = 0;
    }
    releaseJobIds();
    if (head != nullptr) {
        head->jobIds = nullptr;
        releaseLists(head);
        releaseTables(head);
    }
    return 1;
}

int codeLists(XDR* xdrs, jobInfoHead* head) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        releaseLists(head);
    }
    if (!xdr_int(xdrs, &head->numLists)) {
        if (decode) {
            head->numLists = 0;
        }
        return 0;
    }
    if (decode) {
        // A list is a name and a length at the least.
        if (!xdrCountFits_(xdrs, head->numLists, 8)) {
            head->numLists = 0;
            return 0;
        }
        // At least one element is asked for, because calloc may return null for a size of 0 and an
        // empty set of lists would then look like memory running out.
        size_t n = static_cast<size_t>(head->numLists > 0 ? head->numLists : 1);
        head->listNames = static_cast<char**>(calloc(n, sizeof(char*)));
        head->listLengths = static_cast<int*>(calloc(n, sizeof(int)));
        head->listMembers = static_cast<char***>(calloc(n, sizeof(char**)));
        if (head->listNames == nullptr || head->listLengths == nullptr ||
            head->listMembers == nullptr) {
            releaseLists(head);
            return 0;
        }
    } else if (head->numLists < 0 ||
               (head->numLists > 0 && (head->listNames == nullptr || head->listLengths == nullptr ||
                                       head->listMembers == nullptr))) {
        return 0;
    }
    for (int i = 0; i < head->numLists; ++i) {
        if (!xdr_ownedText_(xdrs, &head->listNames[i]) || !xdr_int(xdrs, &head->listLengths[i])) {
            if (decode) {
                // The length may have been read without any members behind it. Zeroing it keeps
                // releaseLists from walking texts that were never decoded; the lists after this
                // one are still zero.
                head->listLengths[i] = 0;
            }
            return 0;
        }
        if (!decode && head->listLengths[i] > 0 && head->listMembers[i] == nullptr) {
            return 0;
        }
        if (!xdr_textArray_(xdrs, &head->listMembers[i], head->listLengths[i])) {
            if (decode) {
                head->listLengths[i] = 0;
            }
            return 0;
        }
    }
    return 1;
}

// These three adapters exist for the element signature alone; codeTables passes them on so that
// each entry is framed.
int strRefElement(XDR* xdrs, void* table, VYRHeader* hdr) {
    return xdr_StrRefTable(xdrs, static_cast<StrRefTable*>(table), hdr);
}
int reasonElement(XDR* xdrs, void* conf, VYRHeader* hdr) {
    return xdr_ReasonMsgConf(xdrs, static_cast<ReasonMsgConf*>(conf), hdr);
}
int rsrcElement(XDR* xdrs, void* conf, VYRHeader* hdr) {
    return xdr_ResourceMsgConf(xdrs, static_cast<ResourceMsgConf*>(conf), hdr);
}

// Both helpers log and return 0, so that a coder can return their result directly.
int tableCountFailed() {
    vy_syslog(LOG_ERR, "%s: %s() failed.", kHeadTag, "xdr_int");
    return 0;
}
int tableElementFailed(const char* table) {
    vy_syslog(LOG_ERR, "%s: %s() failed, %s.", kHeadTag, "xdr_CoreArrayElement", table);
    return 0;
}

// A table of the head that travels whole: its count, then its framed
// entries.
template <typename T>
int codeWholeTable(XDR* xdrs, int* count, T** table, VYRHeader* hdr, vyXdrFunc_ element,
                   const char* name) {
    if (!xdr_int(xdrs, count)) {
        return tableCountFailed();
    }
    // Decode overwrites the table pointer here, so the old table must be gone already; codeHead
    // calls releaseTables before it gets this far.
    if (!readyTable(xdrs, count, table)) {
        return 0;
    }
    for (int i = 0; i < *count; ++i) {
        if (!xdr_arrayElement(xdrs, &(*table)[i], hdr, element, nullptr)) {
            return tableElementFailed(name);
        }
    }
    return 1;
}

// The two halves of a job id, split unless the stream decodes.
void halvesToSend(bool decode, int64_t jobId, int* number, int* index) {
    if (!decode) {
        jobId64To32(jobId, number, index);
    }
}

int codeTables(XDR* xdrs, jobInfoHead* head, VYRHeader* hdr) {
    if (!codeWholeTable(xdrs, &head->numStrRefs, &head->strRefTable, hdr, strRefElement,
                        "strRefTable") ||
        !codeWholeTable(xdrs, &head->numReasonMsgConf, &head->reasonMsgConf, hdr, reasonElement,
                        "reasonMsgConf")) {
        return 0;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    // The count on the wire must match the entries the loop below sends. Of three entries where
    // the second has no message, sent becomes 2 and the loop skips the second. The head's own
    // count is left alone on encode.
    int sent = 0;
    for (int i = 0; !decode && head->rsrcMsgConf != nullptr && i < head->numRsrcMsgConf; ++i) {
        sent += head->rsrcMsgConf[i].msg != nullptr;
    }
    int* count = decode ? &head->numRsrcMsgConf : &sent;
    if (!xdr_int(xdrs, count)) {
        return tableCountFailed();
    }
    if (decode && !readyTable(xdrs, &head->numRsrcMsgConf, &head->rsrcMsgConf)) {
        return 0;
    }
    for (int i = 0; head->rsrcMsgConf != nullptr && i < head->numRsrcMsgConf; ++i) {
        if (!decode && head->rsrcMsgConf[i].msg == nullptr) {
            continue;
        }
        if (!xdr_arrayElement(xdrs, &head->rsrcMsgConf[i], hdr, rsrcElement, nullptr)) {
            return tableElementFailed("rsrcMsgConf");
        }
    }
    return 1;
}

int codeExtension(XDR* xdrs, jobInfoHead* head, VYRHeader* hdr, int version) {
    if (xdrs->x_op == XDR_ENCODE) {
        // A peer above 34 reads the extension whatever the flag says, so it
        // always gets one.
        if (version < 34 || (version == 34 && (head->ext.options & 1) == 0)) {
            // The bit says that this head's extension follows: a head
            // without one must not promise it.
            if (hdr != nullptr) {
                // The bit is changed while the body is encoded, so the header has to be encoded
                // after the head for the peer to see the right value.
                hdr->reserved0 &= static_cast<uint16_t>(~1u);
            }
            return 1;
        }
        if (!xdr_complex(xdrs, &head->ext, _structinfo_extJobInfoHead)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kHeadTag, "xdr_complex(XDR_ENCODE)");
            return 0;
        }
        if (hdr != nullptr) {
            hdr->reserved0 |= 1;
        }
        return 1;
    }
    memset(&head->ext, 0, sizeof head->ext);
    // The bit matters at version 34 alone: 33 and below never read an extension, and 35 and above
    // read one even if the bit is clear. In the cases without one, the zeroed extension stands.
    bool flagged = hdr != nullptr && (hdr->reserved0 & 1) != 0;
    if (version > 34 || (version == 34 && flagged)) {
        return xdr_complex(xdrs, &head->ext, _structinfo_extJobInfoHead);
    }
    return 1;
}

int codeHead(XDR* xdrs, jobInfoHead* head, VYRHeader* hdr) {
    const int version = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_int(xdrs, &head->numJobs) || !xdr_int(xdrs, &head->numHosts)) {
        return 0;
    }
    // The sum is tested as well, as both counts may fit singly but not together: with 40 bytes
    // left, 8 jobs and 8 hosts pass at 32 bytes each yet need 64. Testing each one first also
    // bounds the values before they are added.
    if (decode) {
        // A job is a number at the least and a host a length word: counts the
        // bytes left cannot hold are refused before anything grows.
        if (!xdrCountFits_(xdrs, head->numJobs, 4) || !xdrCountFits_(xdrs, head->numHosts, 4) ||
            !xdrCountFits_(xdrs, head->numJobs + head->numHosts, 4)) {
            head->numJobs = 0;
            head->numHosts = 0;
            head->jobIds = nullptr;
            head->hostNames = nullptr;
            return 0;
        }
        if (!growStore(head->numJobs, head->numHosts)) {
            head->numJobs = 0;
            head->numHosts = 0;
            return 0;
        }
        head->jobIds = g_store.jobIds;
        head->hostNames = g_store.hostNames;
    } else if (head->numJobs < 0 || head->numHosts < 0 ||
               (head->numJobs > 0 && head->jobIds == nullptr) ||
               (head->numHosts > 0 && head->hostNames == nullptr)) {
        return 0;
    }
    // The halves wait in the ids themselves: the job number in the low half
    // until the array index arrives.
    for (int i = 0; i < head->numJobs; ++i) {
        int number = 0;
        int index = 0;
        halvesToSend(decode, head->jobIds[i], &number, &index);
        if (!xdr_int(xdrs, &number)) {
            return 0;
        }
        if (decode) {
            // Going through uint32_t keeps the upper half zero even for a number with its top bit
            // set; a plain widening would fill it with ones.
            head->jobIds[i] = static_cast<int64_t>(static_cast<uint32_t>(number));
        }
    }
    for (int i = 0; i < head->numHosts; ++i) {
        if (decode) {
            if (!xdr_textSlot_(xdrs, head->hostNames[i], VY_JOB_HEAD_HOST + 1, VY_JOB_HEAD_HOST)) {
                return 0;
            }
        } else {
            // xdr_string needs a text to measure, so a null host name travels as an empty one. A
            // name longer than 64 characters makes the encode fail.
            char empty[1] = {'\0'};
            char* name = head->hostNames[i] != nullptr ? head->hostNames[i] : empty;
            if (!xdr_string(xdrs, &name, VY_JOB_HEAD_HOST)) {
                return 0;
            }
        }
    }
    // The indices come in a loop of their own, as on the wire all numbers and all hosts stand
    // before them.
    for (int i = 0; i < head->numJobs; ++i) {
        int number = 0;
        int index = 0;
        halvesToSend(decode, head->jobIds[i], &number, &index);
        // A peer before 8 reads no indices: none are sent to it either.
        if (version >= 8 && !xdr_int(xdrs, &index)) {
            return 0;
        }
        if (decode) {
            // Takes back the number stored by the first loop and joins it with the index. From a
            // peer before 8 no index is read and it stays 0, so number 1234 becomes
            // jobId32To64(1234, 0).
            number = static_cast<int>(static_cast<uint32_t>(head->jobIds[i]));
            head->jobIds[i] = jobId32To64(number, index);
        }
    }
    if (version >= 11 && !codeLists(xdrs, head)) {
        return 0;
    }
    if (decode) {
        // Runs for every version, so that a head reused for an answer from a peer before 34 does
        // not keep the tables of the previous one.
        releaseTables(head);
        if (version >= 34 && !codeTables(xdrs, head, hdr)) {
            return 0;
        }
    } else if (version >= 34 && head->numReasonMsgConf >= 0 && !codeTables(xdrs, head, hdr)) {
        // A peer before 34 does not read the tables: sent to it they would be
        // taken for whatever follows the head.
        return 0;
    }
    return codeExtension(xdrs, head, hdr, version);
}

}  // namespace

int jobInfoHeadStoreTake_(void) {
    return g_storeFlag.take();
}

void jobInfoHeadStoreGive_(void) {
    g_storeFlag.give();
}

int xdr_jobInfoHead(XDR* xdrs, struct jobInfoHead* head, struct VYRHeader* hdr) {
    if (xdrs == nullptr || (head == nullptr && xdrs->x_op != XDR_FREE)) {
        return 0;
    }
    // Encode puts nothing into the shared store and so does not take the flag.
    if (xdrs->x_op == XDR_ENCODE) {
        return codeHead(xdrs, head, hdr);
    }
    // Has to stay in scope until the decode or release below has returned, as both change the
    // shared store.
    StoreUse use;
    if (!use.held()) {
        vy_syslog(LOG_ERR, "%s: the decode storage is in use by another thread.", kHeadTag);
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return releaseHead(head);
    }
    return codeHead(xdrs, head, hdr);
}

unsigned xdrsize_jobInfoHead(const struct jobInfoHead* head) {
    if (head == nullptr) {
        return 4294967295u;
    }
    // Each job counts 8 bytes for its number and index, so two jobs start at 128 + 16 = 144. No
    // header is passed in, so lists and tables are counted whatever the peer's version.
    unsigned size = 128 + 8 * static_cast<unsigned>(head->numJobs > 0 ? head->numJobs : 0);
    for (int i = 0; head->hostNames != nullptr && i < head->numHosts; ++i) {
        size += static_cast<unsigned>(xdrsize_string(head->hostNames[i]));
    }
    for (int i = 0; head->listNames != nullptr && i < head->numLists; ++i) {
        size += static_cast<unsigned>(xdrsize_string(head->listNames[i])) + 12;
        // A list of three members adds 12 + 3 * 8 = 36 beside what xdrsize_string gives for its
        // name and members.
        int length = head->listLengths != nullptr ? head->listLengths[i] : 0;
        if (length > 0 && head->listMembers != nullptr && head->listMembers[i] != nullptr) {
            size += 8 * static_cast<unsigned>(length);
            for (int m = 0; m < length; ++m) {
                size += static_cast<unsigned>(xdrsize_string(head->listMembers[i][m]));
            }
        }
    }
    size += 4;
    for (int i = 0; head->strRefTable != nullptr && i < head->numStrRefs; ++i) {
        size += 4 + xdrsize_StrRefTable(&head->strRefTable[i]);
    }
    size += 4;
    for (int i = 0; head->reasonMsgConf != nullptr && i < head->numReasonMsgConf; ++i) {
        size += 4 + xdrsize_ReasonMsgConf(&head->reasonMsgConf[i]);
    }
    size += 4;
    for (int i = 0; head->rsrcMsgConf != nullptr && i < head->numRsrcMsgConf; ++i) {
        // Uses the same test as codeTables, so entries that do not travel take no room.
        if (head->rsrcMsgConf[i].msg != nullptr) {
            size += 4 + xdrsize_ResourceMsgConf(&head->rsrcMsgConf[i]);
        }
    }
    return size;
}

// ---- the wrappers --------------------------------------------------------

namespace {

// The trailing number: an answer that ends after the head reads 0.
int codeTrailing(XDR* xdrs, int* number) {
    if (xdrs->x_op != XDR_DECODE) {
        return xdr_int(xdrs, number);
    }
    // A failed read counts as a missing number, so decode succeeds either way; this must stay the
    // last step of a record, since nothing could follow a number that is absent.
    if (!xdr_int(xdrs, number)) {
        *number = 0;
    }
    return 1;
}

template <typename T>
int readyOwned(XDR* xdrs, T** record) {
    // Allocates for decode alone: an encode without a record fails here before anything is
    // written. The zero fill gives xdr_jobInfoHead the clean head it expects.
    if (xdrs->x_op == XDR_DECODE && *record == nullptr) {
        *record = static_cast<T*>(calloc(1, sizeof(T)));
    }
    return *record != nullptr;
}

}  // namespace

int xdr_jobInfoHeadExt(XDR* xdrs, struct jobInfoHeadExt* rec, struct VYRHeader* hdr) {
    // Freeing a record without a head still releases the shared store, which also ends the use of
    // ids and host names held by other decoded heads.
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_jobInfoHead(xdrs, rec->head, hdr);
        free(rec->head);
        rec->head = nullptr;
        return 1;
    }
    return readyOwned(xdrs, &rec->head) && xdr_jobInfoHead(xdrs, rec->head, hdr) &&
           codeTrailing(xdrs, &rec->number);
}

int xdr_jobInfoHeadGroups(XDR* xdrs, struct jobInfoHeadGroups* rec, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_jobInfoHead(xdrs, rec->head, hdr);
        free(rec->head);
        rec->head = nullptr;
        if (rec->groups != nullptr) {
            freeGroupInfoReply_(rec->groups);
            free(rec->groups);
            rec->groups = nullptr;
        }
        return 1;
    }
    // Both records are made ready before the first byte moves. When a later step fails they stay
    // attached to rec, and the free mode above releases them.
    return readyOwned(xdrs, &rec->head) && readyOwned(xdrs, &rec->groups) &&
           xdr_jobInfoHead(xdrs, rec->head, hdr) && xdr_groupInfoReply(xdrs, rec->groups, hdr) &&
           codeTrailing(xdrs, &rec->number);
}
