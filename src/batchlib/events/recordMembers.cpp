/*
 * Releases, detaches and deep-copies the heap members of event records by walking tables of
 * ownedMember_ rows, so that one set of switches serves all record kinds. Each row gives byte
 * offsets into the record, and field turns an offset into a typed reference. Copying takes a dst
 * that already holds the bytes of src: copyMembers_ nulls the pointers with detachMember, then
 * fills them one by one with copyMember, and when a copy fails the row's flags decide whether to
 * go on or stop. releaseMembers_ later frees such a copy by the same table, with null pointers
 * standing for what was not copied.
 */
#include "batchlib/events/recordMembers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/affinityData.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/containers.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/events/chkpntMig.h"
#include "batchlib/events/jobNew.h"
#include "batchlib/events/jobStart.h"
#include "batchlib/events/jobStatus.h"
#include "batchlib/events/jobSwitch.h"

namespace {

// The offset counts bytes from the start of the record, and T must be the member's real type,
// since nothing checks it. The result is a reference into the record, so callers can assign
// through it or pass its address to a function that clears the pointer.
template <typename T>
T& field(void* rec, size_t at) {
    return *reinterpret_cast<T*>(static_cast<char*>(rec) + at);
}

// Reads from a const record choose this overload, which keeps copyMember from assigning to src.
template <typename T>
const T& field(const void* rec, size_t at) {
    return *reinterpret_cast<const T*>(static_cast<const char*>(rec) + at);
}

// Widens either count to 64 bits with its sign, so a negative int count stays negative and the
// loops and checks on it do nothing. Only text lists and plain arrays are read through here; the
// entry arrays read an int directly.
int64_t countOf(const void* rec, const ownedMember_& m) {
    return (m.flags & OWN_COUNT_64) ? field<int64_t>(rec, m.count) : field<int>(rec, m.count);
}

// Writes just the width the count has: storing 64 bits over an int count would run into the bytes
// behind it.
void setCount(void* rec, const ownedMember_& m, int64_t value) {
    if (m.flags & OWN_COUNT_64) {
        field<int64_t>(rec, m.count) = value;
    } else {
        field<int>(rec, m.count) = static_cast<int>(value);
    }
}

// Null stays null, or becomes "" for members copied that way; failed is set
// when memory ran out.
char* dupText(const char* text, int flags, bool& failed) {
    char* copy;
    if (flags & OWN_OR_EMPTY) {
        copy = putstr_(text);
    } else if (text == nullptr) {
        // Leaves before the test below, because here a null result is right and does not mean that
        // memory ran out. failed is set but never cleared, so a loop can copy many texts and test
        // it once at the end.
        return nullptr;
    } else {
        copy = strdup(text);
    }
    if (copy == nullptr) {
        failed = true;
    }
    return copy;
}

// This and dupKeepNull are the two ways of dupText without its flag arguments, in the shape
// copyXFiles_ takes as its text copier.
char* dupOrEmpty(const char* text) {
    return putstr_(text);
}

char* dupKeepNull(const char* text) {
    return text != nullptr ? strdup(text) : nullptr;
}

// count may be less than the list's length: copyMember passes the number of texts made so far. A
// null list returns before the loop because its record may still carry a count above 0.
void releaseTextList(char** list, int64_t count) {
    if (list == nullptr) {
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        free(list[i]);
    }
    free(list);
}

// Leaves the member's pointer null after freeing it, so that a second release of the same record
// finds nothing to free. Texts inside entries go before the block that holds the entries.
void releaseMember(void* rec, const ownedMember_& m) {
    switch (m.kind) {
        case OWN_TEXT:
        case OWN_POD_ARRAY:
        case OWN_INT_BLOCK: {
            void*& p = field<void*>(rec, m.at);
            free(p);
            p = nullptr;
            break;
        }
        case OWN_TEXT_LIST: {
            char**& list = field<char**>(rec, m.at);
            releaseTextList(list, countOf(rec, m));
            // The count is left as it is. Another member may share it, and clearing it here would
            // make that member's release skip its texts.
            list = nullptr;
            break;
        }
        case OWN_VALUE_PAIRS:
            freeValuePairs(&field<valuePairList*>(rec, m.at));
            break;
        case OWN_ALLOC_HOSTS:
            freeAllocHostInfo(&field<allocHostInfo*>(rec, m.at));
            break;
        case OWN_AFFINITY: {
            affinityJobData*& data = field<affinityJobData*>(rec, m.at);
            freeAffinityJobData(data);
            free(data);
            data = nullptr;
            break;
        }
        case OWN_INDEX_BLOCK:
            freeIndexRangeList(&field<indexRangeList>(rec, m.at));
            break;
        case OWN_INDEX_ARRAYS:
            freeRangeArrays_(&field<int>(rec, m.count), &field<int*>(rec, m.at),
                             &field<int*>(rec, m.at2), &field<int*>(rec, m.at3));
            break;
        case OWN_HOST_RUSAGE: {
            int& count = field<int>(rec, m.count);
            hRusage*& array = field<hRusage*>(rec, m.at);
            // A negative count is passed as 0. The helper runs while the array still exists; the
            // block itself is freed here afterwards.
            freeHRusageList(count > 0 ? count : 0, &array);
            free(array);
            array = nullptr;
            count = 0;
            break;
        }
        case OWN_GPU_RUSAGE: {
            int& count = field<int>(rec, m.count);
            GPURusage*& array = field<GPURusage*>(rec, m.at);
            freeNamedPairLists(&count, &array);
            free(array);
            array = nullptr;
            count = 0;
            break;
        }
        case OWN_XFILES:
            freeXFiles_(field<int>(rec, m.count), &field<xFile*>(rec, m.at));
            field<int>(rec, m.count) = 0;
            break;
        case OWN_STIN_FILES: {
            stinFileEnt*& files = field<stinFileEnt*>(rec, m.at);
            // The pointer decides, not the count: detachMember nulls the array but leaves the
            // count, so a count above 0 can stand beside a null array.
            if (files != nullptr) {
                for (int i = 0; i < field<int>(rec, m.count); ++i) {
                    free(files[i].host);
                    free(files[i].name);
                    free(files[i].hash);
                }
                free(files);
            }
            files = nullptr;
            field<int>(rec, m.count) = 0;
            break;
        }
        case OWN_NETWORKS:
            freeNetworkAlloc_(field<int>(rec, m.count), &field<networkAlloc*>(rec, m.at));
            field<int>(rec, m.count) = 0;
            break;
        case OWN_RSV_ALLOCS: {
            rsvAlloc*& allocs = field<rsvAlloc*>(rec, m.at);
            if (allocs != nullptr) {
                for (int i = 0; i < field<int>(rec, m.count); ++i) {
                    free(allocs[i].resName);
                }
                free(allocs);
            }
            allocs = nullptr;
            field<int>(rec, m.count) = 0;
            break;
        }
        case OWN_RMT_CTRL:
            freeRmtCtrlResults_(field<int>(rec, m.count), &field<rmtJobCtrlResult*>(rec, m.at));
            field<int>(rec, m.count) = 0;
            break;
        case OWN_RMT_CTRL2:
            freeRmtCtrlResults2_(field<int>(rec, m.count), &field<rmtJobCtrlResult2*>(rec, m.at));
            field<int>(rec, m.count) = 0;
            break;
        case OWN_OCCUPY_QUEUE: {
            lockedQueue*& queue = field<lockedQueue*>(rec, m.at);
            lockedQueueDestroy(queue);
            queue = nullptr;
            break;
        }
        case OWN_START_RECORD:
            freeJobStartRec(&field<jobStartRec>(rec, m.at));
            break;
    }
}

// Makes the member of dst null (and its count 0 where it is the member's own),
// so that dst shares nothing with src before the copies begin.
void detachMember(void* dst, const ownedMember_& m) {
    switch (m.kind) {
        case OWN_INDEX_BLOCK: {
            indexRangeList& list = field<indexRangeList>(dst, m.at);
            list = indexRangeList{};
            break;
        }
        case OWN_INDEX_ARRAYS:
            field<int*>(dst, m.at) = nullptr;
            field<int*>(dst, m.at2) = nullptr;
            field<int*>(dst, m.at3) = nullptr;
            field<int>(dst, m.count) = 0;
            break;
        case OWN_START_RECORD:
            // Its own copy begins from the image and detaches its members.
            break;
        default:
            // The remaining kinds are held through one pointer at their offset, so one store does
            // for them. Their counts keep the value of the image, which is already right when the
            // copy succeeds.
            field<void*>(dst, m.at) = nullptr;
            break;
    }
}

// Copies one member; false when memory ran out (the member is then null).
bool copyMember(void* dst, const void* src, const ownedMember_& m) {
    bool failed = false;
    // Relies on detachMember having run. Many cases return true early for a null or empty source
    // and leave the pointer in dst as they found it, so it must be null by then and not still the
    // one from src.
    switch (m.kind) {
        case OWN_TEXT:
            field<char*>(dst, m.at) = dupText(field<char*>(src, m.at), m.flags, failed);
            return !failed;
        case OWN_TEXT_LIST: {
            char** from = field<char**>(src, m.at);
            int64_t count = countOf(src, m);
            if (from == nullptr || count <= 0) {
                return true;
            }
            auto** list = static_cast<char**>(calloc(count, sizeof(char*)));
            if (list == nullptr) {
                return false;
            }
            for (int64_t i = 0; i < count; ++i) {
                list[i] = dupText(from[i], m.flags, failed);
                if (failed) {
                    // Entry i is the one that failed and is null, so only the texts before it are
                    // freed: with i = 2, list[0] and list[1].
                    releaseTextList(list, i);
                    return false;
                }
            }
            field<char**>(dst, m.at) = list;
            return true;
        }
        case OWN_POD_ARRAY:
        case OWN_INT_BLOCK: {
            const void* from = field<void*>(src, m.at);
            // An int block carries its whole size in elemSize: ownIntBlock_ with 3 ints stores 3 *
            // sizeof(int), 12 bytes where an int has 4, and one element of that size is copied. A
            // plain array of 5 elements of 8 bytes copies 40. The bytes are copied as they are, so
            // elements must hold no pointers that need a copy of their own.
            int64_t count = m.kind == OWN_INT_BLOCK ? 1 : countOf(src, m);
            if (from == nullptr || count <= 0) {
                return true;
            }
            void* copy = malloc(count * m.elemSize);
            if (copy == nullptr) {
                return false;
            }
            memcpy(copy, from, count * m.elemSize);
            field<void*>(dst, m.at) = copy;
            return true;
        }
        case OWN_VALUE_PAIRS: {
            const valuePairList* from = field<valuePairList*>(src, m.at);
            field<valuePairList*>(dst, m.at) = copyValuePairs(from);
            // A null source rightly gives a null copy; null from a real source counts as a
            // failure.
            return from == nullptr || field<valuePairList*>(dst, m.at) != nullptr;
        }
        case OWN_ALLOC_HOSTS: {
            const allocHostInfo* from = field<allocHostInfo*>(src, m.at);
            copyAllocHostInfo(&field<allocHostInfo*>(dst, m.at), from);
            // A source without hosts may also give a null copy, and that is not taken as a
            // failure. The affinity case below treats numResReqs the same way.
            return from == nullptr || from->numHosts <= 0 ||
                   field<allocHostInfo*>(dst, m.at) != nullptr;
        }
        case OWN_AFFINITY: {
            const affinityJobData* from = field<affinityJobData*>(src, m.at);
            field<affinityJobData*>(dst, m.at) = dupAffinityJobData(from);
            return from == nullptr || from->numResReqs <= 0 ||
                   field<affinityJobData*>(dst, m.at) != nullptr;
        }
        case OWN_INDEX_BLOCK:
            return copyIndexRangeList(&field<indexRangeList>(dst, m.at),
                                      &field<indexRangeList>(src, m.at)) == 0;
        case OWN_INDEX_ARRAYS: {
            int count = field<int>(src, m.count);
            if (copyRangeArrays_(count, field<int*>(src, m.at), field<int*>(src, m.at2),
                                 field<int*>(src, m.at3), &field<int*>(dst, m.at),
                                 &field<int*>(dst, m.at2), &field<int*>(dst, m.at3)) != 0) {
                return false;
            }
            // Set only after the arrays are copied. detachMember made it 0, so it is still 0 after
            // a failure, and hasOwnCount need not list this kind.
            field<int>(dst, m.count) = count;
            return true;
        }
        case OWN_HOST_RUSAGE: {
            const hRusage* from = field<hRusage*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            field<hRusage*>(dst, m.at) = copyHostRusageList(from, count);
            return field<hRusage*>(dst, m.at) != nullptr;
        }
        case OWN_GPU_RUSAGE: {
            const GPURusage* from = field<GPURusage*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            // The zeroed memory matters: when a copy fails halfway, the entries not reached hold
            // null pointers and numkvs 0, so the cleanup can be given the full count.
            auto* copy = static_cast<GPURusage*>(calloc(count, sizeof(GPURusage)));
            if (copy == nullptr) {
                return false;
            }
            for (int i = 0; i < count && !failed; ++i) {
                // The 0 keeps a null text null for this kind, whatever flags the member has.
                copy[i].hostname = dupText(from[i].hostname, 0, failed);
                if (from[i].numkvs <= 0 || from[i].kvs == nullptr) {
                    continue;
                }
                copy[i].kvs = static_cast<keyValue*>(calloc(from[i].numkvs, sizeof(keyValue)));
                if (copy[i].kvs == nullptr) {
                    failed = true;
                    break;
                }
                // Set once kvs exists, so that an entry never claims pairs it has no array for. An
                // entry without pairs keeps the 0 and null from calloc.
                copy[i].numkvs = from[i].numkvs;
                for (int k = 0; k < from[i].numkvs; ++k) {
                    copy[i].kvs[k].key = dupText(from[i].kvs[k].key, 0, failed);
                    copy[i].kvs[k].value = dupText(from[i].kvs[k].value, 0, failed);
                }
            }
            if (failed) {
                int made = count;
                freeNamedPairLists(&made, &copy);
                return false;
            }
            field<GPURusage*>(dst, m.at) = copy;
            return true;
        }
        case OWN_XFILES: {
            const xFile* from = field<xFile*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            xFile* copy =
                copyXFiles_(from, count, (m.flags & OWN_OR_EMPTY) ? dupOrEmpty : dupKeepNull);
            field<xFile*>(dst, m.at) = copy;
            return copy != nullptr;
        }
        case OWN_STIN_FILES: {
            const stinFileEnt* from = field<stinFileEnt*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            copyStinFile(&field<stinFileEnt*>(dst, m.at), from, count);
            return field<stinFileEnt*>(dst, m.at) != nullptr;
        }
        case OWN_NETWORKS: {
            const networkAlloc* from = field<networkAlloc*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            field<networkAlloc*>(dst, m.at) = copyNetworkAlloc_(from, count);
            return field<networkAlloc*>(dst, m.at) != nullptr;
        }
        case OWN_RSV_ALLOCS: {
            const rsvAlloc* from = field<rsvAlloc*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            auto* copy = static_cast<rsvAlloc*>(calloc(count, sizeof(rsvAlloc)));
            if (copy == nullptr) {
                return false;
            }
            for (int i = 0; i < count; ++i) {
                // The loop runs on after a failure. A text that failed is null, and free accepts
                // null, so the cleanup below can go over all entries.
                copy[i].resName = dupText(from[i].resName, m.flags, failed);
                copy[i].count = from[i].count;
            }
            if (failed) {
                for (int i = 0; i < count; ++i) {
                    free(copy[i].resName);
                }
                free(copy);
                return false;
            }
            field<rsvAlloc*>(dst, m.at) = copy;
            return true;
        }
        case OWN_RMT_CTRL: {
            const rmtJobCtrlResult* from = field<rmtJobCtrlResult*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            field<rmtJobCtrlResult*>(dst, m.at) = copyRmtCtrlResults_(from, count);
            return field<rmtJobCtrlResult*>(dst, m.at) != nullptr;
        }
        case OWN_RMT_CTRL2: {
            const rmtJobCtrlResult2* from = field<rmtJobCtrlResult2*>(src, m.at);
            int count = field<int>(src, m.count);
            if (from == nullptr || count <= 0) {
                return true;
            }
            field<rmtJobCtrlResult2*>(dst, m.at) = copyRmtCtrlResults2_(from, count);
            return field<rmtJobCtrlResult2*>(dst, m.at) != nullptr;
        }
        case OWN_OCCUPY_QUEUE:
            return copyOccupyQueue_(&field<lockedQueue*>(dst, m.at),
                                    field<lockedQueue*>(src, m.at)) == 0;
        case OWN_START_RECORD:
            return copyJobStartRec(&field<jobStartRec>(dst, m.at),
                                   &field<jobStartRec>(src, m.at)) == 0;
    }
    // Every kind of the enum has returned by now.
    return true;
}

// Members whose count is their own: a failed copy resets it to 0.
bool hasOwnCount(const ownedMember_& m) {
    // Kinds not listed have no count, or, like the separate index arrays, set it only on success.
    // A shared count is kept because the other member's copy may have succeeded and still needs it
    // to be walked and freed.
    switch (m.kind) {
        case OWN_TEXT_LIST:
        case OWN_POD_ARRAY:
        case OWN_HOST_RUSAGE:
        case OWN_GPU_RUSAGE:
        case OWN_XFILES:
        case OWN_STIN_FILES:
        case OWN_NETWORKS:
        case OWN_RSV_ALLOCS:
        case OWN_RMT_CTRL:
        case OWN_RMT_CTRL2:
            return (m.flags & OWN_SHARED_COUNT) == 0;
        default:
            return false;
    }
}

}  // namespace

void releaseMembers_(void* rec, const ownedMember_* table, size_t n) {
    // A null record is accepted here only; detachMembers_ and copyMembers_ need a real one.
    if (rec == nullptr) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        releaseMember(rec, table[i]);
    }
}

void detachMembers_(void* rec, const ownedMember_* table, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        detachMember(rec, table[i]);
        // detachMember passes over a start record, because copyMembers_ needs its image left for
        // copyJobStartRec. Here no copy follows, so the pointers it shares with the other record
        // have to be cleared as well.
        if (table[i].kind == OWN_START_RECORD) {
            detachStartRecord_(&field<jobStartRec>(rec, table[i].at));
        }
    }
}

int copyMembers_(void* dst, const void* src, const ownedMember_* table, size_t n) {
    // dst and src must be separate storage, or this loop would wipe the pointers that the next one
    // copies from. Apart from start records, all members are detached before the first copy, so a
    // stop in the middle does not leave them sharing memory with src, which a release of dst would
    // free.
    for (size_t i = 0; i < n; ++i) {
        detachMember(dst, table[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        const ownedMember_& m = table[i];
        if (copyMember(dst, src, m)) {
            continue;
        }
        // Without this the failed member would have a null pointer beside the count taken from
        // src, and code that walks that many entries would follow it.
        if (hasOwnCount(m)) {
            setCount(dst, m, 0);
        }
        if (m.flags & OWN_SET_ERRNO) {
            vyqerrno = 55;
        }
        // A failure with neither stop flag goes on to the next member, so the result can be 0
        // although a member was not copied. Where a row has both stop flags, -1 wins.
        if (m.flags & OWN_STOP_MINUS_1) {
            return -1;
        }
        if (m.flags & OWN_STOP_55) {
            // What was not copied yet must not point into src: it stays null.
            for (size_t j = i + 1; j < n; ++j) {
                // Start records are the one kind that the first loop left with the pointers of
                // src.
                if (table[j].kind == OWN_START_RECORD) {
                    detachStartRecord_(&field<jobStartRec>(dst, table[j].at));
                }
            }
            return 55;
        }
    }
    return 0;
}
