// The GPU data at the end of a batch host entry.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/gpuRecordOps.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/keyValues.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// The smallest a GPU is on the wire: id, two flags and its pairs' count.
constexpr size_t kGpuBytes = 16;

// The 0 is the coders' failure result. Nested coders each log on the way out, so one unreadable
// word leaves a trail such as mask[3], nvbits, bdata, gdata[0].
int fail(const char* step, const char* routine, const char* field) {
    vy_syslog(LOG_ERR, "%s: %s() failed, %s.", step, routine, field);
    return 0;
}

int failAt(const char* step, const char* routine, const char* format, int index) {
    char field[48];
    snprintf(field, sizeof field, format, index);
    return fail(step, routine, field);
}

// Frees what the record holds, not the record. Clearing num_seg with the mask keeps a count from
// outliving its array.
void releaseBasic(gpuBasicData* b) {
    free(b->model);
    free(b->socketid);
    free(b->nvbits.mask);
    b->model = nullptr;
    b->socketid = nullptr;
    b->nvbits.mask = nullptr;
    b->nvbits.num_seg = 0;
}

// Drops all three lists at once, so a failed read in one also discards those decoded before it;
// the null pointers and zero counts leave a record that can be released again.
void releaseJobIds(gpuExtData* e) {
    free(e->runJobIDs);
    free(e->suspJobIDs);
    free(e->pendJobIDs);
    e->runJobIDs = e->suspJobIDs = e->pendJobIDs = nullptr;
    e->numRUN = e->numSUSP = e->numPEND = 0;
}

int codeNvlink(XDR* xdrs, nvlink* nv) {
    if (xdrs->x_op == XDR_FREE) {
        free(nv->mask);
        nv->mask = nullptr;
        nv->num_seg = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Overwrites the mask pointer without freeing it, so a decode needs a record that owns
        // nothing; the ones codeGpu hands down are fresh from calloc.
        memset(nv, 0, sizeof *nv);
    }
    if (!xdr_int(xdrs, &nv->ngpus)) {
        return fail("xdr_nvlink", "xdr_int", "ngpus");
    }
    if (!xdr_int(xdrs, &nv->num_seg)) {
        return fail("xdr_nvlink", "xdr_int", "num_seg");
    }
    if (xdrs->x_op == XDR_DECODE) {
        int fits = 0;
        nv->mask = static_cast<int*>(xdrCallocArray_(xdrs, nv->num_seg, sizeof(int), 4, &fits));
        if (!fits) {
            nv->num_seg = 0;
            return fail("xdr_nvlink", "calloc", "mask");
        }
    } else if (nv->num_seg < 0 || (nv->num_seg > 0 && nv->mask == nullptr)) {
        return fail("xdr_nvlink", "xdr_int", "num_seg");
    }
    for (int i = 0; i < nv->num_seg; ++i) {
        if (!xdr_int(xdrs, &nv->mask[i])) {
            return failAt("xdr_nvlink", "xdr_int", "mask[%d]", i);
        }
    }
    return 1;
}

int codeBasic(XDR* xdrs, gpuBasicData* b) {
    if (xdrs->x_op == XDR_FREE) {
        releaseBasic(b);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        memset(b, 0, sizeof *b);
    }
    if (!xdr_ownedText_(xdrs, &b->model)) {
        return fail("xdr_gpuBasicData", "xdr_var_string", "model");
    }
    // Row order is wire order, and the names serve only the log. Moving a row changes the format
    // for both sides.
    struct {
        int* value;
        const char* name;
    } ints[] = {{&b->mtotal, "mtotal"},
                {&b->major_factor, "major_factor"},
                {&b->minor_factor, "minor_factor"},
                {&b->avail_mem, "avail_mem"},
                {&b->rsv_mem, "rsv_mem"}};
    for (const auto& field : ints) {
        if (!xdr_int(xdrs, field.value)) {
            return fail("xdr_gpuBasicData", "xdr_int", field.name);
        }
    }
    if (!xdr_ownedText_(xdrs, &b->socketid)) {
        return fail("xdr_gpuBasicData", "xdr_var_string", "socketid");
    }
    if (!codeNvlink(xdrs, &b->nvbits)) {
        return fail("xdr_gpuBasicData", "xdr_nvlink", "nvbits");
    }
    return 1;
}

// One of the three job lists of a GPU: its count, then each id as job
// number and array index.
int codeJobList(XDR* xdrs, gpuExtData* e, int* count, int64_t** ids, const char* countName,
                const char* listName) {
    if (!xdr_int(xdrs, count)) {
        return fail("xdr_gpuExtData", "xdr_int", countName);
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Each id travels as two ints, hence the 8 bytes per element given here. A refused count
        // is set to 0, so that it does not stand beside a missing list.
        int fits = 0;
        *ids = static_cast<int64_t*>(xdrCallocArray_(xdrs, *count, sizeof(int64_t), 8, &fits));
        if (!fits) {
            *count = 0;
            return fail("xdr_gpuExtData", "calloc", listName);
        }
    } else if (*count < 0 || (*count > 0 && *ids == nullptr)) {
        return fail("xdr_gpuExtData", "xdr_int", countName);
    }
    for (int i = 0; i < *count; ++i) {
        int number = 0;
        int index = 0;
        if (xdrs->x_op == XDR_ENCODE) {
            jobId64To32((*ids)[i], &number, &index);
        }
        if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &index)) {
            // Ids already stored are given up with the other lists, and releaseJobIds clears this
            // count too. The message below uses only locals and the list's name, so the release
            // does not affect it.
            if (xdrs->x_op == XDR_DECODE) {
                releaseJobIds(e);
            }
            char field[96];
            snprintf(field, sizeof field, "%s[%d]:%d:%d", listName, i, number, index);
            return fail("xdr_gpuExtData", "xdr_int", field);
        }
        if (xdrs->x_op == XDR_DECODE) {
            (*ids)[i] = jobId32To64(number, index);
        }
    }
    return 1;
}

int codeExt(XDR* xdrs, gpuExtData* e) {
    if (xdrs->x_op == XDR_FREE) {
        // Status and error are buffers inside the record, so they are emptied; the job lists are
        // heap arrays and are freed.
        e->status[0] = '\0';
        e->error[0] = '\0';
        releaseJobIds(e);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        memset(e, 0, sizeof *e);
    }
    struct {
        int* value;
        const char* name;
    } ints[] = {{&e->jexcl, "jexcl"},
                {&e->mode, "mode"},
                {&e->temp, "temp"},
                {&e->ecc, "ecc"},
                {&e->pstate, "pstate"}};
    for (const auto& field : ints) {
        if (!xdr_int(xdrs, field.value)) {
            return fail("xdr_gpuExtData", "xdr_int", field.name);
        }
    }
    if (!xdr_float(xdrs, &e->ut)) {
        return fail("xdr_gpuExtData", "xdr_float", "ut");
    }
    if (!xdr_float(xdrs, &e->mut)) {
        return fail("xdr_gpuExtData", "xdr_float", "mut");
    }
    if (!xdr_textSlot_(xdrs, e->status, sizeof e->status, GPU_STATUS_LEN)) {
        return fail("xdr_gpuExtData", "xdr_string", "status");
    }
    if (!xdr_textSlot_(xdrs, e->error, sizeof e->error, GPU_ERROR_LEN)) {
        return fail("xdr_gpuExtData", "xdr_string", "error");
    }
    return codeJobList(xdrs, e, &e->numRUN, &e->runJobIDs, "numRUN", "runJobIDs") &&
           codeJobList(xdrs, e, &e->numSUSP, &e->suspJobIDs, "numSUSP", "suspJobIDs") &&
           codeJobList(xdrs, e, &e->numPEND, &e->pendJobIDs, "numPEND", "pendJobIDs");
}

template <typename T>
int present(XDR* xdrs, T** part, int flag) {
    // Only a decode has to make the part; on an encode a flag of 1 already means the pointer is
    // set. A flag other than 1 leaves the pointer as it was, null in a slot fresh from calloc.
    if (xdrs->x_op == XDR_DECODE && flag == 1) {
        *part = static_cast<T*>(calloc(1, sizeof(T)));
        return *part != nullptr;
    }
    return 1;
}

int codeGpu(XDR* xdrs, gpuData* gpu, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        // ref does not travel. A decoded GPU starts at 0, and lowering that by one gives -1, which
        // is within the "0 or below" at which releaseDecodedGpuData_ lets a GPU go.
        gpu->id = 0;
        gpu->ref = 0;
    }
    // Taken from the pointers for an encode; a decode overwrites both with the stream's words.
    // Both flags travel before either part, so the steps below must keep their sequence: id, two
    // flags, bdata, edata, pairs.
    int hasBData = gpu->bdata != nullptr ? 1 : 0;
    int hasEData = gpu->edata != nullptr ? 1 : 0;
    if (!xdr_int(xdrs, &gpu->id)) {
        return fail("xdr_gpuData", "xdr_int", "id");
    }
    if (!xdr_int(xdrs, &hasBData)) {
        return fail("xdr_gpuData", "xdr_int", "hasBData");
    }
    if (!xdr_int(xdrs, &hasEData)) {
        return fail("xdr_gpuData", "xdr_int", "hasEData");
    }
    if (!present(xdrs, &gpu->bdata, hasBData) || !present(xdrs, &gpu->edata, hasEData)) {
        return 0;
    }
    if (hasBData == 1 && !codeBasic(xdrs, gpu->bdata)) {
        return fail("xdr_gpuData", "xdr_gpuBasicData", "bdata");
    }
    if (hasEData == 1 && !codeExt(xdrs, gpu->edata)) {
        return fail("xdr_gpuData", "xdr_gpuExtData", "edata");
    }
    if (!xdr_kvs(xdrs, &gpu->numkvs, &gpu->kvs, hdr)) {
        return fail("xdr_gpuData", "xdr_kvs", "kvs");
    }
    return 1;
}

// Runs for encode and decode only, as its caller returns earlier in free mode. A failed decode
// leaves the record attached to the host, and clearing the host's pool entry releases it.
int codeHostData(XDR* xdrs, gpuHostData* data, VYRHeader* hdr) {
    int count = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        // Null slots are not sent, so the count is of filled ones: slots holding a GPU, null and a
        // GPU give 2, and the receiver has them at 0 and 1.
        for (int i = 0; data->gdata != nullptr && i < data->ngpus; ++i) {
            count += data->gdata[i] != nullptr ? 1 : 0;
        }
    } else {
        memset(data, 0, sizeof *data);
    }
    if (!xdr_int(xdrs, &count)) {
        return fail("xdr_gpuHostData", "xdr_int", "ngpus");
    }
    if (!xdr_int(xdrs, &data->avail_shared_ngpus)) {
        return fail("xdr_gpuHostData", "xdr_int", "avail_shared_ngpus");
    }
    if (!xdr_int(xdrs, &data->avail_excl_ngpus)) {
        return fail("xdr_gpuHostData", "xdr_int", "avail_excl_ngpus");
    }
    if (!xdr_int(xdrs, &data->alloc_jsexcl_ngpus)) {
        return fail("xdr_gpuHostData", "xdr_int", "alloc_jsexcl_ngpus");
    }
    if (xdrs->x_op == XDR_DECODE) {
        int fits = 0;
        data->gdata = static_cast<gpuData**>(
            xdrCallocArray_(xdrs, count, sizeof(gpuData*), kGpuBytes, &fits));
        if (!fits) {
            return fail("xdr_gpuHostData", "calloc", "gdata");
        }
        // The slots are counted before they are filled, so that a failure
        // part way leaves a record the free pass releases whole.
        data->ngpus = count;
        // Zeroed records are needed here: codeGpu does not touch the pointer of an absent part.
        for (int i = 0; i < count; ++i) {
            data->gdata[i] = static_cast<gpuData*>(calloc(1, sizeof(gpuData)));
            if (data->gdata[i] == nullptr) {
                return failAt("xdr_gpuHostData", "calloc", "gdata[%d]", i);
            }
        }
    }
    for (int i = 0; data->gdata != nullptr && i < data->ngpus; ++i) {
        // On an encode this skips the same null slots the count left out; the two tests have to
        // agree or the receiver would misread what follows.
        if (data->gdata[i] != nullptr && !codeGpu(xdrs, data->gdata[i], hdr)) {
            return failAt("xdr_gpuHostData", "xdr_gpuData", "gdata[%d]", i);
        }
    }
    if (!xdr_kvs(xdrs, &data->numkvs, &data->kvs, hdr)) {
        return fail("xdr_gpuHostData", "xdr_kvs", "kvs");
    }
    return 1;
}

// Decides whether a record needs more than its flag word on the wire. Each thing codeHostData
// sends is tested here, and a field added there needs a test here too, or an otherwise empty
// record would lose it.
bool allZero(const gpuHostData& data) {
    int slots = 0;
    for (int i = 0; data.gdata != nullptr && i < data.ngpus; ++i) {
        slots += data.gdata[i] != nullptr ? 1 : 0;
    }
    return slots == 0 && data.avail_shared_ngpus == 0 && data.avail_excl_ngpus == 0 &&
           data.alloc_jsexcl_ngpus == 0 && (data.numkvs == 0 || data.kvs == nullptr);
}

}  // namespace

int xdr_hostInfoEnt_gpuData_(XDR* xdrs, struct gpuHostData** gpuData, struct VYRHeader* hdr) {
    int version = xdrVersionOf_(hdr);
    if (xdrs->x_op == XDR_FREE) {
        // Nothing is released here; clearEntry calls releaseDecodedGpuData_ for that.
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Null marks a host whose sender brought no GPU data, unlike the zero-filled record made
        // below when the data came as all zero.
        if (version < 34 || hdr == nullptr || (hdr->reserved0 & HOST_GPU_DATA_FLAG) == 0) {
            *gpuData = nullptr;
            return 1;
        }
    } else {
        if (version < 34) {
            return 1;
        }
        // The bit is set while the body is being coded, so a header written to the stream earlier
        // does not carry this change.
        if (version == 34 && hdr != nullptr) {
            hdr->reserved0 |= HOST_GPU_DATA_FLAG;
        }
    }
    // A receiver makes zero-filled GPU data for every host of a sender that
    // carries them, flagged or not; all-zero data therefore travel as the
    // flag alone, and a decoded host encodes again to the bytes it came from.
    int hasGpuData = *gpuData != nullptr && !allZero(**gpuData) ? 1 : 0;
    if (!xdr_int(xdrs, &hasGpuData)) {
        return fail("xdr_hostInfoEnt_gpuData", "xdr_int", "hasGpuData");
    }
    // Replaces the pointer without freeing an old record, so the host must have been cleared
    // first.
    if (xdrs->x_op == XDR_DECODE) {
        *gpuData = static_cast<gpuHostData*>(calloc(1, sizeof(gpuHostData)));
        if (*gpuData == nullptr) {
            return fail("xdr_hostInfoEnt_gpuData", "pcc_calloc", "gpuData");
        }
    }
    return hasGpuData != 1 || codeHostData(xdrs, *gpuData, hdr);
}

void releaseDecodedGpuData_(struct gpuHostData** place) {
    if (*place == nullptr) {
        return;
    }
    // Contents go first, then the record itself; the null left behind lets a second call return at
    // once.
    freeHostInfoExt(*place);
    free(*place);
    *place = nullptr;
}
