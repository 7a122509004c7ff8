/*
 * Sends and receives C records by walking tables that describe their fields, so that peers whose
 * records differ can still understand each other. A message holds the type table, then each
 * reachable object behind a header of four ints, then four words of -1. Encoding numbers the
 * objects and writes pointers as those numbers. Decoding links the sender's types to the local
 * descriptions, goes over the objects once to allocate them and again to fill them and restore
 * pointers. Sizes are worked out before the data is written, so the size functions must cover
 * everything the coders put out.
 */
#include "batchlib/comm/describedStruct.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/comm/complexMetadata.h"

namespace {

// These adapters give the coders the one signature a primitive's description can hold. The cast
// trusts the description: a field described with the wrong primitive is read as the wrong type.
int xdrFloatPrim(XDR* xdrs, void* value) {
    return xdr_float(xdrs, static_cast<float*>(value));
}
int xdrTimePrim(XDR* xdrs, void* value) {
    return xdr_time_t(xdrs, static_cast<time_t*>(value));
}
int xdrStringPrim(XDR* xdrs, void* value) {
    return xdr_VAR_string(xdrs, static_cast<char**>(value));
}
int xdrLongPrim(XDR* xdrs, void* value) {
    return xdr_int64Halves(xdrs, static_cast<uint64_t*>(value));
}
int xdrIntPrim(XDR* xdrs, void* value) {
    return xdr_int(xdrs, static_cast<int*>(value));
}
int xdrOpaquePrim(XDR* xdrs, void* value) {
    return xdr_OPAQUEDATA_(xdrs, static_cast<OPAQUEDATA*>(value));
}

// Limits no real description reaches; a peer's table beyond them is refused.
const int kMaxTypes = 4096;
const int kMaxFields = 4096;

}  // namespace

// The columns are the name, the size in memory, the coder, the size on the wire and the size
// function. A float takes 8 bytes on the wire although xdr_float moves 4; codeSized steps over the
// rest.
const primitiveInfo xdr_prim_float = {"float", 4, xdrFloatPrim, 8, nullptr};
const primitiveInfo xdr_prim_time_t = {"time_t", 8, xdrTimePrim, 8, nullptr};
// A wire size of -1 means that the length depends on the value, and the size function must then be
// given.
const primitiveInfo xdr_prim_string = {"string", 8, xdrStringPrim, -1, xdrsize_strField_};
const primitiveInfo xdr_prim_long = {"long", 8, xdrLongPrim, 8, nullptr};
const primitiveInfo xdr_prim_int = {"int", 4, xdrIntPrim, 4, nullptr};
const primitiveInfo xdr_prim_opaque = {"opaque", 16, xdrOpaquePrim, -1, xdrsize_OPAQUEDATA_};

// The columns are the field number, name, offset, kind, primitive and nested description. The
// field number is what peers match on, so an existing one must keep its meaning. The end row holds
// the record's size in the offset column, and allocation and array steps rely on it.
const structInfo _structinfo_kvPairElem[] = {
    {0, "key", offsetof(KVPair, key), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {1, "val", offsetof(KVPair, val), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {-1, nullptr, sizeof(KVPair), FIELDTYPE_END, nullptr, nullptr},
};
// A kind of 0 or more marks an array and gives the number of the field that counts it. Here kvs
// has kind 0, so with numkvs 3 it must point to three pairs in one block.
const structInfo _structinfo_queueKVP[] = {
    {0, "numkvs", offsetof(queueKVP, numkvs), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "kvs", offsetof(queueKVP, kvs), 0, nullptr, _structinfo_kvPairElem},
    {-1, nullptr, sizeof(queueKVP), FIELDTYPE_END, nullptr, nullptr},
};
// Laid out as the user entry's extension: two ints, 8 bytes.
const structInfo _structinfo__userInfoExt_t[] = {
    {0, "maxPendSlots", 0, FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "numPendJobs", 4, FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {-1, nullptr, 8, FIELDTYPE_END, nullptr, nullptr},
};
const structInfo _structinfo_KVPair[] = {
    {0, "numKVP", offsetof(KVPairList, numKVP), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "array", offsetof(KVPairList, array), 0, nullptr, _structinfo_kvPairElem},
    {-1, nullptr, sizeof(KVPairList), FIELDTYPE_END, nullptr, nullptr},
};
// The data field points to a single opaque value, which travels as an object of its own with a
// count of 1.
const structInfo _structinfo_proxyReq[] = {
    {0, "options", offsetof(proxyReq, options), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "fromHost", offsetof(proxyReq, fromHost), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {2, "fromIPaddrs", offsetof(proxyReq, fromIPaddrs), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {3, "fromPort", offsetof(proxyReq, fromPort), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "data", offsetof(proxyReq, data), FIELDTYPE_POINTER, &xdr_prim_opaque, nullptr},
    {-1, nullptr, sizeof(proxyReq), FIELDTYPE_END, nullptr, nullptr},
};

const structInfo _structinfo__jgrpReqExt_t[] = {
    {0, "new_owner_id", offsetof(_jgrpReqExt_t, new_owner_id), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {1, "new_owner", offsetof(_jgrpReqExt_t, new_owner), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {-1, nullptr, sizeof(_jgrpReqExt_t), FIELDTYPE_END, nullptr, nullptr},
};
const structInfo _structinfo_pendingReasonSummary[] = {
    {0, "reasonmsg", offsetof(pendingReasonSummary, reasonmsg), FIELDTYPE_ELEM, &xdr_prim_string,
     nullptr},
    {1, "reasoncategory", offsetof(pendingReasonSummary, reasoncategory), FIELDTYPE_ELEM,
     &xdr_prim_int, nullptr},
    {2, "pendjobsnum", offsetof(pendingReasonSummary, pendjobsnum), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {3, "occurrence", offsetof(pendingReasonSummary, occurrence), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {4, "candidateflag", offsetof(pendingReasonSummary, candidateflag), FIELDTYPE_ELEM,
     &xdr_prim_int, nullptr},
    {-1, nullptr, sizeof(pendingReasonSummary), FIELDTYPE_END, nullptr, nullptr},
};
// Each array is counted by the field just before it, hence the kinds 0, 2, 4 and 6. The four share
// one description and so one row in the type table.
const structInfo _structinfo_jobPendingSummary[] = {
    {0, "nMainreasons", offsetof(jobPendingSummary, nMainreasons), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {1, "mainreasons", offsetof(jobPendingSummary, mainreasons), 0, nullptr,
     _structinfo_pendingReasonSummary},
    {2, "nHostreasons", offsetof(jobPendingSummary, nHostreasons), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {3, "hostreasons", offsetof(jobPendingSummary, hostreasons), 2, nullptr,
     _structinfo_pendingReasonSummary},
    {4, "nCandidaterns", offsetof(jobPendingSummary, nCandidaterns), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {5, "candidaterns", offsetof(jobPendingSummary, candidaterns), 4, nullptr,
     _structinfo_pendingReasonSummary},
    {6, "nNoncandidaterns", offsetof(jobPendingSummary, nNoncandidaterns), FIELDTYPE_ELEM,
     &xdr_prim_int, nullptr},
    {7, "noncandidaterns", offsetof(jobPendingSummary, noncandidaterns), 6, nullptr,
     _structinfo_pendingReasonSummary},
    {-1, nullptr, sizeof(jobPendingSummary), FIELDTYPE_END, nullptr, nullptr},
};

const structInfo _structinfo_job_resize_request[] = {
    {0, "jobId", offsetof(job_resize_request, jobId), FIELDTYPE_ELEM, &xdr_prim_long, nullptr},
    {1, "options", offsetof(job_resize_request, options), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {2, "min", offsetof(job_resize_request, min), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {3, "max", offsetof(job_resize_request, max), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "notifyCmd", offsetof(job_resize_request, notifyCmd), FIELDTYPE_ELEM, &xdr_prim_string,
     nullptr},
    {-1, nullptr, sizeof(job_resize_request), FIELDTYPE_END, nullptr, nullptr},
};

const structInfo _structinfo_extJobInfoHead[] = {
    {0, "planTime", offsetof(extJobInfoHead, planTime), FIELDTYPE_ELEM, &xdr_prim_time_t, nullptr},
    {1, "options", offsetof(extJobInfoHead, options), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {-1, nullptr, sizeof(extJobInfoHead), FIELDTYPE_END, nullptr, nullptr},
};

namespace {

// A copy of at most n characters of the field, terminated: the field itself
// need not be.
char* fixedTextCopy(const void* field, size_t n) {
    // The extra zeroed byte ends a text that fills all n characters of the field.
    char* copy = static_cast<char*>(calloc(n + 1, 1));
    if (copy != nullptr) {
        strncpy(copy, static_cast<const char*>(field), n);
    }
    return copy;
}

// Sends a character array held inside a record as a text of varying length. A received text is cut
// to n characters, and one that fills the field has no terminator, so readers must limit
// themselves to n. Free mode has nothing to do, since the characters are part of the record.
int xdrFixedText(XDR* xdrs, void* field, size_t n) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    char* copy = xdrs->x_op == XDR_ENCODE ? fixedTextCopy(field, n) : nullptr;
    if (xdrs->x_op == XDR_ENCODE && copy == nullptr) {
        return 0;
    }
    int ok = xdr_VAR_string(xdrs, &copy);
    if (ok && xdrs->x_op == XDR_DECODE) {
        // A null text from the peer leaves the field all zeros.
        memset(field, 0, n);
        if (copy != nullptr) {
            strncpy(static_cast<char*>(field), copy, n);
        }
    }
    // Releases the encoder's copy or the decoder's received text; both are temporary.
    free(copy);
    return ok;
}

int xdrsizeFixedText(const void* field, size_t n) {
    char* copy = fixedTextCopy(field, n);
    // Without memory for the copy the size of a full field is assumed: 20 characters give (21 &
    // ~3) + 8 = 28, the same as n + 8.
    int size = copy != nullptr ? xdrsize_strField_(&copy) : static_cast<int>(n) + 8;
    free(copy);
    return size;
}

}  // namespace

int xdr_20char(XDR* xdrs, void* field) {
    return xdrFixedText(xdrs, field, 20);
}
int xdr_1024char(XDR* xdrs, void* field) {
    return xdrFixedText(xdrs, field, 1024);
}
int xdrsize_20char(const void* field) {
    return xdrsizeFixedText(field, 20);
}
int xdrsize_1024char(const void* field) {
    return xdrsizeFixedText(field, 1024);
}
const primitiveInfo xdr_prim_20char = {"20char", 20, xdr_20char, -1, xdrsize_20char};
const primitiveInfo xdr_prim_1024char = {"1024char", 1024, xdr_1024char, -1, xdrsize_1024char};

// The job record's extension. Its arrays of primitives (affinities, masks,
// job ids) are counted by the field before them.
const structInfo _structinfo_jobAllocRsrc[] = {
    {0, "host", offsetof(jobAllocRsrc, host), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {1, "rsrc", offsetof(jobAllocRsrc, rsrc), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {2, "amount", offsetof(jobAllocRsrc, amount), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {3, "numAff", offsetof(jobAllocRsrc, numAff), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "aff", offsetof(jobAllocRsrc, aff), 3, &xdr_prim_string, nullptr},
    {-1, nullptr, sizeof(jobAllocRsrc), FIELDTYPE_END, nullptr, nullptr},
};
// The dots in the names are only text for messages; the members are flat. The mask array is
// counted by field 8.
const structInfo _structinfo_jobGpuBasic[] = {
    {0, "model", offsetof(jobGpuBasic, model), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {1, "mtotal", offsetof(jobGpuBasic, mtotal), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {2, "major_factor", offsetof(jobGpuBasic, major_factor), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {3, "minor_factor", offsetof(jobGpuBasic, minor_factor), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {4, "avail_mem", offsetof(jobGpuBasic, avail_mem), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {5, "rsv_mem", offsetof(jobGpuBasic, rsv_mem), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {6, "socketid", offsetof(jobGpuBasic, socketid), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {7, "nvbits.ngpus", offsetof(jobGpuBasic, nvbits_ngpus), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {8, "nvbits.num_seg", offsetof(jobGpuBasic, nvbits_num_seg), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {9, "nvbits.mask", offsetof(jobGpuBasic, nvbits_mask), 8, &xdr_prim_int, nullptr},
    {-1, nullptr, sizeof(jobGpuBasic), FIELDTYPE_END, nullptr, nullptr},
};
// The status and error texts lie inside the record, so they need no release, while the three id
// arrays are separate objects counted by the fields before them.
const structInfo _structinfo_jobGpuExt[] = {
    {0, "jexcl", offsetof(jobGpuExt, jexcl), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "mode", offsetof(jobGpuExt, mode), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {2, "temp", offsetof(jobGpuExt, temp), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {3, "ecc", offsetof(jobGpuExt, ecc), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "pstate", offsetof(jobGpuExt, pstate), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {5, "ut", offsetof(jobGpuExt, ut), FIELDTYPE_ELEM, &xdr_prim_float, nullptr},
    {6, "mut", offsetof(jobGpuExt, mut), FIELDTYPE_ELEM, &xdr_prim_float, nullptr},
    {7, "status", offsetof(jobGpuExt, status), FIELDTYPE_ELEM, &xdr_prim_20char, nullptr},
    {8, "error", offsetof(jobGpuExt, error), FIELDTYPE_ELEM, &xdr_prim_1024char, nullptr},
    {9, "numRUN", offsetof(jobGpuExt, numRUN), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {10, "runJobIDs", offsetof(jobGpuExt, runJobIDs), 9, &xdr_prim_long, nullptr},
    {11, "numSUSP", offsetof(jobGpuExt, numSUSP), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {12, "suspJobIDs", offsetof(jobGpuExt, suspJobIDs), 11, &xdr_prim_long, nullptr},
    {13, "numPEND", offsetof(jobGpuExt, numPEND), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {14, "pendJobIDs", offsetof(jobGpuExt, pendJobIDs), 13, &xdr_prim_long, nullptr},
    {-1, nullptr, sizeof(jobGpuExt), FIELDTYPE_END, nullptr, nullptr},
};
// The two FIELDTYPE_POINTER fields lead to single optional records: a null one travels as object
// number -1 and comes back as null.
const structInfo _structinfo_jobGpu[] = {
    {0, "id", offsetof(jobGpu, id), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "bdata", offsetof(jobGpu, bdata), FIELDTYPE_POINTER, nullptr, _structinfo_jobGpuBasic},
    {2, "edata", offsetof(jobGpu, edata), FIELDTYPE_POINTER, nullptr, _structinfo_jobGpuExt},
    {3, "numkvs", offsetof(jobGpu, numkvs), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "kvs", offsetof(jobGpu, kvs), 3, nullptr, _structinfo_kvPairElem},
    {5, "ref", offsetof(jobGpu, ref), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {-1, nullptr, sizeof(jobGpu), FIELDTYPE_END, nullptr, nullptr},
};
const structInfo _structinfo_jobGpuTask[] = {
    {0, "taskid", offsetof(jobGpuTask, taskid), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "ngpus", offsetof(jobGpuTask, ngpus), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {2, "gdata", offsetof(jobGpuTask, gdata), 1, nullptr, _structinfo_jobGpu},
    {3, "numkvs", offsetof(jobGpuTask, numkvs), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "kvs", offsetof(jobGpuTask, kvs), 3, nullptr, _structinfo_kvPairElem},
    {-1, nullptr, sizeof(jobGpuTask), FIELDTYPE_END, nullptr, nullptr},
};
const structInfo _structinfo_jobGpuHost[] = {
    {0, "hostname", offsetof(jobGpuHost, hostname), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {1, "flag", offsetof(jobGpuHost, flag), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {2, "ngpus", offsetof(jobGpuHost, ngpus), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {3, "memrsv", offsetof(jobGpuHost, memrsv), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {4, "num_task", offsetof(jobGpuHost, num_task), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {5, "tdata", offsetof(jobGpuHost, tdata), 4, nullptr, _structinfo_jobGpuTask},
    {6, "numkvs", offsetof(jobGpuHost, numkvs), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {7, "kvs", offsetof(jobGpuHost, kvs), 6, nullptr, _structinfo_kvPairElem},
    {-1, nullptr, sizeof(jobGpuHost), FIELDTYPE_END, nullptr, nullptr},
};
// The top of a chain of arrays: hosts hold tasks, tasks hold GPUs, and each level carries its own
// count and its own key-value pairs.
const structInfo _structinfo_jobGpuAlloc[] = {
    {0, "num_hosts", offsetof(jobGpuAlloc, num_hosts), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "hData", offsetof(jobGpuAlloc, hData), 0, nullptr, _structinfo_jobGpuHost},
    {-1, nullptr, sizeof(jobGpuAlloc), FIELDTYPE_END, nullptr, nullptr},
};
const structInfo _structinfo_extJobInfoReply[] = {
    {0, "flag", offsetof(extJobInfoReply, flag), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "estRunTimeHow", offsetof(extJobInfoReply, estRunTimeHow), FIELDTYPE_ELEM, &xdr_prim_int,
     nullptr},
    {2, "futureAlloc.allocPriority", offsetof(extJobInfoReply, allocPriority), FIELDTYPE_ELEM,
     &xdr_prim_int, nullptr},
    {3, "futureAlloc.allocStartTime", offsetof(extJobInfoReply, allocStartTime), FIELDTYPE_ELEM,
     &xdr_prim_time_t, nullptr},
    {4, "futureAlloc.allocFinishTime", offsetof(extJobInfoReply, allocFinishTime), FIELDTYPE_ELEM,
     &xdr_prim_time_t, nullptr},
    {5, "futureAlloc.allocNumRsrc", offsetof(extJobInfoReply, allocNumRsrc), FIELDTYPE_ELEM,
     &xdr_prim_int, nullptr},
    {6, "futureAlloc.allocRsrc", offsetof(extJobInfoReply, allocRsrc), 5, nullptr,
     _structinfo_jobAllocRsrc},
    {7, "gpuAlloc", offsetof(extJobInfoReply, gpuAlloc), FIELDTYPE_POINTER, nullptr,
     _structinfo_jobGpuAlloc},
    {-1, nullptr, sizeof(extJobInfoReply), FIELDTYPE_END, nullptr, nullptr},
};

// One object of a record: its number, address, type row and element count,
// and its encoded size once computed.
struct complexObject {
    // The root has number 0, and collectComplex gives every later object its index in the list.
    int num;
    char* addr;
    int typeNum;
    // The elements lie one after another from addr; a plain pointer has a count of 1.
    int count;
    // Zero means not computed yet, and encodeComplex then works it out.
    long size;
};
struct complexObjects {
    // The list's order is the order of the objects on the wire.
    std::vector<complexObject> list;
    // Lets an object reached through several pointers be sent once and keeps a cycle from running
    // on.
    std::unordered_map<const void*, int> byAddr;  // address to index in list
};

namespace {

const structInfo* endOf(const structInfo* sinfo) {
    while (sinfo->kind != FIELDTYPE_END) {
        ++sinfo;
    }
    return sinfo;
}

// The size comes from the local description and not from the peer. A row linked to no description
// gives 0.
int memSizeOf(const complexTypeRow* row) {
    if (row->prim != nullptr) {
        return row->prim->memSize;
    }
    return row->sinfo != nullptr ? endOf(row->sinfo)->offset : 0;
}

const structInfo* fieldByNum(const structInfo* sinfo, int num) {
    for (const structInfo* field = sinfo; field != nullptr && field->kind != FIELDTYPE_END;
         ++field) {
        if (field->fieldNum == num) {
            return field;
        }
    }
    return nullptr;
}

// An array's kind is its counter's field number, which works because the FIELDTYPE_ marks are
// negative.
bool isPointerKind(int kind) {
    return kind == FIELDTYPE_POINTER || kind >= 0;
}

// The local type table: descriptions to type numbers.
struct LocalTypes {
    int count = 0;
    complexTypeRow* rows = nullptr;
    // Keyed by the address of a description, so two tables with equal contents would count as two
    // types.
    std::unordered_map<const void*, int> byDesc;
    // Frees the rows and their triples, so nothing may keep a row pointer once this object is
    // gone.
    ~LocalTypes() { freeMetadata_(count, rows); }
    // The nested description comes first, in the same way as createMetadata picks its key. After a
    // build from the same root every pointer field reached from there has a number.
    int typeOf(const structInfo* field) const {
        const void* target =
            field->nested != nullptr ? static_cast<const void*>(field->nested) : field->prim;
        auto found = byDesc.find(target);
        return found != byDesc.end() ? found->second : -1;
    }
    bool build(const structInfo* root) {
        if (createMetadata(root, &count, &rows) < 0) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            byDesc[rows[i].sinfo != nullptr ? static_cast<const void*>(rows[i].sinfo)
                                            : rows[i].prim] = rows[i].typeNum;
        }
        return true;
    }
};

// Must follow encodeObject case by case: 4 bytes for a pointer, the bare size of a text, a length
// word plus the value for other varying primitives, and the fixed size for the rest. A
// job_resize_request whose command is "abc" takes 8 + 4 + 4 + 4 + 12 = 32 bytes.
long elementSize(const complexTypeRow* row, const char* base) {
    if (row->prim != nullptr) {
        return row->prim->encodedSize >= 0 ? row->prim->encodedSize : row->prim->sizeFn(base);
    }
    long size = 0;
    for (const structInfo* field = row->sinfo; field->kind != FIELDTYPE_END; ++field) {
        const char* at = base + field->offset;
        if (isPointerKind(field->kind)) {
            size += 4;
        } else if (field->prim == &xdr_prim_string) {
            size += xdrsize_strField_(at);
        } else if (field->prim->encodedSize < 0) {
            size += field->prim->sizeFn(at) + 4;
        } else {
            size += field->prim->encodedSize;
        }
    }
    return size;
}

// Every distinct object reachable from the record, the root first.
bool collectComplex(void* record, const LocalTypes& types, complexObjects* objects) {
    // The root is object 0 of type 0 with one element. The decoder insists on exactly these
    // values.
    objects->list.push_back({0, static_cast<char*>(record), 0, 1, 0});
    objects->byAddr[record] = 0;
    // The list grows while it is walked, which reaches the objects level by level without
    // recursion, so a long chain cannot exhaust the stack.
    for (size_t next = 0; next < objects->list.size(); ++next) {
        // A copy, because the push_back below may move the list's storage.
        complexObject object = objects->list[next];
        const complexTypeRow& row = types.rows[object.typeNum];
        if (row.sinfo == nullptr) {
            continue;
        }
        int elemSize = memSizeOf(&row);
        for (int i = 0; i < object.count; ++i) {
            char* base = object.addr + static_cast<long>(i) * elemSize;
            for (const structInfo* field = row.sinfo; field->kind != FIELDTYPE_END; ++field) {
                if (!isPointerKind(field->kind)) {
                    continue;
                }
                char* target = *reinterpret_cast<char**>(base + field->offset);
                // A null array is passed over whatever its counter says. The counter should still
                // be 0, as countsFit at the receiver refuses a positive count without an array.
                if (target == nullptr) {
                    continue;
                }
                int count = 1;
                if (field->kind >= 0) {
                    const structInfo* counter = fieldByNum(row.sinfo, field->kind);
                    // The count is read as a plain int straight from the record, so the counter
                    // must be described as one.
                    if (counter == nullptr || counter->kind != FIELDTYPE_ELEM ||
                        counter->prim != &xdr_prim_int) {
                        return false;
                    }
                    // The counter belongs to the same element as the pointer, so each element of
                    // an array can have lists of its own length.
                    count = *reinterpret_cast<const int*>(base + counter->offset);
                    if (count < 0) {
                        return false;
                    }
                }
                int typeNum = types.typeOf(field);
                auto known = objects->byAddr.find(target);
                // An address met before is not added again, and the count of the first reference
                // stands. Reaching it under another type fails the walk, since one object can be
                // sent as only one type.
                if (known != objects->byAddr.end()) {
                    if (objects->list[known->second].typeNum != typeNum) {
                        return false;
                    }
                    continue;
                }
                int num = static_cast<int>(objects->list.size());
                objects->byAddr[target] = num;
                objects->list.push_back({num, target, typeNum, count, 0});
            }
        }
    }
    return true;
}

long objectSize(const complexObject& object, const LocalTypes& types) {
    const complexTypeRow& row = types.rows[object.typeNum];
    long size = 0;
    int elemSize = memSizeOf(&row);
    for (int i = 0; i < object.count; ++i) {
        size += elementSize(&row, object.addr + static_cast<long>(i) * elemSize);
    }
    return size;
}

// Codes one value and moves the stream to its start plus its size.
bool codeSized(XDR* xdrs, const primitiveInfo* prim, void* at, long size) {
    // The coder may move fewer bytes than the size, so the stream is placed by the size: a float
    // starting at 100 ends at 104 after xdr_float and is then moved to 108.
    u_int start = xdr_getpos(xdrs);
    return prim->xdr(xdrs, at) && xdr_setpos(xdrs, start + static_cast<u_int>(size));
}

bool encodeObject(XDR* xdrs, const complexObject& object, const LocalTypes& types,
                  const complexObjects& objects) {
    const complexTypeRow& row = types.rows[object.typeNum];
    int elemSize = memSizeOf(&row);
    for (int i = 0; i < object.count; ++i) {
        char* base = object.addr + static_cast<long>(i) * elemSize;
        if (row.prim != nullptr) {
            long size = row.prim->encodedSize >= 0 ? row.prim->encodedSize : row.prim->sizeFn(base);
            if (!codeSized(xdrs, row.prim, base, size)) {
                return false;
            }
            continue;
        }
        for (const structInfo* field = row.sinfo; field->kind != FIELDTYPE_END; ++field) {
            char* at = base + field->offset;
            bool ok = true;
            if (isPointerKind(field->kind)) {
                char* target = *reinterpret_cast<char**>(at);
                int num = -1;
                if (target != nullptr) {
                    // The lookup throws for an address that was not collected. A collection made
                    // by xdrsize_complex2 therefore holds only while the record's pointers stay as
                    // they were.
                    num = objects.list[objects.byAddr.at(target)].num;
                }
                ok = xdr_int(xdrs, &num);
            } else if (field->prim == &xdr_prim_string) {
                ok = xdr_VAR_string(xdrs, reinterpret_cast<char**>(at));
            } else if (field->prim->encodedSize < 0) {
                // The length word lets a receiver that does not know the field step over it.
                int size = field->prim->sizeFn(at);
                ok = xdr_int(xdrs, &size) && codeSized(xdrs, field->prim, at, size);
            } else {
                ok = codeSized(xdrs, field->prim, at, field->prim->encodedSize);
            }
            if (!ok) {
                return false;
            }
        }
    }
    return true;
}

// Releases the texts and opaque bytes an object's elements hold.
void freeElements(const complexTypeRow* row, char* addr, int count) {
    // Only memory owned directly by the elements goes. What pointer and array fields lead to is in
    // the caller's object list and is released from there, so a shared object is freed once.
    int elemSize = memSizeOf(row);
    for (int i = 0; i < count; ++i) {
        char* base = addr + static_cast<long>(i) * elemSize;
        auto release = [](const primitiveInfo* prim, char* at) {
            if (prim == &xdr_prim_string) {
                free(*reinterpret_cast<char**>(at));
                *reinterpret_cast<char**>(at) = nullptr;
            } else if (prim == &xdr_prim_opaque) {
                auto* opaque = reinterpret_cast<OPAQUEDATA*>(at);
                free(opaque->data);
                opaque->data = nullptr;
            }
        };
        if (row->prim != nullptr) {
            release(row->prim, base);
            continue;
        }
        for (const structInfo* field = row->sinfo; field != nullptr && field->kind != FIELDTYPE_END;
             ++field) {
            if (field->kind == FIELDTYPE_ELEM) {
                release(field->prim, base + field->offset);
            }
        }
    }
}

int encodeComplex(XDR* xdrs, void* record, const structInfo* root, complexObjects* given) {
    // Built again even when the objects are given: their type numbers refer to this table, so they
    // must have been collected with the same root description.
    LocalTypes types;
    if (!types.build(root)) {
        vy_syslog(LOG_WARNING, "%s: %s() failed.", "xdr_complex2", "createMetadata");
        return 0;
    }
    int count = types.count;
    if (!xdr_int(xdrs, &count)) {
        return 0;
    }
    // The types go out ahead of the objects because the receiver needs them to read the contents.
    for (int t = 0; t < types.count; ++t) {
        complexTypeRow& row = types.rows[t];
        if (!xdr_int(xdrs, &row.typeNum) || !xdr_int(xdrs, &row.nFields)) {
            return 0;
        }
        for (int i = 0; i < 3 * row.nFields; ++i) {
            if (!xdr_int(xdrs, &row.triples[i])) {
                return 0;
            }
        }
    }
    complexObjects collected;
    // Objects from an earlier size call save a second walk over the record.
    complexObjects* objects = given;
    if (objects == nullptr) {
        if (!collectComplex(record, types, &collected)) {
            return 0;
        }
        objects = &collected;
    }
    for (complexObject& object : objects->list) {
        long size = object.size > 0 ? object.size : objectSize(object, types);
        // An object without contents cannot be sent, so an array whose count is 0 must have a null
        // pointer.
        if (size <= 0 || size > INT32_MAX) {
            return 0;
        }
        // The size in the header lets the receiver pass over objects whose type it does not know.
        int header[4] = {object.num, object.typeNum, object.count, static_cast<int>(size)};
        for (int& word : header) {
            if (!xdr_int(xdrs, &word)) {
                return 0;
            }
        }
        u_int start = xdr_getpos(xdrs);
        // The stream is set to the announced size because texts may take less than was counted:
        // "abc" is counted as 12 bytes and fills 8.
        if (!encodeObject(xdrs, object, types, *objects) ||
            !xdr_setpos(xdrs, start + static_cast<u_int>(size))) {
            return 0;
        }
    }
    // The end mark has the length of a header, so the receiver can read four words each time and
    // test the first.
    int end = -1;
    for (int i = 0; i < 4; ++i) {
        if (!xdr_int(xdrs, &end)) {
            return 0;
        }
    }
    return 1;
}

// A received object as the decoder keeps it.
struct Received {
    // Owned by the decoder until decoding succeeds, except for the root, which is the caller's
    // record.
    char* addr;
    complexTypeRow* row;
    int count;
};

// The steps must run in order: readTypes fills the table, firstPass gives every known object its
// memory, and secondPass stores the values and pointers. If any step fails, release undoes the
// allocations.
struct Decoder {
    XDR* xdrs;
    void* record;
    complexTypeTable table{0, nullptr};
    std::vector<complexTypeRow> rows;
    // The rows point into these inner vectors and the table points to the rows, so both vectors
    // get their length once, before any such pointer is taken.
    std::vector<std::vector<int>> triples;
    // Keyed by the number the sender gave; objects of types without a local description are left
    // out.
    std::map<int, Received> objects;
    // The number of elements allocated at each address, against which countsFit checks the
    // counters.
    std::unordered_map<const void*, int> countByAddr;

    bool readInt(int* value) { return xdr_int(xdrs, value) != 0; }
    bool fits(long bytes) {
        // A negative remainder sets no limit, and then only a negative request is refused.
        long left = xdrRemaining_(xdrs);
        return bytes >= 0 && (left < 0 || bytes <= left);
    }

    bool readTypes(const structInfo* root) {
        int count = 0;
        // Each type takes at least two words, so the count is held against 8 bytes apiece before
        // any memory is sized by it: 4096 types need 32768 bytes still to come.
        if (!readInt(&count) || count < 1 || count > kMaxTypes || !fits(8L * count)) {
            return false;
        }
        rows.resize(static_cast<size_t>(count));
        triples.resize(static_cast<size_t>(count));
        for (int t = 0; t < count; ++t) {
            int typeNum = 0;
            int nFields = 0;
            if (!readInt(&typeNum) || !readInt(&nFields) || typeNum < 0 || nFields < 0 ||
                nFields > kMaxFields || !fits(12L * nFields)) {
                return false;
            }
            // Types are looked up by number and the first match wins, so a repeated number would
            // hide the later row.
            for (int seen = 0; seen < t; ++seen) {
                if (rows[static_cast<size_t>(seen)].typeNum == typeNum) {
                    return false;
                }
            }
            triples[static_cast<size_t>(t)].resize(3 * static_cast<size_t>(nFields));
            for (int& word : triples[static_cast<size_t>(t)]) {
                if (!readInt(&word)) {
                    return false;
                }
            }
            // A field described twice would be decoded twice, the second
            // time over what the first made: such a type is refused.
            const std::vector<int>& described = triples[static_cast<size_t>(t)];
            for (size_t a = 0; a < described.size(); a += 3) {
                for (size_t b = a + 3; b < described.size(); b += 3) {
                    if (described[a] == described[b]) {
                        return false;
                    }
                }
            }
            rows[static_cast<size_t>(t)] = {
                typeNum, nFields, triples[static_cast<size_t>(t)].data(), nullptr, nullptr};
        }
        table.count = count;
        table.rows = rows.data();
        // Type 0 stands for the root on both sides; a table without it has no starting point for
        // the links.
        complexTypeRow* rootRow = complexTypeRowOf_(&table, 0);
        if (rootRow == nullptr) {
            return false;
        }
        // Rows that no local field leads to stay unlinked, and their objects are skipped later.
        // This is how data from a peer with more fields is tolerated.
        collectMetadataTree(&table, rootRow, nullptr, root);
        return rootRow->sinfo == root;
    }

    // Reads the headers and allocates, but leaves the contents alone. An object may point to one
    // that comes later, or to itself, so all addresses must be known before any pointer is filled
    // in.
    bool firstPass(u_int* start) {
        *start = xdr_getpos(xdrs);
        for (;;) {
            int header[4];
            for (int& word : header) {
                if (!readInt(&word)) {
                    return false;
                }
            }
            int num = header[0];
            int typeNum = header[1];
            int count = header[2];
            int size = header[3];
            if (num == -1) {
                return true;
            }
            // A repeated number would replace the earlier address in the map, and that block could
            // no longer be released.
            if (typeNum < 0 || num < 0 || count < 1 || size < 0 || !fits(size) ||
                objects.count(num) != 0) {
                return false;
            }
            complexTypeRow* row = complexTypeRowOf_(&table, typeNum);
            if (row == nullptr) {
                return false;
            }
            u_int contents = xdr_getpos(xdrs);
            // An object whose type has no local description gets no memory; its contents are
            // stepped over.
            if (row->sinfo != nullptr || row->prim != nullptr) {
                // The local element size is used, so the two sides may lay out the same record
                // differently.
                int elemSize = memSizeOf(row);
                // Every element takes at least a byte on the wire, unless its
                // type has no fields: then the count is bounded outright.
                long bound = row->nFields > 0 || row->prim != nullptr ? size : 1024;
                if (count > bound || elemSize <= 0) {
                    return false;
                }
                char* addr = nullptr;
                if (num == 0) {
                    // The root is written into the caller's record, which has room for one element
                    // of the root type.
                    if (typeNum != 0 || count != 1) {
                        return false;
                    }
                    addr = static_cast<char*>(record);
                    // The old contents are wiped without being released, so a record that still
                    // owns memory must be freed before it is decoded into.
                    memset(addr, 0, static_cast<size_t>(elemSize));
                } else {
                    addr = static_cast<char*>(
                        calloc(static_cast<size_t>(count), static_cast<size_t>(elemSize)));
                    if (addr == nullptr) {
                        return false;
                    }
                }
                objects[num] = {addr, row, count};
                countByAddr[addr] = count;
            }
            // The announced size leads to the next header whether the object was kept or not.
            if (!xdr_setpos(xdrs, contents + static_cast<u_int>(size))) {
                return false;
            }
        }
    }

    bool skip(long bytes) {
        return fits(bytes) && xdr_setpos(xdrs, xdr_getpos(xdrs) + static_cast<u_int>(bytes));
    }

    // Reads one field as the sender's triple of field number, code and referenced type describes
    // it. In queueKVP, numkvs arrives as 0, 4, -1, a plain value of 4 bytes, and kvs as 1, 4, 1, a
    // reference to type 1. Code -2 is a text and -1 a value behind a length word. A field unknown
    // here, or known as another kind, is still read past so that the next one starts in the right
    // place.
    bool decodeField(char* base, const structInfo* sinfo, const int* triple) {
        int fieldNum = triple[0];
        int code = triple[1];
        int ref = triple[2];
        const structInfo* field = fieldByNum(sinfo, fieldNum);
        if (code == -2) {
            if (field != nullptr && field->kind == FIELDTYPE_ELEM &&
                field->prim == &xdr_prim_string) {
                return xdr_VAR_string(xdrs, reinterpret_cast<char**>(base + field->offset)) != 0;
            }
            // A text nobody wants is decoded and dropped, which moves the stream by exactly its
            // length.
            char* dropped = nullptr;
            bool ok = xdr_VAR_string(xdrs, &dropped) != 0;
            free(dropped);
            return ok;
        }
        if (code == -1) {
            int size = 0;
            if (!readInt(&size) || !fits(size)) {
                return false;
            }
            // Texts are left out because senders give them code -2 and no length word.
            if (field != nullptr && field->kind == FIELDTYPE_ELEM && field->prim != nullptr &&
                field->prim->encodedSize < 0 && field->prim != &xdr_prim_string) {
                return codeSized(xdrs, field->prim, base + field->offset, size);
            }
            return skip(size);
        }
        // A plain int also has code 4; the referenced type, -1 for plain values, tells the two
        // apart.
        if (code == 4 && ref >= 0) {
            int num = 0;
            if (!readInt(&num)) {
                return false;
            }
            // The object number has been read already, so nothing is left to skip.
            if (field == nullptr || !isPointerKind(field->kind)) {
                return true;
            }
            char** slot = reinterpret_cast<char**>(base + field->offset);
            if (num == -1) {
                *slot = nullptr;
                return true;
            }
            auto found = objects.find(num);
            complexTypeRow* expected = complexTypeRowOf_(&table, ref);
            // The object must be of the type the field refers to, and that
            // type linked to this very field's description.
            if (found == objects.end() || expected == nullptr || found->second.row != expected ||
                (field->nested != nullptr ? expected->sinfo != field->nested
                                          : expected->prim != field->prim)) {
                return false;
            }
            *slot = found->second.addr;
            return true;
        }
        if (code < 0) {
            return false;
        }
        // The sizes must agree. A value sent with 8 bytes for a field of 4 is skipped, and the
        // field keeps the 0 it got in the first pass.
        if (field != nullptr && field->kind == FIELDTYPE_ELEM && field->prim != nullptr &&
            field->prim->encodedSize == code) {
            return fits(code) && codeSized(xdrs, field->prim, base + field->offset, code);
        }
        return skip(code);
    }

    // An array field's count may not exceed the elements its object holds.
    bool countsFit(char* base, const structInfo* sinfo) {
        for (const structInfo* field = sinfo; field->kind != FIELDTYPE_END; ++field) {
            if (!isPointerKind(field->kind)) {
                continue;
            }
            char* target = *reinterpret_cast<char**>(base + field->offset);
            // A null pointer counts as 0 elements. With an object of 3 pairs, numkvs 3 passes and
            // 2 is refused, and numkvs 1 without an array is refused too.
            int slots = target != nullptr ? countByAddr[target] : 0;
            if (field->kind >= 0) {
                const structInfo* counter = fieldByNum(sinfo, field->kind);
                if (counter == nullptr || counter->prim != &xdr_prim_int) {
                    return false;
                }
                int count = *reinterpret_cast<int*>(base + counter->offset);
                // An array whose count the record does not give (a count
                // field the sender left out or described as another) would
                // neither encode again nor release its elements.
                if (count < 0 || count > slots || (target != nullptr && count != slots)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Goes over the same bytes again from the first header. The first pass has checked the
    // headers, so only the end mark is tested here.
    bool secondPass(u_int start) {
        if (!xdr_setpos(xdrs, start)) {
            return false;
        }
        for (;;) {
            int header[4];
            for (int& word : header) {
                if (!readInt(&word)) {
                    return false;
                }
            }
            if (header[0] == -1) {
                return true;
            }
            u_int contents = xdr_getpos(xdrs);
            // A number that is not found belongs to an object the first pass left out.
            auto found = objects.find(header[0]);
            if (found != objects.end()) {
                const Received& object = found->second;
                int elemSize = memSizeOf(object.row);
                for (int i = 0; i < object.count; ++i) {
                    char* base = object.addr + static_cast<long>(i) * elemSize;
                    if (object.row->prim != nullptr) {
                        const primitiveInfo* prim = object.row->prim;
                        bool ok = prim->encodedSize >= 0
                                      ? fits(prim->encodedSize) &&
                                            codeSized(xdrs, prim, base, prim->encodedSize)
                                      : prim->xdr(xdrs, base) != 0;
                        if (!ok) {
                            return false;
                        }
                        continue;
                    }
                    // The fields follow the sender's table and not the local one, as that is the
                    // order of the bytes.
                    for (int f = 0; f < object.row->nFields; ++f) {
                        if (!decodeField(base, object.row->sinfo, object.row->triples + 3 * f)) {
                            return false;
                        }
                    }
                    // Checked only after all fields of the element are in, because a counter may
                    // be sent after its array.
                    if (!countsFit(base, object.row->sinfo)) {
                        return false;
                    }
                }
            }
            // Passes over what the fields left unread, such as the spare bytes counted for a text.
            if (!xdr_setpos(xdrs, contents + static_cast<u_int>(header[3]))) {
                return false;
            }
        }
    }

    // Also works on objects that were not filled yet, because their memory started as zeros. Of
    // object 0 only the contents go, as the block is the caller's.
    void release() {
        for (auto& entry : objects) {
            freeElements(entry.second.row, entry.second.addr, entry.second.count);
            if (entry.first != 0) {
                free(entry.second.addr);
            }
        }
        objects.clear();
    }
};

int decodeComplex(XDR* xdrs, void* record, const structInfo* root) {
    Decoder decoder;
    decoder.xdrs = xdrs;
    decoder.record = record;
    u_int start = 0;
    // A message without its root object describes nothing.
    if (decoder.readTypes(root) && decoder.firstPass(&start) && decoder.objects.count(0) != 0 &&
        decoder.secondPass(start)) {
        // Objects no field of the record points to (a reference the sender
        // described as another kind) would be lost: they go now, and a
        // record that cannot be walked is refused.
        LocalTypes types;
        // The record is walked again with the local types, in the same way as for encoding, so a
        // record accepted here can also be walked by freeComplex_.
        complexObjects reached;
        if (types.build(root) && collectComplex(record, types, &reached)) {
            for (auto& entry : decoder.objects) {
                if (entry.first != 0 && reached.byAddr.count(entry.second.addr) == 0) {
                    freeElements(entry.second.row, entry.second.addr, entry.second.count);
                    free(entry.second.addr);
                }
            }
            // From here the record owns its objects, and the caller releases them with
            // freeComplex_.
            return 1;
        }
    }
    // Every failure ends here, with the objects still listed in the decoder. The record is zeroed
    // afterwards so that it keeps no pointer to freed memory.
    decoder.release();
    memset(record, 0, static_cast<size_t>(endOf(root)->offset));
    return 0;
}

}  // namespace

complexTypeRow* complexTypeRowOf_(complexTypeTable* table, int typeNum) {
    for (int i = 0; table != nullptr && i < table->count; ++i) {
        if (table->rows[i].typeNum == typeNum) {
            return &table->rows[i];
        }
    }
    return nullptr;
}

// Gives each description reachable from the root a row, numbered in the order of discovery. For
// queueKVP, row 0 holds the triples 0, 4, -1 and 1, 4, 1, and row 1, the pair, holds 0, -2, -1 and
// 1, -2, -1. On success the caller owns the rows and releases them with freeMetadata_.
int createMetadata(const structInfo* root, int* count, complexTypeRow** rowsOut) {
    if (root == nullptr || count == nullptr || rowsOut == nullptr) {
        return -1;
    }
    std::vector<complexTypeRow> rows;
    std::unordered_map<const void*, int> byDesc;
    // The triples are plain malloc blocks because they outlive the vector, so each early return
    // has to free them by hand.
    auto fail = [&rows]() {
        for (complexTypeRow& row : rows) {
            free(row.triples);
        }
        return -1;
    };
    rows.push_back({0, 0, nullptr, root, nullptr});
    byDesc[root] = 0;
    // Walks by index, since rows are added on the way and a reference into the vector would not
    // survive that.
    for (size_t next = 0; next < rows.size(); ++next) {
        const structInfo* sinfo = rows[next].sinfo;
        // A primitive has no fields, so its row keeps no triples.
        if (sinfo == nullptr) {
            continue;
        }
        std::vector<int> triples;
        for (const structInfo* field = sinfo; field->kind != FIELDTYPE_END; ++field) {
            if (field->kind == FIELDTYPE_ELEM) {
                if (field->prim == nullptr || field->nested != nullptr) {
                    vy_syslog(LOG_DEBUG,
                              "%s: field <%s> of type FIELDTYPE_ELEM must reference a primitive, "
                              "and not reference STRUCTINFO",
                              "createMetadata", field->name != nullptr ? field->name : "");
                    return fail();
                }
                // The code tells the receiver how to find the end of the value: -2 for a text, -1
                // for a value behind a length word, else the fixed size, such as 8 for a float.
                int code = field->prim == &xdr_prim_string ? -2
                           : field->prim->encodedSize < 0  ? -1
                                                           : field->prim->encodedSize;
                triples.insert(triples.end(), {field->fieldNum, code, -1});
                continue;
            }
            const void* target =
                field->nested != nullptr ? static_cast<const void*>(field->nested) : field->prim;
            // A pointer field must name what it points to, and a kind below FIELDTYPE_POINTER is
            // neither a pointer nor an array.
            if (target == nullptr || field->kind < FIELDTYPE_POINTER) {
                return fail();
            }
            // A type gets its number before its own fields are read, so a description that refers
            // to itself finds its row here and the walk ends.
            auto found = byDesc.find(target);
            int typeNum;
            if (found == byDesc.end()) {
                typeNum = static_cast<int>(rows.size());
                byDesc[target] = typeNum;
                rows.push_back({typeNum, 0, nullptr, field->nested,
                                field->nested == nullptr ? field->prim : nullptr});
            } else {
                typeNum = found->second;
            }
            triples.insert(triples.end(), {field->fieldNum, 4, typeNum});
        }
        rows[next].nFields = static_cast<int>(triples.size() / 3);
        // A description without fields keeps a null pointer and a count of 0, which loops over the
        // count handle.
        if (!triples.empty()) {
            rows[next].triples = static_cast<int*>(malloc(triples.size() * sizeof(int)));
            if (rows[next].triples == nullptr) {
                return fail();
            }
            memcpy(rows[next].triples, triples.data(), triples.size() * sizeof(int));
        }
    }
    *rowsOut = static_cast<complexTypeRow*>(malloc(rows.size() * sizeof(complexTypeRow)));
    if (*rowsOut == nullptr) {
        return fail();
    }
    memcpy(*rowsOut, rows.data(), rows.size() * sizeof(complexTypeRow));
    *count = static_cast<int>(rows.size());
    return 0;
}

void freeMetadata_(int count, complexTypeRow* rows) {
    for (int i = 0; rows != nullptr && i < count; ++i) {
        free(rows[i].triples);
    }
    free(rows);
}

// Returns the exact length that xdr_complex2 will write, or -1. A caller that asks for the objects
// can pass them on to the encoder and spare it the second walk.
int xdrsize_complex2(void* record, const structInfo* root, complexObjects** objectsOut) {
    LocalTypes types;
    if (record == nullptr || !types.build(root)) {
        vy_syslog(LOG_WARNING, "%s: %s() failed.", "xdrsize_complex2", "createMetadata");
        return -1;
    }
    auto* objects = new complexObjects;
    if (!collectComplex(record, types, objects)) {
        vy_syslog(LOG_WARNING, "%s: %s() failed.", "xdrsize_complex2", "collectComplex");
        delete objects;
        return -1;
    }
    // The type count takes 4 bytes and the end mark 16; each type adds 8 and 12 per field, each
    // object 16 and its contents. A queueKVP with the one pair "abc" and "de" gives 20 + 32 + 32
    // for the types, 16 + 8 for the root and 16 + 12 + 8 for the pair, 144 in all.
    long size = 4 + 16;
    for (int t = 0; t < types.count; ++t) {
        size += 8 + 12L * types.rows[t].nFields;
    }
    for (complexObject& object : objects->list) {
        // Kept in the object so that encodeComplex need not compute it again.
        object.size = objectSize(object, types);
        size += 16 + object.size;
    }
    if (objectsOut != nullptr) {
        *objectsOut = objects;
    } else {
        delete objects;
    }
    // The objects have been handed over by now, so the caller must release them with
    // freeComplexObjects_ even when the total is too large and -1 comes back.
    return size > INT32_MAX ? -1 : static_cast<int>(size);
}

int xdrsize_complex(void* record, const structInfo* root) {
    return xdrsize_complex2(record, root, nullptr);
}

void freeComplexObjects_(complexObjects* objects) {
    delete objects;
}

// The objects matter only when encoding and may be null; the other two modes ignore them. Whoever
// made them still owns them after the call.
int xdr_complex2(XDR* xdrs, void* record, const structInfo* root, complexObjects* objects) {
    if (xdrs == nullptr || record == nullptr || root == nullptr) {
        return 0;
    }
    switch (xdrs->x_op) {
        case XDR_ENCODE:
            return encodeComplex(xdrs, record, root, objects);
        case XDR_DECODE:
            return decodeComplex(xdrs, record, root);
        case XDR_FREE: {
            LocalTypes types;
            complexObjects all;
            // All objects are collected before anything is freed, because the walk reads its
            // pointers out of the very blocks that go.
            if (!types.build(root) || !collectComplex(record, types, &all)) {
                return 0;
            }
            for (complexObject& object : all.list) {
                freeElements(&types.rows[object.typeNum], object.addr, object.count);
            }
            for (complexObject& object : all.list) {
                // The root belongs to the caller, so only its contents are released.
                if (object.num != 0) {
                    free(object.addr);
                }
            }
            // With all pointers null, releasing the record a second time finds only the root.
            memset(record, 0, static_cast<size_t>(endOf(root)->offset));
            return 1;
        }
    }
    return 0;
}

int xdr_complex(XDR* xdrs, void* record, const structInfo* root) {
    return xdr_complex2(xdrs, record, root, nullptr);
}

void freeComplex_(void* record, const structInfo* root) {
    XDR xdrs{};
    // The operation is all that free mode reads of the stream, so no buffer is attached.
    xdrs.x_op = XDR_FREE;
    (void)xdr_complex(&xdrs, record, root);
}

int xdr_OPAQUEDATA_(XDR* xdrs, OPAQUEDATA* value) {
    if (xdrs->x_op == XDR_FREE) {
        free(value->data);
        value->data = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &value->count)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_OPAQUEDATA_", "xdr_opaque");
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        value->data = nullptr;
        long left = xdrRemaining_(xdrs);
        // The count is checked against the bytes left before memory is requested for it. A count
        // of 0 is accepted and leaves the data null.
        if (value->count < 0 || (left >= 0 && value->count > left)) {
            return 0;
        }
        if (value->count >= 1) {
            value->data = static_cast<char*>(calloc(static_cast<size_t>(value->count), 1));
            if (value->data == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_OPAQUEDATA_", "calloc");
                return 0;
            }
        }
    }
    // When this fails in decoding, the block stays in value->data, and the decoder's release frees
    // it with the other contents.
    if (value->count > 0 && !xdr_opaque(xdrs, value->data, static_cast<u_int>(value->count))) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_OPAQUEDATA_", "xdr_opaque");
        return 0;
    }
    return 1;
}

// A null text travels as the length -1 and comes back as null, distinct from an empty text, whose
// length is 0. In decoding, the old pointer is overwritten without being freed, and on failure it
// is left as it was.
int xdr_VAR_string(XDR* xdrs, char** text) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            free(*text);
            *text = nullptr;
            return 1;
        case XDR_ENCODE: {
            if (*text == nullptr) {
                int none = -1;
                return xdr_int(xdrs, &none);
            }
            u_int bound = static_cast<u_int>(strlen(*text)) + 1;
            if (!xdr_string(xdrs, text, bound)) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_VAR_string", "xdr_string");
                return 0;
            }
            return 1;
        }
        case XDR_DECODE: {
            // The length is read here to check it and to size the buffer. The stream then goes
            // back to this position, because xdr_string reads the length itself.
            u_int start = xdr_getpos(xdrs);
            int length = 0;
            if (!xdr_int(xdrs, &length)) {
                return 0;
            }
            if (length == -1) {
                *text = nullptr;
                return 1;
            }
            long left = xdrRemaining_(xdrs);
            if (length < 0 || (left >= 0 && length > left)) {
                return 0;
            }
            // Handing xdr_string a buffer of our own keeps it from allocating one, so the text can
            // be released with free. The extra byte is for the terminator.
            char* fresh = static_cast<char*>(calloc(static_cast<size_t>(length) + 1, 1));
            if (fresh == nullptr || !xdr_setpos(xdrs, start) ||
                !xdr_string(xdrs, &fresh, static_cast<u_int>(length) + 1)) {
                free(fresh);
                vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_VAR_string", "xdr_string");
                return 0;
            }
            *text = fresh;
            return 1;
        }
    }
    return 0;
}

// Gives an upper limit that exceeds the real length by at most 4 bytes. "de" gives (3 & ~3) + 8 =
// 8, exactly its length word and padded text, while "abc" gives (4 & ~3) + 8 = 12 for the 8 bytes
// it fills. Peers step by the announced object size, so the spare bytes do no harm at the end of
// an object.
int xdrsize_strField_(const void* text) {
    const char* value = *static_cast<char* const*>(text);
    if (value == nullptr) {
        return 4;
    }
    return static_cast<int>((strlen(value) + 1) & ~static_cast<size_t>(3)) + 8;
}
