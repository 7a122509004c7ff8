/*
 * Carries one job record to or from an XDR stream, in a layout chosen by the peer's version in the
 * message header, and releases what a decode allocated. xdr_jobInfoReply is the entry: encoding
 * goes straight to codeFull, while decoding and freeing first take the flag that guards the shared
 * store. codeFull codes the kind first and hands kind 2 to xdr_jobInfoReply_short. Otherwise it
 * codes the fields in one fixed order, which is the wire format itself, so no step may move.
 * Decode frees lists the record already holds, so a record must start zeroed or come from an
 * earlier decode.
 */
#include "batchlib/xdr/jobInfoReply.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/jobUsage.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

const char* kTag = "xdr_jobInfoReply";

// Returns 0 so that a caller can log and fail in one statement. The step text may list several
// calls joined by a bar when one condition covers them all; the log then does not tell which of
// them failed.
int failed(const char* step) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", kTag, step);
    return 0;
}

// The arrays every decoded record points into.
struct ReplyStore {
    // loadSched and loadStop grow together and share loadCapacity; intList has its own. Capacities
    // count elements, not bytes.
    float* loadSched = nullptr;
    float* loadStop = nullptr;
    int loadCapacity = 0;
    int* intList = nullptr;
    int intCapacity = 0;
};
// One store serves the whole process. The next decode overwrites these arrays, and frees them when
// it needs more room, so a caller must use or copy a record's load values and integer list before
// decoding another record.
ReplyStore g_store;
XdrStoreFlag g_storeFlag;

using StoreUse = XdrStoreUse<jobInfoReplyStoreTake_, jobInfoReplyStoreGive_>;

// Resetting the whole struct also zeroes the capacities, so the next decode allocates afresh. Only
// the given record has its pointers cleared; other records decoded earlier still hold the old
// addresses and must not be read through them.
void releaseStore(jobInfoReply* job) {
    free(g_store.loadSched);
    free(g_store.loadStop);
    free(g_store.intList);
    g_store = ReplyStore{};
    if (job != nullptr) {
        job->loadSched = nullptr;
        job->loadStop = nullptr;
        job->intList = nullptr;
    }
}

int codeTime(XDR* xdrs, time_t* value) {
    return xdr_time_t(xdrs, value);
}

// An owned text; decode from a sender that lacks it stores an owned empty
// text.
int codeTextFrom(XDR* xdrs, char** text, int version, int from) {
    // For example, text10 is coded with from 22: version 22 reads it from the stream, while
    // version 21 consumes no bytes and gets an empty text.
    if (version >= from) {
        return xdr_ownedText_(xdrs, text);
    }
    // Encoding for an older peer writes nothing and counts as success. Only decode has a field to
    // fill, and it fails if the empty text cannot be made.
    return xdrs->x_op != XDR_DECODE || xdrEmptyText_(text);
}

// A number the sender of an older version does not send; decode stores the
// default.
int codeIntFrom(XDR* xdrs, int* value, int version, int from, int fallback) {
    // With from 8 and fallback -1, as for i10, a version 7 sender leaves the stream position
    // untouched and the field becomes -1. Encode never changes the field.
    if (version >= from) {
        return xdr_int(xdrs, value);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *value = fallback;
    }
    return 1;
}

// The time counterpart of codeIntFrom; its default is fixed at 0.
int codeTimeFrom(XDR* xdrs, time_t* value, int version, int from) {
    if (version >= from) {
        return codeTime(xdrs, value);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *value = 0;
    }
    return 1;
}

// The float counterpart of codeIntFrom. The fallback is given by the caller because 0 can be a
// real value: f2 uses -1.0.
int codeFloatFrom(XDR* xdrs, float* value, int version, int from, float fallback) {
    if (version >= from) {
        return xdr_float(xdrs, value);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *value = fallback;
    }
    return 1;
}

// This and the next three adapters give the typed coders the void pointer signature that the
// generic list and element routines call. The same adapter must be passed when a list is coded and
// when it is freed.
int submitElement(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(req), hdr);
}
int rsrcElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_jobRsrcEntry(xdrs, static_cast<jobRsrcEntry*>(entry), hdr);
}
int textNumberElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_jobTextNumber(xdrs, static_cast<jobTextNumber*>(entry), hdr);
}
int namedSetElement(XDR* xdrs, void* set, VYRHeader* hdr) {
    return xdr_jobNamedSet(xdrs, static_cast<jobNamedSet*>(set), hdr);
}

// The text 1 buffer of the caller: at most 40 characters.
int codeText1(XDR* xdrs, jobInfoReply* job) {
    // The buffer is never allocated here, so a record without one fails in both directions.
    // Whoever decodes must supply VY_JOB_TEXT1 + 1 bytes beforehand.
    if (job->text1 == nullptr) {
        return 0;
    }
    return xdr_textSlot_(xdrs, job->text1, VY_JOB_TEXT1 + 1, VY_JOB_TEXT1);
}

// Codes the attached records without their user names, which travel later and are handled by
// codeAttachedUsers. The old list is dropped before the version test, so a decode from a sender
// below 8 ends with no records and not with those of the previous job.
int codeAttached(XDR* xdrs, jobInfoReply* job, int version) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        releaseJobAttached_(job);
    }
    if (version < 8) {
        return 1;
    }
    // The count is read into a local, so the record never shows a count that has no array behind
    // it.
    int count = job->numAttached;
    if (!xdr_int(xdrs, &count)) {
        return failed("xdr_int");
    }
    if (decode) {
        // A record is a text and five words at the least.
        if (!xdrCountFits_(xdrs, count, 24)) {
            return failed("calloc");
        }
        if (count > 0) {
            job->attached =
                static_cast<jobAttachedRec**>(calloc(static_cast<size_t>(count), sizeof(void*)));
            if (job->attached == nullptr) {
                return failed("calloc");
            }
        }
        // Stored before the elements exist. The array came from calloc, so if a later element
        // fails, the remaining slots are null and releaseJobAttached_ can still free the partial
        // list.
        job->numAttached = count;
    } else if (count < 0 || (count > 0 && job->attached == nullptr)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (decode) {
            job->attached[i] = static_cast<jobAttachedRec*>(calloc(1, sizeof(jobAttachedRec)));
            if (job->attached[i] == nullptr) {
                return failed("calloc");
            }
        }
        jobAttachedRec* rec = job->attached[i];
        if (rec == nullptr) {
            return 0;
        }
        // The value travels as a plain int whatever the type of the field, so it goes through a
        // local and is widened back only on decode.
        int value = static_cast<int>(rec->value);
        if (!xdr_ownedText_(xdrs, &rec->text) || !xdr_int(xdrs, &rec->index) ||
            !xdr_int(xdrs, &rec->userId) || !xdr_int(xdrs, &value) || !codeTime(xdrs, &rec->time) ||
            !xdr_int(xdrs, &rec->integer)) {
            return failed("xdr_int | xdr_var_string | xdr_long | xdr_time_t");
        }
        if (decode) {
            rec->value = value;
        }
    }
    return 1;
}

// Second pass over the records built by codeAttached. It is separate because the array index of
// the job id lies between the records and their names on the wire. Below version 8 the list is
// empty and the loops do nothing, so the lookup by user id matters for version 8 alone.
int codeAttachedUsers(XDR* xdrs, jobInfoReply* job, int version) {
    if (version >= 9) {
        for (int i = 0; job->attached != nullptr && i < job->numAttached; ++i) {
            if (!xdr_ownedText_(xdrs, &job->attached[i]->userName)) {
                return 0;
            }
        }
        return 1;
    }
    if (xdrs->x_op != XDR_DECODE) {
        return 1;
    }
    // An older sender names no users: each is the batch user of its id.
    for (int i = 0; job->attached != nullptr && i < job->numAttached; ++i) {
        char buffer[60];
        jobAttachedRec* rec = job->attached[i];
        // One id that cannot be resolved drops the whole list and fails the decode, so no record
        // is left with a missing name.
        if (getVYRUserByUid_(static_cast<uid_t>(rec->userId), buffer, sizeof buffer) != 0) {
            releaseJobAttached_(job);
            return 0;
        }
        free(rec->userName);
        rec->userName = strdup(buffer);
        if (rec->userName == nullptr) {
            releaseJobAttached_(job);
            return 0;
        }
    }
    return 1;
}

// Two job ids, each split into number and index. The wire holds both numbers first and then both
// indexes: n1, n2, i1, i2. Coding one id completely before the other would mix them up.
int codeRelated(XDR* xdrs, jobInfoReply* job) {
    int n1 = 0;
    int i1 = 0;
    int n2 = 0;
    int i2 = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(job->related1, &n1, &i1);
        jobId64To32(job->related2, &n2, &i2);
    }
    if (!xdr_int(xdrs, &n1) || !xdr_int(xdrs, &n2) || !xdr_int(xdrs, &i1) || !xdr_int(xdrs, &i2)) {
        return failed("xdr_int");
    }
    if (xdrs->x_op == XDR_DECODE) {
        job->related1 = jobId32To64(n1, i1);
        job->related2 = jobId32To64(n2, i2);
    }
    return 1;
}

// Optional block announced by a presence word. Decode frees the old block whatever the version, so
// a sender below 25 leaves timed null.
int codeTimed(XDR* xdrs, jobInfoReply* job, VYRHeader* hdr, int version) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        freeJobTimedLists(job->timed);
        job->timed = nullptr;
    }
    if (version < 25) {
        return 1;
    }
    int present = job->timed != nullptr ? 1 : 0;
    if (!xdr_int(xdrs, &present)) {
        return failed("xdr_int");
    }
    if (!decode) {
        return present == 0 || xdr_jobTimedLists(xdrs, job->timed, hdr);
    }
    // Only 1 announces a block; another value is taken as absent and nothing more is read for it.
    if (present != 1) {
        return 1;
    }
    auto* timed = static_cast<jobTimedLists*>(calloc(1, sizeof(jobTimedLists)));
    if (timed == nullptr) {
        return failed("calloc");
    }
    // The block is attached to the record only after it decoded completely. On failure it is freed
    // here and job->timed stays null.
    if (!xdr_jobTimedLists(xdrs, timed, hdr)) {
        freeJobTimedLists(timed);
        return 0;
    }
    job->timed = timed;
    return 1;
}

// The record kind, texts 5 and 6 and group values 1 to 8.
int codeKindAndGroup(XDR* xdrs, jobInfoReply* job, int version) {
    // Kind 1 makes codeFull go on with the full form. Texts 5 and 6 become null here and not
    // empty, unlike the fields filled by codeTextFrom, so readers must allow for null. The memset
    // clears the whole group array, beyond the eight values this method codes.
    if (version <= 4) {
        if (xdrs->x_op == XDR_DECODE) {
            job->kind = 1;
            free(job->text5);
            free(job->text6);
            job->text5 = nullptr;
            job->text6 = nullptr;
            memset(job->group, 0, sizeof job->group);
        }
        return 1;
    }
    if (!xdr_int(xdrs, &job->kind) || !xdr_ownedText_(xdrs, &job->text5) ||
        !xdr_ownedText_(xdrs, &job->text6)) {
        return failed("xdr_int | xdr_var_string");
    }
    for (int i = 0; i < 8; ++i) {
        if (!xdr_int(xdrs, &job->group[i])) {
            return failed("xdr_int");
        }
    }
    return 1;
}

// Codes the load pairs and the integer list. It relies on firstJobId, so codeFirstJobId must have
// run before, and in decode the counts must already have passed the check in codeFull.
int codeLoadAndInts(XDR* xdrs, jobInfoReply* job, int numLoad, int numInts) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // The counts were checked against the bytes left.
        if (numLoad > g_store.loadCapacity) {
            free(g_store.loadSched);
            free(g_store.loadStop);
            // The capacity drops to 0 before the allocation, so a failure leaves a store that
            // claims no room. With a capacity of 11, a record of 8 reuses the arrays and one of 20
            // replaces both.
            g_store.loadCapacity = 0;
            g_store.loadSched = static_cast<float*>(calloc(static_cast<size_t>(numLoad), 4));
            g_store.loadStop = static_cast<float*>(calloc(static_cast<size_t>(numLoad), 4));
            if (g_store.loadSched == nullptr || g_store.loadStop == nullptr) {
                free(g_store.loadSched);
                free(g_store.loadStop);
                g_store.loadSched = nullptr;
                g_store.loadStop = nullptr;
                return failed("allocLoadIdx");
            }
            g_store.loadCapacity = numLoad;
        }
        job->loadSched = g_store.loadSched;
        job->loadStop = g_store.loadStop;
        job->numLoadIdx = numLoad;
        // For a later job of a group the list stays null while numIntList keeps the count that was
        // sent, so a reader must test the pointer and not only the count.
        job->intList = nullptr;
        job->numIntList = numInts;
        if (job->firstJobId <= 0) {
            if (numInts > g_store.intCapacity) {
                free(g_store.intList);
                g_store.intCapacity = 0;
                g_store.intList = static_cast<int*>(calloc(static_cast<size_t>(numInts), 4));
                if (g_store.intList == nullptr) {
                    return failed("calloc");
                }
                g_store.intCapacity = numInts;
            }
            job->intList = g_store.intList;
        }
    } else if ((numLoad > 0 && (job->loadSched == nullptr || job->loadStop == nullptr)) ||
               (numInts > 0 && job->intList != nullptr && numInts < 0)) {
        return 0;
    }
    // The two arrays are interleaved on the wire: loadSched[0], loadStop[0], loadSched[1],
    // loadStop[1] and so on, which makes 8 bytes for each index.
    for (int i = 0; i < numLoad; ++i) {
        if (!xdr_float(xdrs, &job->loadSched[i]) || !xdr_float(xdrs, &job->loadStop[i])) {
            return failed("xdr_float");
        }
    }
    // A later job of a group shares the first one's list: it travels with
    // the first alone.
    if (job->intList != nullptr && job->firstJobId <= 0) {
        for (int i = 0; i < numInts; ++i) {
            if (!xdr_int(xdrs, &job->intList[i])) {
                return failed("xdr_int");
            }
        }
    }
    return 1;
}

// Must run before codeLoadAndInts and the pending reasons, which both choose by firstJobId. Below
// version 34 the field is set to 0 in encode as well, so the record counts as a first job and its
// integer list is sent in full.
int codeFirstJobId(XDR* xdrs, jobInfoReply* job, int version) {
    if (version < 34) {
        job->firstJobId = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE && job->firstJobId == NOT_ENCODE_FIRST_JOB_ID) {
        vy_syslog(LOG_ERR,
                  "%s: internal error, the firstJobId of jobInfoReply should not be "
                  "NOT_ENCODE_FIRST_JOB_ID",
                  kTag);
        return 0;
    }
    if (!xdr_jobIdHalves_(xdrs, &job->firstJobId)) {
        return failed("xdr_int");
    }
    if (xdrs->x_op == XDR_DECODE) {
        // The unset mark is never sent: a record that carries it could not
        // be sent on.
        if (job->firstJobId == NOT_ENCODE_FIRST_JOB_ID) {
            job->firstJobId = 0;
            return failed("xdr_int");
        }
    }
    return 1;
}

template <typename T>
int codeFramedList(XDR* xdrs, int* count, T** array, size_t minBytes, VYRHeader* hdr,
                   vyXdrFunc_ coder) {
    // Decode frees the list held so far, with the count that belongs to it, before the new count
    // is read. minBytes is the smallest size one element can have on the wire.
    if (xdrs->x_op == XDR_DECODE) {
        freeFramedListOf_(count, array, coder, nullptr);
    }
    if (!xdr_framedListOf_(xdrs, count, array, minBytes, hdr, coder, nullptr, 1)) {
        return failed("xdr_arrayElement");
    }
    return 1;
}

// Codes the two last parts, text 19 and the extension. Above version 34 they are always present;
// at exactly 34 the header's reserved0 tells which of them were sent.
int codeExtension(XDR* xdrs, jobInfoReply* job, VYRHeader* hdr, int version) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    const uint16_t flags = hdr != nullptr ? hdr->reserved0 : 0;
    if (!decode) {
        // A peer before 34 reads neither.
        if (version < 34) {
            return 1;
        }
        if (!xdr_ownedText_(xdrs, &job->text19)) {
            return 0;
        }
        if (!xdr_complex(xdrs, &job->ext, _structinfo_extJobInfoReply)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kTag, "xdr_complex(XDR_ENCODE)");
            return 0;
        }
        // The marks are set only after both parts were written, so at version 34 the header has to
        // be encoded after the body for them to travel. Of the three bits, the decode below tests
        // 1 and 2.
        if (version == 34 && hdr != nullptr) {
            hdr->reserved0 |= 7;
        }
        return 1;
    }
    // At version 34 a flags value of 1 means that text 19 is read and the extension is not; with 0
    // neither is read, and the text becomes empty and the extension zeroed.
    if (version > 34 || (version == 34 && (flags & 1) != 0)) {
        if (!xdr_ownedText_(xdrs, &job->text19)) {
            return 0;
        }
    } else if (!xdrEmptyText_(&job->text19)) {
        return 0;
    }
    // Freed and zeroed before the test, so a sender without an extension cannot leave the previous
    // job's one, and a decode that stops halfway can be freed.
    freeExtJobInfoReply(&job->ext);
    memset(&job->ext, 0, sizeof job->ext);
    if (version > 34 || (version == 34 && (flags & 2) != 0)) {
        if (!xdr_complex(xdrs, &job->ext, _structinfo_extJobInfoReply)) {
            freeExtJobInfoReply(&job->ext);
            return 0;
        }
    }
    return 1;
}

int codeFull(XDR* xdrs, jobInfoReply* job, VYRHeader* hdr) {
    const int v = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (!codeKindAndGroup(xdrs, job, v)) {
        return 0;
    }
    // From version 5 the kind just coded selects the form. The short form ends the record, so
    // nothing below runs for it, not even the extension.
    if (v > 4 && job->kind == 2) {
        return xdr_jobInfoReply_short(xdrs, job, hdr);
    }
    if (decode && v < 19) {
        // Group values 9 to 14 travel from 19: an older sender's are 0.
        memset(job->group + 8, 0, sizeof(int) * 6);
    }
    // The id is split because its number opens the record while its array index comes much later,
    // after the attached records.
    XdrJobIdParts id(xdrs, job->jobId);
    if (decode && job->text1 != nullptr) {
        job->text1[0] = '\0';
    }
    // Counts are coded through locals. In decode job->numNames1 still describes the old array, and
    // that count is needed to free it further down.
    int numNames1 = job->numNames1;
    int numLoad = job->numLoadIdx;
    // Without a list the count is sent as 0, so the receiver does not expect integers that will
    // not follow.
    int numInts = job->intList != nullptr ? job->numIntList : 0;
    if (!decode && (numLoad < 0 || numInts < 0)) {
        return 0;
    }
    // The conditions run from left to right and stop at the first failure, so their order here is
    // the order on the wire.
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &job->i1) || !xdr_int(xdrs, &job->i2) ||
        !xdr_int(xdrs, &job->i3) || !codeTime(xdrs, &job->t1) || !codeTime(xdrs, &job->t3) ||
        !xdr_float(xdrs, &job->f1) || !xdr_int(xdrs, &numNames1) || !xdr_int(xdrs, &numLoad) ||
        !xdr_int(xdrs, &numInts) || !xdr_int(xdrs, &job->i5) || !codeText1(xdrs, job)) {
        return failed("xdr_int | xdr_time_t | xdr_float | xdr_string");
    }
    // The number alone stands as the id until joinInto runs, once the index has been coded.
    if (decode) {
        job->jobId = id.number;
    }
    if (!codeFirstJobId(xdrs, job, v)) {
        return 0;
    }
    if (decode) {
        // Each pair is two words, each integer one, each name one: counts
        // the bytes left cannot hold are refused before anything grows.
        if (!xdrCountFits_(xdrs, numLoad, 8) || !xdrCountFits_(xdrs, numInts, 4) ||
            !xdrCountFits_(xdrs, numNames1, 4)) {
            job->numLoadIdx = 0;
            job->numIntList = 0;
            return failed("calloc");
        }
    }
    if (!codeLoadAndInts(xdrs, job, numLoad, numInts)) {
        return 0;
    }
    // The old array is freed with its old count, and only then does the new count take its place;
    // swapped, the free would walk the wrong number of names.
    if (decode) {
        freeTextArray_(&job->names1, job->numNames1);
        job->numNames1 = numNames1;
    }
    // On a failed decode xdr_names64_ has already freed its partial array, so the count must go
    // back to 0 as well, or a later release would trust names that are gone.
    if (!xdr_names64_(xdrs, &job->names1, job->numNames1)) {
        if (decode) {
            job->numNames1 = 0;
            job->names1 = nullptr;
        }
        return failed("calloc");
    }
    // The request structure is not allocated here: the caller must set job->req before a decode,
    // or the record fails.
    if (job->req == nullptr || !xdr_arrayElement(xdrs, job->req, hdr, submitElement, nullptr)) {
        if (decode) {
            freeTextArray_(&job->names1, job->numNames1);
            job->numNames1 = 0;
        }
        return failed("xdr_arrayElement");
    }
    // [18]
    if (v >= 3) {
        if (!xdr_int(xdrs, &job->i7) || !xdr_int(xdrs, &job->i6) ||
            !xdr_ownedText_(xdrs, &job->text2) || !xdr_ownedText_(xdrs, &job->text3) ||
            !xdr_ownedText_(xdrs, &job->text4)) {
            return failed("xdr_int | xdr_var_string");
        }
    } else if (decode) {
        // An older sender has no i6, so it takes the value of i5: with i5 equal to 7, i6 becomes 7
        // and i7 becomes 0.
        job->i7 = 0;
        job->i6 = job->i5;
        if (!xdrEmptyText_(&job->text2) || !xdrEmptyText_(&job->text3) ||
            !xdrEmptyText_(&job->text4)) {
            return failed("calloc");
        }
    }
    // [19] to [25]
    if (!codeTimeFrom(xdrs, &job->t6, v, 4) || !codeIntFrom(xdrs, &job->i8, v, 4, 0)) {
        return failed("xdr_int | xdr_time_t");
    }
    if (!codeTime(xdrs, &job->t7)) {
        return failed("xdr_time_t");
    }
    // The arrays of the previous usage are released first, so that decoding into a reused record
    // does not lose them.
    if (decode) {
        free(job->runRusage.pidInfo);
        free(job->runRusage.pgid);
        job->runRusage.pidInfo = nullptr;
        job->runRusage.pgid = nullptr;
    }
    if (!xdr_jRusage(xdrs, &job->runRusage, hdr)) {
        return failed("xdr_jRusage");
    }
    // The full form carries t4, t5, i4 and t2 here and only from version 5, whereas the short form
    // sends them near its start.
    if (!codeTimeFrom(xdrs, &job->t4, v, 5) || !codeTimeFrom(xdrs, &job->t5, v, 5) ||
        !codeIntFrom(xdrs, &job->i4, v, 5, 0)) {
        return failed("xdr_int | xdr_time_t");
    }
    if (!codeTimeFrom(xdrs, &job->t2, v, 5)) {
        return failed("xdr_time_t");
    }
    if (v >= 6) {
        // An XDR short still takes a whole four-byte word on the wire.
        if (!xdr_u_short(xdrs, &job->short1)) {
            return 0;
        }
    } else if (decode) {
        job->short1 = 0;
    }
    if (!codeIntFrom(xdrs, &job->i10, v, 8, -1)) {
        return failed("xdr_int");
    }
    // [26] to [28]
    if (!codeAttached(xdrs, job, v)) {
        return 0;
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &id.index, v)) {
        return failed("xdr_int");
    }
    // Placed after the index for both forms of index coding, since number and index are only now
    // both known.
    id.joinInto(xdrs, &job->jobId);
    if (!codeAttachedUsers(xdrs, job, v)) {
        return 0;
    }
    // [29] to [45]: fields of every mode are coded only from their version.
    if (v >= 11 && !xdr_int(xdrs, &job->i11)) {
        return failed("xdr_int");
    }
    if (v >= 12 && !xdr_ownedText_(xdrs, &job->text7)) {
        return 0;
    }
    if (!codeIntFrom(xdrs, &job->i9, v, 13, 0)) {
        return failed("xdr_int");
    }
    if (!codeFloatFrom(xdrs, &job->f2, v, 13, -1.0f)) {
        return failed("xdr_float");
    }
    if (!codeIntFrom(xdrs, &job->i12, v, 13, -1)) {
        return failed("xdr_int");
    }
    if (v >= 13 && !xdr_ownedText_(xdrs, &job->text8)) {
        return 0;
    }
    if (v >= 14 && !xdr_ownedText_(xdrs, &job->text9)) {
        return 0;
    }
    if (v >= 15 && !codeTime(xdrs, &job->t8)) {
        return failed("xdr_time_t");
    }
    if (v >= 15) {
        // The old list is released with its own count and numTextList is 0 until the new array is
        // complete, so a failure in between leaves an empty list.
        int count = job->numTextList;
        if (decode) {
            freeTextArray_(&job->textList, job->numTextList);
            job->numTextList = 0;
        }
        if (!xdr_int(xdrs, &count) || !xdr_textArray_(xdrs, &job->textList, count)) {
            return 0;
        }
        job->numTextList = count;
    } else if (decode) {
        freeTextArray_(&job->textList, job->numTextList);
        job->numTextList = 0;
    }
    if (v >= 18 &&
        (!xdr_float(xdrs, &job->f3) || !xdr_float(xdrs, &job->f4) || !xdr_float(xdrs, &job->f5))) {
        return failed("xdr_float");
    }
    // Index 8 is group value 9: the first eight values were coded at the start by
    // codeKindAndGroup.
    for (int i = 8; v >= 19 && i < VY_JOB_GROUP_VALUES; ++i) {
        if (!xdr_int(xdrs, &job->group[i])) {
            return failed("xdr_int");
        }
    }
    if (v >= 21) {
        if (!xdr_int(xdrs, &job->i13)) {
            return failed("xdr_int");
        }
        // An entry is its framing word, a name and two words at the least.
        if (!codeFramedList(xdrs, &job->numRsrc, &job->rsrc, 16, hdr, rsrcElement)) {
            return 0;
        }
    }
    if (!codeIntFrom(xdrs, &job->i14, v, 21, 0) || !codeIntFrom(xdrs, &job->i15, v, 21, 0) ||
        !codeTimeFrom(xdrs, &job->t9, v, 21) || !codeTimeFrom(xdrs, &job->t10, v, 21)) {
        return failed("xdr_int | xdr_time_t");
    }
    // xdr_name64List_ releases the old names itself in decode; the other branch has to do it
    // because nothing is read there.
    if (v >= 21) {
        if (!xdr_name64List_(xdrs, &job->numNames2, &job->names2)) {
            return failed("xdr_string");
        }
    } else if (decode) {
        freeTextArray_(&job->names2, job->numNames2);
        job->numNames2 = 0;
    }
    if (v >= 22) {
        if (!xdr_ownedText_(xdrs, &job->text10)) {
            return 0;
        }
    } else if (decode && !xdrEmptyText_(&job->text10)) {
        return 0;
    }
    if (!codeIntFrom(xdrs, &job->i16, v, 23, -1)) {
        return failed("xdr_int");
    }
    // [46]
    if (decode) {
        freeHRusageList(job->numHostRusage, &job->hostRusage);
        job->numHostRusage = 0;
    }
    if (v >= 24 && !xdr_hRusageList_(xdrs, &job->numHostRusage, &job->hostRusage, hdr)) {
        return failed("xdr_arrayElement");
    }
    // [47] to [51]
    if (!codeIntFrom(xdrs, &job->i18, v, 26, 0) || !codeIntFrom(xdrs, &job->i17, v, 26, 0)) {
        return failed("xdr_int");
    }
    if (v >= 26) {
        if (!codeTime(xdrs, &job->t11)) {
            return failed("xdr_time_t");
        }
        if (!xdr_ownedText_(xdrs, &job->text16)) {
            return 0;
        }
    }
    // Texts 11 to 14: a null one travels as the empty text.
    if (!codeTextFrom(xdrs, &job->text11, v, 26) || !codeTextFrom(xdrs, &job->text12, v, 26) ||
        !codeTextFrom(xdrs, &job->text13, v, 26) || !codeTextFrom(xdrs, &job->text14, v, 26)) {
        return 0;
    }
    if (v >= 26 && !codeRelated(xdrs, job)) {
        return 0;
    }
    if (v >= 26 && !xdr_ownedText_(xdrs, &job->text15)) {
        return 0;
    }
    // [52] to [59]
    if (!codeTimed(xdrs, job, hdr, v)) {
        return 0;
    }
    if (!codeTextFrom(xdrs, &job->text17, v, 26)) {
        return 0;
    }
    if (!codeIntFrom(xdrs, &job->i19, v, 26, 0) || !codeIntFrom(xdrs, &job->i20, v, 26, 0)) {
        return failed("xdr_int");
    }
    if (v >= 27) {
        if (!codeFramedList(xdrs, &job->numTextNumber, &job->textNumber, 12, hdr,
                            textNumberElement) ||
            !codeFramedList(xdrs, &job->numNamedSets, &job->namedSets, 16, hdr, namedSetElement)) {
            return 0;
        }
    } else if (decode) {
        freeFramedListOf_(&job->numTextNumber, &job->textNumber, textNumberElement, nullptr);
        freeFramedListOf_(&job->numNamedSets, &job->namedSets, namedSetElement, nullptr);
    }
    if (v >= 29 && !xdr_ownedText_(xdrs, &job->text18)) {
        return 0;
    }
    if (v >= 30) {
        if (!xdr_name64List_(xdrs, &job->numNames3, &job->names3) ||
            !xdr_name64List_(xdrs, &job->numNames4, &job->names4)) {
            return failed("xdr_string");
        }
    } else if (decode) {
        freeTextArray_(&job->names3, job->numNames3);
        job->numNames3 = 0;
        freeTextArray_(&job->names4, job->numNames4);
        job->numNames4 = 0;
    }
    // [60] to [65]
    if (v >= 34 && job->firstJobId == 0) {
        if (!xdr_jobInfoReplyPending_(xdrs, job, hdr, kTag)) {
            return 0;
        }
    } else if (decode) {
        freePendingReasonInfo_(job->pending);
        job->pending = nullptr;
        job->numPending = 0;
    }
    if (v >= 34) {
        if (!xdr_jobInfoReply_estResults(xdrs, job, hdr)) {
            return failed("xdr_jobInfoReply_estResults");
        }
    }
    if (!codeIntFrom(xdrs, &job->i22, v, 34, 0) || !codeIntFrom(xdrs, &job->i23, v, 34, 0) ||
        !codeIntFrom(xdrs, &job->i24, v, 34, 0)) {
        return failed("xdr_int");
    }
    if (v >= 34 && !xdr_KVPair(xdrs, &job->jruKVP, hdr)) {
        return failed("xdr_jruKVP");
    }
    return codeExtension(xdrs, job, hdr, v);
}

}  // namespace

// Codes the names without their count, which the caller must have coded already. Decode overwrites
// the pointer without freeing, so the caller also has to release the old array first.
int xdr_names64_(XDR* xdrs, char*** names, int count) {
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(names, count);
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        if (count < 0 || (count > 0 && *names == nullptr)) {
            return 0;
        }
        // xdr_string measures the text it is given, so a null name is replaced by a local empty
        // one and arrives as an empty text. A name longer than VY_JOB_NAME64 fails the encode.
        for (int i = 0; i < count; ++i) {
            char empty[1] = {'\0'};
            char* name = (*names)[i] != nullptr ? (*names)[i] : empty;
            if (!xdr_string(xdrs, &name, VY_JOB_NAME64)) {
                return 0;
            }
        }
        return 1;
    }
    *names = nullptr;
    // A name is a length word at the least.
    if (!xdrCountFits_(xdrs, count, 4)) {
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    *names = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (*names == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        (*names)[i] = static_cast<char*>(calloc(VY_JOB_NAME64 + 1, 1));
        // Each name gets a full-size buffer whatever its length. The cleanup covers i + 1 slots to
        // include the one that just failed: at i equal to 2, three slots are released.
        if ((*names)[i] == nullptr ||
            !xdr_textSlot_(xdrs, (*names)[i], VY_JOB_NAME64 + 1, VY_JOB_NAME64)) {
            freeTextArray_(names, i + 1);
            return 0;
        }
    }
    return 1;
}

// A count followed by its names. In decode the caller's count is 0 from the release until all
// names have arrived, so a failure leaves an empty list.
int xdr_name64List_(XDR* xdrs, int* count, char*** names) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        freeTextArray_(names, *count);
        *count = 0;
    }
    int n = *count;
    if (!xdr_int(xdrs, &n) || !xdr_names64_(xdrs, names, n)) {
        return 0;
    }
    *count = n;
    return 1;
}

// Accepts null slots and a null array, which lets it clean up after a partial decode, and leaves
// the record ready for a second call.
void releaseJobAttached_(struct jobInfoReply* job) {
    for (int i = 0; job->attached != nullptr && i < job->numAttached; ++i) {
        if (job->attached[i] != nullptr) {
            free(job->attached[i]->text);
            free(job->attached[i]->userName);
            free(job->attached[i]);
        }
    }
    free(job->attached);
    job->attached = nullptr;
    job->numAttached = 0;
}

// These two are plain functions because StoreUse takes them as template arguments to take and give
// back the flag.
int jobInfoReplyStoreTake_(void) {
    return g_storeFlag.take();
}

void jobInfoReplyStoreGive_(void) {
    g_storeFlag.give();
}

int xdr_jobInfoReply(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr) {
    if (xdrs == nullptr || job == nullptr) {
        return 0;
    }
    // Encoding reads only the record and does not touch the shared store, so it needs no flag.
    if (xdrs->x_op == XDR_ENCODE) {
        return codeFull(xdrs, job, hdr);
    }
    StoreUse use;
    if (!use.held()) {
        vy_syslog(LOG_ERR, "%s: the decode storage is in use by another thread.", kTag);
        return 0;
    }
    // XDR_FREE releases just the shared arrays. Texts, lists and the request stay with the record
    // until freeJobInfoReply is called.
    if (xdrs->x_op == XDR_FREE) {
        releaseStore(job);
        return 1;
    }
    return codeFull(xdrs, job, hdr);
}

// The reduced record of kind 2. The kind, texts 5 and 6 and group values 1 to 8 were already coded
// by codeFull, and of the request only four fields travel. Fields outside this form keep what the
// record held.
int xdr_jobInfoReply_short(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    const int v = xdrVersionOf_(hdr);
    const bool decode = xdrs->x_op == XDR_DECODE;
    submitReq* req = job->req;
    if (req == nullptr) {
        return 0;
    }
    XdrJobIdParts id(xdrs, job->jobId);
    if (decode && job->text1 != nullptr) {
        job->text1[0] = '\0';
    }
    int numNames1 = job->numNames1;
    if (!xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &job->i1) || !xdr_int(xdrs, &job->i2) ||
        !xdr_int(xdrs, &job->i3) || !codeTime(xdrs, &job->t1) || !codeTime(xdrs, &job->t2) ||
        !codeTime(xdrs, &job->t3) || !codeTime(xdrs, &job->t4) || !codeTime(xdrs, &job->t5) ||
        !xdr_int(xdrs, &job->i4) || !xdr_float(xdrs, &job->f1) || !xdr_int(xdrs, &numNames1) ||
        !xdr_int(xdrs, &job->i5) || !codeText1(xdrs, job)) {
        return failed("xdr_int | xdr_time_t | xdr_float | xdr_string");
    }
    if (decode) {
        // The short form keeps the count of name list 1, not its texts.
        freeTextArray_(&job->names1, job->numNames1);
        // After a decode numNames1 may be 5 while no names are held, so it must not be used to
        // index names1. Encoding such a record in the full form is refused by xdr_names64_.
        job->numNames1 = numNames1;
    }
    if (!xdr_ownedText_(xdrs, &req->dependCond) || !xdr_ownedText_(xdrs, &req->timeEvent) ||
        !codeTime(xdrs, &req->submitTime) || !xdr_ownedText_(xdrs, &req->jobName)) {
        return failed("xdr_var_string");
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &id.index, v)) {
        return failed("xdr_int");
    }
    id.joinInto(xdrs, &job->jobId);
    if (v >= 26 && !codeRelated(xdrs, job)) {
        return 0;
    }
    if (v >= 26 && !xdr_ownedText_(xdrs, &job->text15)) {
        return 0;
    }
    return 1;
}

// Frees the contents and the request, but not the record itself or the caller's text 1 buffer.
void freeJobInfoReply(struct jobInfoReply* job) {
    if (job == nullptr) {
        return;
    }
    freeJobInfoReply_(job);
    if (job->req != nullptr) {
        freeSubmitReq_(job->req);
        free(job->req);
        job->req = nullptr;
    }
}

// Releases what the record owns and leaves job->req to the caller. The load arrays and the integer
// list are left alone because they belong to the shared store; freeing them here would break the
// next decode.
void freeJobInfoReply_(struct jobInfoReply* job) {
    if (job == nullptr) {
        return;
    }
    freeTextArray_(&job->names1, job->numNames1);
    job->numNames1 = 0;
    // Text 1 is missing from the table because its buffer is the caller's. A new owned text must
    // be added here, or it leaks.
    char** texts[] = {&job->text2,  &job->text3,  &job->text4,  &job->text5,  &job->text6,
                      &job->text7,  &job->text8,  &job->text9,  &job->text10, &job->text11,
                      &job->text12, &job->text13, &job->text14, &job->text15, &job->text16,
                      &job->text17, &job->text18, &job->text19};
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
    free(job->runRusage.pidInfo);
    free(job->runRusage.pgid);
    job->runRusage.pidInfo = nullptr;
    job->runRusage.pgid = nullptr;
    freeKVPairList_(&job->jruKVP);
    releaseJobAttached_(job);
    freeTextArray_(&job->textList, job->numTextList);
    job->numTextList = 0;
    freeFramedListOf_(&job->numRsrc, &job->rsrc, rsrcElement, nullptr);
    freeTextArray_(&job->names2, job->numNames2);
    freeTextArray_(&job->names3, job->numNames3);
    freeTextArray_(&job->names4, job->numNames4);
    job->numNames2 = job->numNames3 = job->numNames4 = 0;
    freeHRusageList(job->numHostRusage, &job->hostRusage);
    job->numHostRusage = 0;
    freeJobTimedLists(job->timed);
    job->timed = nullptr;
    freeFramedListOf_(&job->numTextNumber, &job->textNumber, textNumberElement, nullptr);
    freeFramedListOf_(&job->numNamedSets, &job->namedSets, namedSetElement, nullptr);
    freePendingReasonInfo_(job->pending);
    job->pending = nullptr;
    job->numPending = 0;
    if (job->est != nullptr) {
        free(job->est->estJobAlloc);
        free(job->est);
        job->est = nullptr;
    }
    // The extension is embedded in the record, so only what it points to is released.
    freeExtJobInfoReply(&job->ext);
}
