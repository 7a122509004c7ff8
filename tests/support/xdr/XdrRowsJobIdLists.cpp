// Rows of the job id lists, the job array index ranges and the records of
// option words, texts and name lists.
#include <cstdlib>

#include "batchlib/xdr/jobIdLists.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// Lists of names, values and job ids, index ranges and small records of ints and texts are built
// here in a filled and a sparse variant. buildRanges serves both the bare range list and the
// request that embeds one. The rows come from two templates: ownedRow for records with a release
// function and plainRow for those without. Both take the record size from the type argument, so
// that type must match the one the coder and builder use.
void buildTextNameListText(void* record, int variant) {
    auto* rec = static_cast<textNameListText*>(record);
    rec->options = variant == 0 ? 0x5 : -1;
    rec->text1 = dupText(variant == 0 ? "first" : "");
    rec->numNames = variant == 0 ? 3 : 0;
    // The middle name is empty on purpose of coverage: it still counts towards numNames and
    // occupies a slot in the array.
    rec->names = variant == 0 ? dupTexts({"one", "", "three"}) : nullptr;
    rec->text2 = dupText(variant == 0 ? "second" : letters(300));
}

// The two lists have separate counts. Variant 1 empties the plain names but keeps two value names,
// so an empty list is followed by a filled one.
void buildNameAndValueLists(void* record, int variant) {
    auto* rec = static_cast<nameAndValueLists*>(record);
    rec->numNames = variant == 0 ? 2 : 0;
    rec->names = variant == 0 ? dupTexts({"alpha", "beta"}) : nullptr;
    rec->numValues = 2;
    rec->valueNames = dupTexts({"gamma", ""});
    rec->values = zeroed<int>(2);
    // Variant 1 moves the values to the smallest and the largest int. valueNames and values run in
    // parallel, so "gamma" owns the first and the empty name the second.
    rec->values[0] = variant == 0 ? 7 : -2147483647 - 1;
    rec->values[1] = variant == 0 ? -8 : 2147483647;
}

// The ids cover a small one, one with 7 in the upper half and the largest signed 32-bit value. An
// empty list leaves ids unassigned.
void buildJobIdList(void* record, int variant) {
    auto* list = static_cast<jobIdList*>(record);
    list->count = variant == 0 ? 3 : 0;
    if (variant == 0) {
        list->ids = zeroed<int64_t>(3);
        list->ids[0] = 101;
        list->ids[1] = int64_t{7} << 32 | 102;
        list->ids[2] = 2147483647;
    }
}

void buildTwoIntsText(void* record, int variant) {
    auto* rec = static_cast<twoIntsText*>(record);
    rec->int1 = variant == 0 ? 11 : -1;
    rec->int2 = variant == 0 ? 12 : 0;
    // Here the sparse variant has a null text, unlike the neighbouring builders, which allocate an
    // empty one.
    rec->text = variant == 0 ? dupText("some text") : nullptr;
}

void buildJobIdListInt(void* record, int variant) {
    auto* rec = static_cast<jobIdListInt*>(record);
    rec->int1 = variant == 0 ? 21 : 0;
    rec->int2 = variant == 0 ? 22 : -1;
    rec->numJobIds = variant == 0 ? 2 : 0;
    if (variant == 0) {
        rec->jobIds = zeroed<int64_t>(2);
        rec->jobIds[0] = int64_t{3} << 32 | 200;
        rec->jobIds[1] = 201;
    }
}

// The three arrays run in parallel and need indexRangeCnt elements each. With a count of zero the
// function returns before allocating, leaving the pointers as they were.
void buildRanges(indexRangeList* ranges, int variant) {
    ranges->indexRangeCnt = variant == 0 ? 3 : 0;
    if (variant != 0) {
        return;
    }
    ranges->indexRangeStart = zeroed<int>(3);
    ranges->indexRangeEnd = zeroed<int>(3);
    ranges->indexRangeStep = zeroed<int>(3);
    // Rows are starts, ends and steps, and columns are the ranges: 1 to 10 by 1, 20 to 30 by 5,
    // and 100 to the largest int by 1. Adding a range means widening the table, the count, the
    // three allocations and the loop.
    const int values[3][3] = {{1, 20, 100}, {10, 30, 2147483647}, {1, 5, 1}};
    for (int i = 0; i < 3; ++i) {
        ranges->indexRangeStart[i] = values[0][i];
        ranges->indexRangeEnd[i] = values[1][i];
        ranges->indexRangeStep[i] = values[2][i];
    }
}

void buildJobArrayIndex(void* record, int variant) {
    buildRanges(static_cast<indexRangeList*>(record), variant);
}

// In variant 0 the id is 17179869484, with 4 in the upper half and 300 in the lower. The shift and
// the or bind tighter than the conditional, so no parentheses are needed.
void buildJobArrayIndexReq(void* record, int variant) {
    auto* req = static_cast<jobArrayIndexReq*>(record);
    req->jobId = variant == 0 ? int64_t{4} << 32 | 300 : 1;
    buildRanges(&req->ranges, variant);
    req->int1 = variant == 0 ? 31 : 0;
    req->int2 = variant == 0 ? 32 : -1;
}

// ownedRow needs a function that takes the whole request, while the range list has its own
// release. The ranges are the only part the builder allocates, so forwarding to them covers it.
void releaseJobArrayIndexReq(jobArrayIndexReq* req) {
    freeIndexRanges_(&req->ranges);
}

// Free is a template argument and not a parameter, since releaseOf needs it at compile time to
// yield a plain function pointer. The variant count is fixed at 2 and the version list is empty.
template <typename T, void (*Free)(T*)>
Row ownedRow(const char* name, Coder code, void (*build)(void*, int),
             unsigned (*estimate)(const void*)) {
    return Row{name, sizeof(T), code, build, 2, estimate, nullptr, releaseOf<T, Free>, nullptr, {}};
}

// T cannot be deduced from the arguments and must be named by the caller; it serves only to give
// the record size.
template <typename T>
Row plainRow(const char* name, Coder code, void (*build)(void*, int),
             unsigned (*estimate)(const void*)) {
    return Row{name, sizeof(T), code, build, 2, estimate, nullptr, nullptr, nullptr, {}};
}

}  // namespace

const Row& textNameListTextRow() {
    static const Row row = plainRow<textNameListText>(
        "xdr_textNameListText", coderOf<textNameListText, xdr_textNameListText>,
        buildTextNameListText, nullptr);
    return row;
}

const Row& nameAndValueListsRow() {
    static const Row row = plainRow<nameAndValueLists>(
        "xdr_nameAndValueLists", coderOf<nameAndValueLists, xdr_nameAndValueLists>,
        buildNameAndValueLists, nullptr);
    return row;
}

const Row& jobIdListRow() {
    static const Row row =
        plainRow<jobIdList>("xdr_jobIdList", coderOf<jobIdList, xdr_jobIdList>, buildJobIdList,
                            estimateOf<jobIdList, xdrsize_jobIdList>);
    return row;
}

const Row& twoIntsTextRow() {
    static const Row row =
        plainRow<twoIntsText>("xdr_twoIntsText", coderOf<twoIntsText, xdr_twoIntsText>,
                              buildTwoIntsText, estimateOf<twoIntsText, xdrsize_twoIntsText>);
    return row;
}

const Row& jobIdListIntRow() {
    static const Row row = plainRow<jobIdListInt>(
        "xdr_jobIdListInt", coderOf<jobIdListInt, xdr_jobIdListInt>, buildJobIdListInt, nullptr);
    return row;
}

// The record is the range list itself, so freeIndexRanges_ fits directly, without the forwarding
// function the request needs.
const Row& jobArrayIndexRow() {
    static const Row row = ownedRow<indexRangeList, freeIndexRanges_>(
        "xdr_jobArrayIndex", coderOf<indexRangeList, xdr_jobArrayIndex>, buildJobArrayIndex,
        nullptr);
    return row;
}

const Row& jobArrayIndexReqRow() {
    static const Row row = ownedRow<jobArrayIndexReq, releaseJobArrayIndexReq>(
        "xdr_jobArrayIndexReq", coderOf<jobArrayIndexReq, xdr_jobArrayIndexReq>,
        buildJobArrayIndexReq, estimateOf<jobArrayIndexReq, xdrsize_jobArrayIndexReq>);
    return row;
}

}  // namespace wktest::xdr
