/*
 * Manages the lifetime of GPU records that several holders may share, and keeps two lookup tables,
 * over hosts and over jobs. Giving up a record takes two steps: a release lowers its count and
 * drops the contents at zero or below, and the struct itself is freed afterwards by the code that
 * walks the slots. Deep copies build separate contents at count 0, whereas a host copy points at
 * the source's records and raises their counts. The helpers for a deep copy may stop half way, and
 * copyGPUData then clears up for them. Host lookups resolve the name first, so aliases meet at one
 * entry.
 */
#include "batchlib/xdr/gpuRecordOps.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/comm/nameService.h"

namespace {

constexpr int kHostNameSize = 1025;

// Clears the caller's pointer as well, so a second call on the same slot returns at once. Fields
// that are still null do no harm, which lets copyGPUData undo a half-made copy through this path.
void freeBasic(gpuBasicData** slot) {
    gpuBasicData* b = *slot;
    if (b == nullptr) {
        return;
    }
    free(b->model);
    free(b->socketid);
    free(b->nvbits.mask);
    b->nvbits.ngpus = 0;
    b->nvbits.num_seg = 0;
    free(b);
    *slot = nullptr;
}

void freeExt(gpuExtData** slot) {
    gpuExtData* e = *slot;
    if (e == nullptr) {
        return;
    }
    free(e->runJobIDs);
    free(e->suspJobIDs);
    free(e->pendJobIDs);
    free(e);
    *slot = nullptr;
}

// A copy of count job ids, or null (for none too); *ok false when memory runs out.
int64_t* copyJobIds(const int64_t* ids, int count, bool* ok) {
    // No ids is a normal result and leaves *ok alone. A null return therefore means failure just
    // when *ok has turned false, and copyExt relies on that difference.
    if (ids == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<int64_t*>(malloc(sizeof(int64_t) * static_cast<size_t>(count)));
    if (copy == nullptr) {
        *ok = false;
        return nullptr;
    }
    memcpy(copy, ids, sizeof(int64_t) * static_cast<size_t>(count));
    return copy;
}

// On failure, what has been made so far stays in dst->bdata for copyGPUData to drop. The calloc
// matters for this: fields not reached yet are null when freeBasic frees them.
bool copyBasic(gpuData* dst, const gpuBasicData* src) {
    dst->bdata = static_cast<gpuBasicData*>(calloc(1, sizeof(gpuBasicData)));
    if (dst->bdata == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", "copyGPUData", "calloc", "dst->bdata");
        return false;
    }
    gpuBasicData* b = dst->bdata;
    b->model = putstr_(src->model);
    b->socketid = src->socketid != nullptr ? putstr_(src->socketid) : nullptr;
    b->mtotal = src->mtotal;
    b->major_factor = src->major_factor;
    b->minor_factor = src->minor_factor;
    b->avail_mem = src->avail_mem;
    b->rsv_mem = src->rsv_mem;
    b->nvbits.ngpus = src->nvbits.ngpus;
    // A source without a socket id is legitimate and gives a null copy, so a null socketid counts
    // as a failure only when there was a text to copy.
    if (b->model == nullptr || (src->socketid != nullptr && b->socketid == nullptr)) {
        return false;
    }
    // num_seg is set after the mask exists, so it stays 0 in a copy without a mask, although ngpus
    // was already copied above. Readers must therefore check the words and the mask, not just
    // ngpus.
    if (src->nvbits.mask != nullptr && src->nvbits.num_seg > 0) {
        size_t bytes = sizeof(int) * static_cast<size_t>(src->nvbits.num_seg);
        b->nvbits.mask = static_cast<int*>(malloc(bytes));
        if (b->nvbits.mask == nullptr) {
            return false;
        }
        memcpy(b->nvbits.mask, src->nvbits.mask, bytes);
        b->nvbits.num_seg = src->nvbits.num_seg;
    }
    return true;
}

bool copyExt(gpuData* dst, const gpuExtData* src) {
    dst->edata = static_cast<gpuExtData*>(calloc(1, sizeof(gpuExtData)));
    if (dst->edata == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", "copyGPUData", "calloc", "dst->edata");
        return false;
    }
    gpuExtData* e = dst->edata;
    e->jexcl = src->jexcl;
    e->mode = src->mode;
    e->temp = src->temp;
    e->ecc = src->ecc;
    e->pstate = src->pstate;
    e->ut = src->ut;
    e->mut = src->mut;
    memcpy(e->status, src->status, sizeof e->status);
    memcpy(e->error, src->error, sizeof e->error);
    bool ok = true;
    // Each count follows its copied array: a source with numRUN at 3 but no array gives 0, so that
    // loops over the copy do not index a null pointer. After a failed list the others are still
    // tried, and the false result makes copyGPUData drop them all.
    e->runJobIDs = copyJobIds(src->runJobIDs, src->numRUN, &ok);
    e->numRUN = e->runJobIDs != nullptr ? src->numRUN : 0;
    e->suspJobIDs = copyJobIds(src->suspJobIDs, src->numSUSP, &ok);
    e->numSUSP = e->suspJobIDs != nullptr ? src->numSUSP : 0;
    e->pendJobIDs = copyJobIds(src->pendJobIDs, src->numPEND, &ok);
    e->numPEND = e->pendJobIDs != nullptr ? src->numPEND : 0;
    return ok;
}

// The official name of a host, or the name as given when it does not resolve.
std::string officialName(const char* host) {
    char buffer[kHostNameSize];
    // The result may point into the local buffer, so it is returned as a std::string, which holds
    // its own characters.
    const char* official = ns_getHostNameByName_(host, buffer, sizeof buffer);
    return official != nullptr ? official : host;
}

bool gpuTrace() {
    return logclassArray[LC2_GPU] != 0;
}

}  // namespace

int copyGPUKeyVals_(struct keyVal** dst, const struct keyVal* src, int count) {
    *dst = nullptr;
    if (src == nullptr || count <= 0) {
        return 0;
    }
    auto* copy = static_cast<keyVal*>(calloc(static_cast<size_t>(count), sizeof(keyVal)));
    if (copy == nullptr) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].key = src[i].key != nullptr ? strdup(src[i].key) : nullptr;
        copy[i].value = src[i].value != nullptr ? strdup(src[i].value) : nullptr;
        if ((src[i].key != nullptr && copy[i].key == nullptr) ||
            (src[i].value != nullptr && copy[i].value == nullptr)) {
            // Pair i may already hold one of its two texts, so the cleanup includes it: a failure
            // at i = 2 frees pairs 0 to 2 and then the array. *dst is still null at this point.
            int made = i + 1;
            freeGPUKeyVals_(&copy, &made);
            return -1;
        }
    }
    *dst = copy;
    return 0;
}

void freeGPUKeyVals_(struct keyVal** pairs, int* count) {
    // A null array with a count above 0 is accepted: the loop is skipped and both are still reset.
    for (int i = 0; *pairs != nullptr && i < *count; ++i) {
        free((*pairs)[i].key);
        free((*pairs)[i].value);
    }
    free(*pairs);
    *pairs = nullptr;
    *count = 0;
}

// Take slots {A, A, B} with A at 2 and B at 2 because of another holder. The first loop brings A
// to 0, which drops its contents, and B to 1. The second loop frees A once and clears both of its
// slots, while B and its slot stay as they are.
void releaseGPURecords_(struct gpuData** slots, int count) {
    for (int i = 0; slots != nullptr && i < count; ++i) {
        releaseGPUData(slots[i]);
    }
    // Only now are the records freed: a record in two slots is released
    // twice before anyone looks at its count, and freed once.
    for (int i = 0; slots != nullptr && i < count; ++i) {
        gpuData* gpu = slots[i];
        if (gpu == nullptr || gpu->ref > 0) {
            continue;
        }
        // Later slots with the same pointer are cleared before the free. Otherwise the outer loop
        // would reach them and read the count from freed memory.
        for (int j = i + 1; j < count; ++j) {
            if (slots[j] == gpu) {
                slots[j] = nullptr;
            }
        }
        free(gpu);
        slots[i] = nullptr;
    }
}

namespace {

// Leaves the struct, its id and its count in place. The pointers become null, so calling it again
// on the same record finds nothing left to free.
void dropContents(gpuData* gpu) {
    freeBasic(&gpu->bdata);
    freeExt(&gpu->edata);
    freeGPUKeyVals_(&gpu->kvs, &gpu->numkvs);
}

}  // namespace

void releaseGPUData(struct gpuData* gpu) {
    // The count is lowered inside the condition. A record at 2 goes to 1 and keeps its contents,
    // one at 1 goes to 0 and loses them, and a freshly decoded one at 0 goes to -1 and loses them
    // too.
    if (gpu == nullptr || --gpu->ref > 0) {
        return;
    }
    dropContents(gpu);
}

// dst must be initialised, because its old pointers are freed first. It must also differ from src,
// whose contents would otherwise be gone before they are copied.
int copyGPUData(struct gpuData* dst, const struct gpuData* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    // The destination is the copy's alone: what it held goes whatever its
    // count said, rather than being overwritten and lost.
    dropContents(dst);
    dst->ref = 0;
    // The pairs come last for a reason: dst->numkvs is still 0 here, so if a later part could
    // fail, dropContents would free the pair array but lose its texts.
    bool ok = (src->bdata == nullptr || copyBasic(dst, src->bdata)) &&
              (src->edata == nullptr || copyExt(dst, src->edata)) &&
              copyGPUKeyVals_(&dst->kvs, src->kvs, src->numkvs) == 0;
    if (!ok) {
        dropContents(dst);
        return -1;
    }
    dst->numkvs = dst->kvs != nullptr ? src->numkvs : 0;
    dst->id = src->id;
    return 0;
}

// Both allocations come before dst or a reference count is touched, so a failure changes neither
// side. The old slots and pairs of dst are overwritten without being freed, so it must own none on
// entry. Although src is const, the counts of its records do change.
int copyGPUHostData(struct gpuHostData* dst, const struct gpuHostData* src) {
    if (dst == nullptr || src == nullptr || src->ngpus <= 0 || src->gdata == nullptr) {
        return -1;
    }
    auto** slots =
        static_cast<gpuData**>(calloc(static_cast<size_t>(src->ngpus), sizeof(gpuData*)));
    keyVal* pairs = nullptr;
    if (slots == nullptr || copyGPUKeyVals_(&pairs, src->kvs, src->numkvs) < 0) {
        free(slots);
        return -1;
    }
    dst->gdata = slots;
    dst->ngpus = src->ngpus;
    dst->avail_shared_ngpus = src->avail_shared_ngpus;
    dst->avail_excl_ngpus = src->avail_excl_ngpus;
    dst->alloc_jsexcl_ngpus = src->alloc_jsexcl_ngpus;
    for (int i = 0; i < src->ngpus; ++i) {
        if (src->gdata[i] != nullptr) {
            slots[i] = src->gdata[i];
            // A decoded host's records start at 0 though the host holds
            // them: counted as one, so that freeing the host first leaves
            // the copy's records whole.
            if (slots[i]->ref < 1) {
                slots[i]->ref = 1;
            }
            // A record listed once goes to 2 whether it came in at 0 or at 1. Freeing the source
            // host then leaves it at 1, held by the copy.
            ++slots[i]->ref;
        }
    }
    dst->kvs = pairs;
    dst->numkvs = pairs != nullptr ? src->numkvs : 0;
    return 0;
}

int freeHostInfoExt(struct gpuHostData* data) {
    if (data == nullptr) {
        return 0;
    }
    data->avail_shared_ngpus = 0;
    data->avail_excl_ngpus = 0;
    data->alloc_jsexcl_ngpus = 0;
    // Needs gdata and ngpus as they were, so it runs before the slot array is freed and the count
    // is reset.
    releaseGPURecords_(data->gdata, data->ngpus);
    freeGPUKeyVals_(&data->kvs, &data->numkvs);
    free(data->gdata);
    data->gdata = nullptr;
    data->ngpus = 0;
    return 0;
}

void encodeNvlinkStringForGPU(const struct gpuBasicData* bdata, char** result) {
    *result = nullptr;
    if (bdata == nullptr || bdata->nvbits.ngpus <= 0 || bdata->nvbits.num_seg <= 0 ||
        bdata->nvbits.mask == nullptr) {
        return;
    }
    // No more characters than the mask holds bits: a count above the
    // words' bits would read past the mask.
    long bits = static_cast<long>(bdata->nvbits.num_seg) * 32;
    // With 40 GPUs, one mask word gives 32 characters and two words give 40.
    long wanted = bdata->nvbits.ngpus < bits ? bdata->nvbits.ngpus : bits;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(wanted) + 1));
    if (text == nullptr) {
        return;
    }
    for (long j = 0; j < wanted; ++j) {
        // The lowest bit comes first: a mask word of 3 with 4 GPUs gives "1100". GPU 33 is read
        // from bit 1 of word 1.
        unsigned word = static_cast<unsigned>(bdata->nvbits.mask[j / 32]);
        text[j] = (word >> (j % 32)) & 1u ? '1' : '0';
    }
    text[wanted] = '\0';
    *result = text;
}

void dumpGPUData(const struct gpuData* gpu) {
    if (gpu == nullptr) {
        return;
    }
    if (gpu->bdata != nullptr) {
        const gpuBasicData* b = gpu->bdata;
        char* nvlink = nullptr;
        encodeNvlinkStringForGPU(b, &nvlink);
        vy_syslog(9,
                  "[ID:%d, REF: %d, MODEL:%s, MTOTAL:%d MB, FACTOR: %d.%d, AVAILMEM: %d KB, RSV: "
                  "%d KB, SOCKET: %s, NVLINK: %s",
                  gpu->id, gpu->ref, b->model != nullptr ? b->model : "", b->mtotal,
                  b->major_factor, b->minor_factor, b->avail_mem, b->rsv_mem,
                  b->socketid != nullptr ? b->socketid : "", nvlink != nullptr ? nvlink : "-");
        free(nvlink);
        return;
    }
    vy_syslog(9,
              "[ID:%d, REF: %d, MODEL:-, MTOTAL:- KB, FACTOR: -, AVAILMEM: - MB, RSV: - KB, "
              "NVLINK: -",
              gpu->id, gpu->ref);
    if (gpu->edata != nullptr) {
        const gpuExtData* e = gpu->edata;
        // The precision arguments limit the reading of both texts to their arrays, even if a
        // terminating zero is missing.
        vy_syslog(9,
                  "[ID:%d, REF: %d, TEMP: %d, ECC: %d, PSTATE: %d, UT: %.2f, MUT: %.2f, status: "
                  "%.*s, error: %.*s]",
                  gpu->id, gpu->ref, e->temp, e->ecc, e->pstate, static_cast<double>(e->ut),
                  static_cast<double>(e->mut), static_cast<int>(sizeof e->status), e->status,
                  static_cast<int>(sizeof e->error), e->error);
    }
}

int add2GPUHDataTab(void* hostRecord, struct hTable* table) {
    if (hostRecord == nullptr || table == nullptr) {
        return -1;
    }
    // Reads the record's first member without knowing its type, so a record whose first member is
    // something other than the name pointer must not be passed in.
    const char* name = *static_cast<char**>(hostRecord);
    if (name == nullptr) {
        return -1;
    }
    std::string official = officialName(name);
    int isNew = 0;
    hEnt* entry = h_addEnt_(table, official.c_str(), &isNew);
    if (entry == nullptr) {
        vy_syslog(3, "%s: %s() failed.", "add2GPUHDataTab", "h_addEnt_");
        return -1;
    }
    // The first record entered for a host stays. A second one, even under an alias that resolves
    // to the same official name, is refused rather than replacing it.
    if (!isNew) {
        return -1;
    }
    // The table owns the one-pointer cell; the record stays the caller's.
    auto** cell = static_cast<void**>(malloc(sizeof(void*)));
    if (cell == nullptr) {
        // Left in place, the entry would have no record behind it, and a later attempt to add the
        // host would be refused as a duplicate.
        h_removeEnt_(table, entry);
        return -1;
    }
    *cell = hostRecord;
    entry->hData = cell;
    return 0;
}

void* getGPUHDataFromTab(const char* host, struct hTable* table) {
    if (host == nullptr || table == nullptr) {
        return nullptr;
    }
    std::string official = officialName(host);
    hEnt* entry = h_getEnt_(table, official.c_str());
    if (entry == nullptr || entry->hData == nullptr) {
        if (gpuTrace()) {
            vy_syslog(7, "%s: cannot find the gpu data on host <%s>", "getGPUHDataFromTab",
                      official.c_str());
        }
        return nullptr;
    }
    // hData points to the cell, and the cell holds the caller's record pointer, hence the extra
    // dereference.
    return *static_cast<void**>(entry->hData);
}

int add2GPUJobTab(int64_t jobId, struct hTable* table) {
    if (table == nullptr || jobId <= 0) {
        return -1;
    }
    int isNew = 0;
    // isNew is not consulted, so adding an id that is already present succeeds as well.
    if (h_addEnt_(table, jobId2Str(jobId), &isNew) == nullptr) {
        vy_syslog(3, "%s: %s() failed.", "add2GPUJobTab", "h_addEnt_");
        return -1;
    }
    return 0;
}

int removeFromGPUJobTab(int64_t jobId, struct hTable* table) {
    if (table == nullptr || jobId <= 0) {
        return -1;
    }
    const char* key = jobId2Str(jobId);
    if (gpuTrace()) {
        vy_syslog(7, "%s: remove job <%s> from gpu job table", "removeFromGPUJobTab", key);
    }
    hEnt* entry = h_getEnt_(table, key);
    // An id that is not in the table is no error: the result is 0 either way.
    if (entry != nullptr) {
        h_unlinkEnt_(table, entry);
    }
    return 0;
}
