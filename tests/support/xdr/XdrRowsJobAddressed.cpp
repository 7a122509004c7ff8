// Rows of the records that address one job.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/jobAddressed.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// The job id fills both halves of the 64 bits, 12 above and 4321 below, giving 51539611873, so a
// coder that drops the upper half would change it. The builders here set it in variant 0 and often
// switch to a small id in variant 1. The rows then join each builder with its coder, mostly
// through simpleRow. The resize request differs: it has small adapters of its own for coding,
// estimating and releasing.
const int64_t kJob = int64_t{12} << 32 | 4321;

// The name is copied into the record's own storage and not duplicated on the heap. The added 1
// carries the terminating null, so the long variant needs 61 bytes of room in name.
void buildJobIdName(void* record, int variant) {
    auto* rec = static_cast<jobIdName*>(record);
    rec->jobId = variant == 0 ? kJob : 1;
    std::string name = variant == 0 ? "name" : letters(60);
    memcpy(rec->name, name.c_str(), name.size() + 1);
}

// Variant 0 mixes small positive numbers with a wide job id, while variant 1 has -1, zero and the
// smallest 32-bit int.
void buildJobIdNumbers(void* record, int variant) {
    auto* rec = static_cast<jobIdNumbers*>(record);
    rec->a = variant == 0 ? 3 : -1;
    rec->jobId = variant == 0 ? kJob : 0;
    rec->b = variant == 0 ? 9 : INT32_MIN;
}

// Variant 1 leaves numHosts and hosts as they were on entry, but still sets the job id and the
// text.
void buildJobHostListReq(void* record, int variant) {
    auto* rec = static_cast<jobHostListReq*>(record);
    rec->jobId = kJob;
    rec->a = 2;
    if (variant == 0) {
        rec->numHosts = 5;
        // The list must hold exactly as many texts as numHosts says. The lengths 63, 70, 62 and
        // 300 lie just below and above 64 bytes and far beyond, and the different starts make the
        // long names begin with a, b, c and d.
        rec->hosts = dupTexts({letters(63), "h2", letters(70, 1), letters(62, 2), letters(300, 3)});
    }
    rec->b = variant == 0 ? 17 : -1;
    rec->text = dupText(variant == 0 ? "text" : "");
}

void buildJobIdValue(void* record, int variant) {
    *static_cast<int64_t*>(record) = variant == 0 ? kJob : 0;
}

// Variant 0 yields -5, 5, 15 and 25, four distinct values with one negative, so a change of order
// is visible. Variant 1 repeats the largest int.
void buildFourInts(void* record, int variant) {
    auto* rec = static_cast<fourInts*>(record);
    for (int i = 0; i < 4; ++i) {
        rec->values[i] = variant == 0 ? i * 10 - 5 : INT32_MAX;
    }
}

// names and values are parallel arrays of count elements: "mem" belongs to 1024 and the name of
// 100 letters to -1. With a count of zero both pointers stay untouched.
void buildJobNameValueReq(void* record, int variant) {
    auto* rec = static_cast<jobNameValueReq*>(record);
    rec->jobId = kJob;
    rec->options = 0x101;
    rec->count = variant == 0 ? 2 : 0;
    if (variant == 0) {
        rec->names = dupTexts({"mem", letters(100)});
        rec->values = zeroed<int>(2);
        rec->values[0] = 1024;
        rec->values[1] = -1;
    }
    rec->text = dupText(variant == 0 ? "why" : letters(200));
}

unsigned estimateJobNameValueReq(const void* record) {
    return xdrsize_jobNameValueReq(static_cast<const jobNameValueReq*>(record));
}

void buildJobResize(void* record, int variant) {
    auto* rec = static_cast<job_resize_request*>(record);
    rec->jobId = variant == 0 ? kJob : 0;
    rec->options = variant == 0 ? 3 : 0;
    rec->min = variant == 0 ? 2 : 1;
    rec->max = variant == 0 ? 16 : 1;
    rec->notifyCmd = dupText(variant == 0 ? "/bin/notify" : "");
}

// A Row's coder is called with a header as third argument, but the resize coder takes none, so it
// is dropped here.
int jobResizeCoder(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_job_resize_request(xdrs, static_cast<job_resize_request*>(record));
}

// The size function wants a mutable pointer, hence the const_cast. Its result is signed, and a
// negative one becomes 0; a plain cast would turn -1 into 4294967295.
unsigned estimateJobResize(const void* record) {
    int size =
        xdrsize_job_resize_request(static_cast<job_resize_request*>(const_cast<void*>(record)));
    return size > 0 ? static_cast<unsigned>(size) : 0;
}

// The release goes through the structure description of the resize request, which must therefore
// match the record type the Row is built for.
void releaseJobResize(void* record) {
    freeComplex_(record, _structinfo_job_resize_request);
}

// The references cover a small, a larger and a negative number. In variant 1 the count is zero and
// refs is not assigned.
void buildReasonRefEntry(void* record, int variant) {
    auto* entry = static_cast<reasonRefEntry*>(record);
    entry->numRefs = variant == 0 ? 3 : 0;
    if (variant == 0) {
        entry->refs = zeroed<int>(3);
        entry->refs[0] = 1;
        entry->refs[1] = 300;
        entry->refs[2] = -2;
    }
    entry->i1 = 7;
    entry->i2 = variant == 0 ? 8 : 0;
    entry->i3 = -9;
}

unsigned estimateReasonRefEntry(const void* record) {
    return xdrsize_reasonRefEntry(static_cast<const reasonRefEntry*>(record));
}

// Covers the common case of two variants with no release function. Callers choose only the
// estimator, which may be null, and the versions, which may be empty.
Row simpleRow(const char* name, size_t size, Coder code, void (*build)(void*, int),
              unsigned (*estimate)(const void*), std::vector<int> versions) {
    return Row{name, size, code, build, 2, estimate, nullptr, nullptr, nullptr, versions};
}

}  // namespace

// The size function takes no record, so the lambda ignores its argument. Having no captures, it
// converts to the plain function pointer simpleRow expects.
const Row& jobIdNameRow() {
    static const Row row =
        simpleRow("xdr_jobIdName", sizeof(jobIdName), coderOf<jobIdName, xdr_jobIdName>,
                  buildJobIdName, [](const void*) { return xdrsize_jobIdName(); }, {7, 8});
    return row;
}

const Row& jobIdNumbersRow() {
    static const Row row =
        simpleRow("xdr_jobIdNumbers", sizeof(jobIdNumbers), coderOf<jobIdNumbers, xdr_jobIdNumbers>,
                  buildJobIdNumbers, nullptr, {7, 8});
    return row;
}

const Row& jobHostListReqRow() {
    static const Row row = simpleRow("xdr_jobHostListReq", sizeof(jobHostListReq),
                                     coderOf<jobHostListReq, xdr_jobHostListReq>,
                                     buildJobHostListReq, nullptr, {7, 8, 21, 22, 25, 26, 28, 29});
    return row;
}

const Row& jobIdValueRow() {
    static const Row row =
        simpleRow("xdr_jobIdValue", sizeof(int64_t), coderOf<int64_t, xdr_jobIdValue>,
                  buildJobIdValue, nullptr, {});
    return row;
}

const Row& fourIntsRow() {
    static const Row row = simpleRow("xdr_fourInts", sizeof(fourInts),
                                     coderOf<fourInts, xdr_fourInts>, buildFourInts, nullptr, {});
    return row;
}

const Row& jobNameValueReqRow() {
    static const Row row = simpleRow("xdr_jobNameValueReq", sizeof(jobNameValueReq),
                                     coderOf<jobNameValueReq, xdr_jobNameValueReq>,
                                     buildJobNameValueReq, estimateJobNameValueReq, {});
    return row;
}

// Spelled out in full because simpleRow has no parameter for a release function.
const Row& jobResizeRequestRow() {
    static const Row row{"xdr_job_resize_request",
                         sizeof(job_resize_request),
                         jobResizeCoder,
                         buildJobResize,
                         2,
                         estimateJobResize,
                         nullptr,
                         releaseJobResize,
                         nullptr,
                         {}};
    return row;
}

const Row& reasonRefEntryRow() {
    static const Row row = simpleRow("xdr_reasonRefEntry", sizeof(reasonRefEntry),
                                     coderOf<reasonRefEntry, xdr_reasonRefEntry>,
                                     buildReasonRefEntry, estimateReasonRefEntry, {});
    return row;
}

}  // namespace wktest::xdr
