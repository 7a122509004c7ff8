// The protocol coders of the fan-out records, their sizes and their free
// routines, in that order per record.
#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/events/fanoutHosts.h"
#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// The first protocol version whose peers send fan-out records.
constexpr int kFanoutVersion = 27;

// What a versioned wrapper needs of its record. Each call builds its own, so
// coders running in two threads never see each other's.
struct versionedCoder {
    // Byte count that codeVersioned clears when it hands back an all-zero record, so it must be
    // the size of the type that record points to.
    size_t size;
    // Null for a record that owns no memory; a freeing stream then just succeeds.
    void (*freeRecord)(void* record);
    int (*code)(XDR* xdrs, void* record, struct VYRHeader* hdr);
};

// Every versioned wrapper below ends here, with its record passed as an untyped pointer that the
// coder's own functions cast back. A missing stream, record, header or code function fails before
// anything is touched, on a freeing stream too.
int codeVersioned(XDR* xdrs, void* record, struct VYRHeader* hdr, const versionedCoder& coder) {
    if (xdrs == nullptr || record == nullptr || hdr == nullptr || coder.code == nullptr) {
        return 0;
    }
    // Freeing is settled before the version test, so a record is released whatever version the
    // header carries.
    if (xdrs->x_op == XDR_FREE) {
        if (coder.freeRecord != nullptr) {
            coder.freeRecord(record);
        }
        return 1;
    }
    // Only decoding is gated: a version 26 header gives zeros and leaves the stream where it was,
    // while version 27 goes on to the coder. Encoding runs the coder for any version.
    if (xdrs->x_op == XDR_DECODE && hdr->version < kFanoutVersion) {
        memset(record, 0, coder.size);
        return 1;
    }
    return coder.code(xdrs, record, hdr);
}

// Adding 3 and clearing the two low bits gives the next multiple of 4: 6 becomes 9 and then 8,
// while 8 becomes 11 and then 8 again.
int roundUp4(int bytes) {
    return (bytes + 3) & ~3;
}

// The smallest encoded task (five integers) and pair (two empty texts), with
// the task's element frame: what a decoded count is checked against.
constexpr size_t kMinFramedTask = 24;
constexpr size_t kMinPair = 8;

// Gives the task coder the untyped signature that xdr_arrayElement is handed. It goes through the
// versioned wrapper, so the header is tested again for each task.
int taskElement(XDR* xdrs, void* spec, struct VYRHeader* hdr) {
    return xdr_taskAffSpec(xdrs, static_cast<taskAffSpec*>(spec), hdr);
}

}  // namespace

// --- fan-out information request: a bare job id ---

int _xdr_fanoutInfoReq(XDR* xdrs, int64_t* jobId) {
    return xdr_jobIdHalves_(xdrs, jobId);
}

int xdr_fanoutInfoReq(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr) {
    // The record is a plain number that owns nothing, hence no free routine. The size makes a
    // decode from an older peer yield job id 0.
    versionedCoder coder{sizeof(int64_t), nullptr, [](XDR* x, void* record, struct VYRHeader*) {
                             return _xdr_fanoutInfoReq(x, static_cast<int64_t*>(record));
                         }};
    return codeVersioned(xdrs, jobId, hdr, coder);
}

int xdrsize_fanoutInfoReq(const int64_t* jobId) {
    return jobId != nullptr ? 8 : 0;
}

// --- one task's affinity ---

int _xdr_taskAffSpec(XDR* xdrs, struct taskAffSpec* spec) {
    if (xdrs->x_op == XDR_FREE) {
        freeTaskAffSpec(spec);
        return 1;
    }
    // The record may come in uninitialised. Clearing the pointer before the first read that can
    // fail means a later freeTaskAffSpec never gets a stray address.
    if (xdrs->x_op == XDR_DECODE) {
        spec->cpus = nullptr;
    }
    if (!xdr_int(xdrs, &spec->memPolicy) || !xdr_int(xdrs, &spec->numaNode) ||
        !xdr_int(xdrs, &spec->threadUnits) || !xdr_int(xdrs, &spec->threadsPerUnit) ||
        !xdr_int(xdrs, &spec->numCpus)) {
        return 0;
    }
    // Tested in both directions, and before the count is converted to an unsigned length below,
    // where a negative one would turn huge.
    if (spec->numCpus < 0) {
        return 0;
    }
    if (spec->numCpus == 0) {
        return 1;
    }
    // From here the count is positive, so a null array can only mean failure. Each CPU number
    // takes two bytes both in memory and on the stream, which is why the same size is passed
    // twice.
    if (xdrs->x_op == XDR_DECODE) {
        int fits = 0;
        spec->cpus = static_cast<uint16_t*>(
            xdrCallocArray_(xdrs, spec->numCpus, sizeof(uint16_t), sizeof(uint16_t), &fits));
        if (spec->cpus == nullptr) {
            return 0;
        }
    } else if (spec->cpus == nullptr) {
        // An encoder with a positive count but no array fails here, after the five integers have
        // already gone out.
        return 0;
    }
    // The numbers travel as the sender holds them in memory, in its byte order.
    if (!xdr_opaque(xdrs, reinterpret_cast<char*>(spec->cpus),
                    static_cast<u_int>(spec->numCpus) * sizeof(uint16_t))) {
        // Only a decode owns the array at this point; when encoding it belongs to the caller and
        // must survive the failure.
        if (xdrs->x_op == XDR_DECODE) {
            freeTaskAffSpec(spec);
        }
        return 0;
    }
    return 1;
}

int xdr_taskAffSpec(XDR* xdrs, struct taskAffSpec* spec, struct VYRHeader* hdr) {
    versionedCoder coder{sizeof(taskAffSpec),
                         [](void* record) { freeTaskAffSpec(static_cast<taskAffSpec*>(record)); },
                         [](XDR* x, void* record, struct VYRHeader*) {
                             return _xdr_taskAffSpec(x, static_cast<taskAffSpec*>(record));
                         }};
    return codeVersioned(xdrs, spec, hdr, coder);
}

// The five integers take 20 bytes and the CPU numbers two each, padded to a multiple of 4 as
// xdr_opaque pads them. With 3 CPUs that is 20 + roundUp4(6) = 28.
int xdrsize_taskAffSpec(const struct taskAffSpec* spec) {
    if (spec == nullptr) {
        return 0;
    }
    int cpus = spec->numCpus > 0 ? spec->numCpus : 0;
    return 20 + roundUp4(2 * cpus);
}

// Frees the CPU array but not the specification itself, which may be an array element. numCpus
// keeps its value, so a released specification with a positive count no longer encodes.
void freeTaskAffSpec(struct taskAffSpec* spec) {
    if (spec == nullptr) {
        return;
    }
    free(spec->cpus);
    spec->cpus = nullptr;
}

// Releases what the elements own and leaves the array, so the caller still has to free it;
// freeTaskAffSpecArray does both.
void freeTaskAffSpecLists(int count, struct taskAffSpec* specs) {
    if (count <= 0 || specs == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        freeTaskAffSpec(&specs[i]);
    }
}

void freeTaskAffSpecArray(int* count, struct taskAffSpec** specs) {
    // A count that is not positive returns with the array still allocated; freeTasksAndPairs picks
    // up that case.
    if (count == nullptr || specs == nullptr || *count <= 0 || *specs == nullptr) {
        return;
    }
    freeTaskAffSpecLists(*count, *specs);
    free(*specs);
    *specs = nullptr;
    *count = 0;
}

void freeKeyValArray(int* count, struct keyVal** pairs) {
    if (count == nullptr || pairs == nullptr || *count <= 0 || *pairs == nullptr) {
        return;
    }
    // The texts are reachable only through the array, so they go first. A pair with a null key or
    // value is fine, since free ignores null.
    for (int i = 0; i < *count; ++i) {
        free((*pairs)[i].key);
        free((*pairs)[i].value);
    }
    free(*pairs);
    *pairs = nullptr;
    *count = 0;
}

// --- the fan-out information of a job on a host ---

int _xdr_fanoutInfo(XDR* xdrs, struct fanoutInfo* info, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeFanoutInfo(info);
        return 1;
    }
    bool decoding = xdrs->x_op == XDR_DECODE;
    if (decoding) {
        // Both pointers are cleared before any read, because the failure path at the end hands the
        // record to freeFanoutInfo.
        info->taskAffSpecs = nullptr;
        info->keyVals = nullptr;
    }
    // The counts go through locals, so that on decoding the record never shows a count whose array
    // does not exist yet. When encoding, they carry the record's own values.
    int tasks = info->numTaskAffSpecs;
    int pairs = info->numKeyVals;
    // Both counts travel ahead of both arrays, with extra between them; the arrays follow in the
    // order tasks, pairs.
    if (!xdr_int(xdrs, &tasks) || !xdr_int(xdrs, &info->extra) || !xdr_int(xdrs, &pairs) ||
        tasks < 0 || pairs < 0) {
        if (decoding) {
            info->numTaskAffSpecs = 0;
            info->numKeyVals = 0;
        }
        return 0;
    }
    bool ok = true;
    if (decoding) {
        // Counts are kept as far as their arrays are, so a failure frees what
        // is there and nothing else.
        info->numTaskAffSpecs = 0;
        info->numKeyVals = 0;
        int fits = 0;
        info->taskAffSpecs = static_cast<taskAffSpec*>(
            xdrCallocArray_(xdrs, tasks, sizeof(taskAffSpec), kMinFramedTask, &fits));
        // Success is taken from the flag and not from the pointer, unlike in _xdr_taskAffSpec,
        // because a count of 0 is allowed to get here.
        ok = fits != 0;
        if (ok) {
            info->numTaskAffSpecs = tasks;
        }
    } else if (tasks > 0 && info->taskAffSpecs == nullptr) {
        ok = false;
    }
    // Runs for encoding and decoding alike. Tasks go through xdr_arrayElement, which accounts for
    // the 4 extra bytes per task in tasksAndPairsSize; pairs are coded directly, without a frame.
    for (int i = 0; ok && i < tasks; ++i) {
        if (!xdr_arrayElement(xdrs, &info->taskAffSpecs[i], hdr, taskElement, nullptr)) {
            vy_syslog(3, "%s: %s(%s) failed.", "_xdr_fanoutInfo", "xdr_arrayElement",
                      "taskAffSpec");
            ok = false;
        }
    }
    if (ok && decoding) {
        int fits = 0;
        info->keyVals =
            static_cast<keyVal*>(xdrCallocArray_(xdrs, pairs, sizeof(keyVal), kMinPair, &fits));
        ok = fits != 0;
        if (ok) {
            info->numKeyVals = pairs;
        }
    } else if (ok && pairs > 0 && info->keyVals == nullptr) {
        ok = false;
    }
    for (int i = 0; ok && i < pairs; ++i) {
        if (!xdr_keyVal(xdrs, &info->keyVals[i], hdr)) {
            vy_syslog(3, "%s: %s() failed.", "_xdr_fanoutInfo", "xdr_keyVal");
            ok = false;
        }
    }
    // Releases the tasks and pairs decoded so far together with their arrays. A failed encode
    // leaves the caller's record as it was.
    if (!ok && decoding) {
        freeFanoutInfo(info);
    }
    return ok ? 1 : 0;
}

int xdr_fanoutInfo(XDR* xdrs, struct fanoutInfo* info, struct VYRHeader* hdr) {
    versionedCoder coder{sizeof(fanoutInfo),
                         [](void* record) { freeFanoutInfo(static_cast<fanoutInfo*>(record)); },
                         [](XDR* x, void* record, struct VYRHeader* h) {
                             return _xdr_fanoutInfo(x, static_cast<fanoutInfo*>(record), h);
                         }};
    return codeVersioned(xdrs, info, hdr, coder);
}

namespace {

// Must stay in step with the loops of _xdr_fanoutInfo. One task with 3 CPUs adds 4 + 28 = 32
// bytes; an array that is null adds nothing, whatever its count says.
int tasksAndPairsSize(int tasks, const taskAffSpec* specs, int pairs, const keyVal* kvs) {
    int size = 0;
    for (int i = 0; specs != nullptr && i < tasks; ++i) {
        size += 4 + xdrsize_taskAffSpec(&specs[i]);
    }
    for (int i = 0; kvs != nullptr && i < pairs; ++i) {
        // The pair's size as the protocol encoders give it.
        size += roundUp4(xdrsize_kvPair_(&kvs[i]));
    }
    return size;
}

}  // namespace

int xdrsize_fanoutInfo(const struct fanoutInfo* info) {
    if (info == nullptr) {
        return 0;
    }
    // The 12 bytes are the two counts and extra. With one task of 3 CPUs and no pairs the result
    // is 12 + 32 = 44.
    return 12 + tasksAndPairsSize(info->numTaskAffSpecs, info->taskAffSpecs, info->numKeyVals,
                                  info->keyVals);
}

namespace {

// The task and pair arrays that both forms of a host's fan-out data hold; an
// array whose count is not positive is released all the same.
void freeTasksAndPairs(int* tasks, taskAffSpec** specs, int* pairs, keyVal** kvs) {
    freeTaskAffSpecArray(tasks, specs);
    freeKeyValArray(pairs, kvs);
    // After a normal release the pointer is already null and this does nothing; it matters when
    // the count was zero or negative and the routine above returned early.
    free(*specs);
    *specs = nullptr;
    free(*kvs);
    *kvs = nullptr;
}

}  // namespace

void freeFanoutInfo(struct fanoutInfo* info) {
    if (info != nullptr) {
        freeTasksAndPairs(&info->numTaskAffSpecs, &info->taskAffSpecs, &info->numKeyVals,
                          &info->keyVals);
    }
}

// --- one host's fan-out data of the event log ---

int xdrsize_fanoutHostSpec(const struct fanoutHostSpec* spec) {
    if (spec == nullptr) {
        return 0;
    }
    // The 8 bytes are the two counts; this form has no extra field, unlike fanoutInfo.
    return xdrsize_string(spec->hostName) + 8 +
           tasksAndPairsSize(spec->numTaskAffSpecs, spec->taskAffSpecs, spec->numKeyVals,
                             spec->keyVals);
}

namespace {

// Leaves the structure itself alone, so it serves both elements of an array and the single one a
// record points to.
void freeHostSpecContents(fanoutHostSpec* spec) {
    free(spec->hostName);
    spec->hostName = nullptr;
    freeTasksAndPairs(&spec->numTaskAffSpecs, &spec->taskAffSpecs, &spec->numKeyVals,
                      &spec->keyVals);
}

}  // namespace

// The array stays with the caller, as in freeTaskAffSpecLists.
void freeFanoutHostSpecs(int count, struct fanoutHostSpec* specs) {
    if (count <= 0 || specs == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        freeHostSpecContents(&specs[i]);
    }
}

void freeFanoutHostSpecArray(int* count, struct fanoutHostSpec** specs) {
    if (count == nullptr || specs == nullptr || *count <= 0 || *specs == nullptr) {
        return;
    }
    freeFanoutHostSpecs(*count, *specs);
    free(*specs);
    *specs = nullptr;
    *count = 0;
}

void freeFanoutEventSpec(struct jobFanoutInfoRec* rec) {
    // The pointer is nulled at the end, so a second call on the same record returns here.
    if (rec == nullptr || rec->hostSpec == nullptr) {
        return;
    }
    freeHostSpecContents(rec->hostSpec);
    free(rec->hostSpec);
    rec->hostSpec = nullptr;
}

namespace {

// The flag is only ever raised, so several calls can share one and be tested once afterwards. A
// null source gives a null copy and is no failure.
char* dupText(const char* text, bool& failed) {
    if (text == nullptr) {
        return nullptr;
    }
    char* copy = strdup(text);
    failed = failed || copy == nullptr;
    return copy;
}

// A count that is not positive succeeds and leaves the pointer untouched, so callers pass one that
// is already null. The zeroed memory lets half-filled elements go through the free routines.
template <typename T>
bool allocate(T** array, int count) {
    if (count <= 0) {
        return true;
    }
    *array = static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)));
    return *array != nullptr;
}

}  // namespace

int copyFanoutEventSpec(struct jobFanoutInfoRec* dst, const struct jobFanoutInfoRec* src) {
    // The caller may have copied the whole record, which leaves this pointer aimed at the source's
    // specification. It is cleared first so that a failure cannot release the source's data
    // through dst.
    dst->hostSpec = nullptr;
    const fanoutHostSpec* from = src->hostSpec;
    if (from == nullptr) {
        return 0;
    }
    auto* to = static_cast<fanoutHostSpec*>(calloc(1, sizeof(fanoutHostSpec)));
    if (to == nullptr) {
        return -1;
    }
    dst->hostSpec = to;
    bool failed = false;
    to->hostName = dupText(from->hostName, failed);
    // A positive count without an array comes out in the copy as a count of 0, since the count is
    // raised only inside the loop.
    if (!failed && from->numTaskAffSpecs > 0 && from->taskAffSpecs != nullptr) {
        failed = !allocate(&to->taskAffSpecs, from->numTaskAffSpecs);
        for (int i = 0; !failed && i < from->numTaskAffSpecs; ++i) {
            // Raised before the element is filled, so a failure at the third task leaves a count
            // of 3 and the cleanup reaches everything allocated up to then.
            to->numTaskAffSpecs = i + 1;
            to->taskAffSpecs[i] = from->taskAffSpecs[i];
            // The assignment above copied the source's pointer. Unless it is cleared before the
            // allocation, a failure there would make the cleanup free the source's CPU array.
            to->taskAffSpecs[i].cpus = nullptr;
            int cpus = from->taskAffSpecs[i].numCpus;
            if (cpus > 0 && from->taskAffSpecs[i].cpus != nullptr) {
                failed = !allocate(&to->taskAffSpecs[i].cpus, cpus);
                if (!failed) {
                    memcpy(to->taskAffSpecs[i].cpus, from->taskAffSpecs[i].cpus,
                           static_cast<size_t>(cpus) * sizeof(uint16_t));
                }
            }
        }
    }
    if (!failed && from->numKeyVals > 0 && from->keyVals != nullptr) {
        failed = !allocate(&to->keyVals, from->numKeyVals);
        for (int i = 0; !failed && i < from->numKeyVals; ++i) {
            to->numKeyVals = i + 1;
            // If the key fails, the value is still copied; the pair is already counted, so the
            // cleanup frees whichever of the two exists.
            to->keyVals[i].key = dupText(from->keyVals[i].key, failed);
            to->keyVals[i].value = dupText(from->keyVals[i].value, failed);
        }
    }
    if (failed) {
        // Releases the partial copy and sets dst->hostSpec back to null.
        freeFanoutEventSpec(dst);
        return -1;
    }
    return 0;
}
