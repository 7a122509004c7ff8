// Rows of the job entry lists and the job with two numbers.
#include <cstdlib>

#include "batchlib/xdr/jobEntryLists.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// One record with a job id and two ints, and one with two counted lists of job entries, are built
// and paired with their coders. In the list record each count is set before its list, because the
// count drives both the allocation and the fill loop. Variant 0 gives both lists two entries;
// variant 1 shrinks the first to one entry and empties the second.
void buildJobIdTwoInts(void* record, int variant) {
    auto* rec = static_cast<jobIdTwoInts*>(record);
    rec->jobId = variant == 0 ? (int64_t{3} << 32 | 1234) : 2147483647;
    rec->first = variant == 0 ? 7 : -2147483647;
    rec->second = variant == 0 ? -8 : 0;
}

void buildJobEntryLists(void* record, int variant) {
    auto* rec = static_cast<jobEntryLists*>(record);
    rec->number1 = 11;
    rec->count1 = variant == 0 ? 2 : 1;
    rec->list1 = zeroed<jobIdTextInt>(rec->count1);
    for (int i = 0; i < rec->count1; ++i) {
        // The index goes into the upper half and 100 plus the index into the lower: entry 0 gets
        // 100 and entry 1 gets 4294967397. int64_t{i} widens before the shift, as shifting a
        // 32-bit int by 32 is undefined.
        rec->list1[i].jobId = int64_t{i} << 32 | (100 + i);
        rec->list1[i].text = dupText(variant == 0 ? "text" + std::to_string(i) : "");
        rec->list1[i].number = -i;
    }
    rec->number2 = 22;
    rec->count2 = variant == 0 ? 2 : 0;
    // In variant 1 the list is null, which is harmless to the loop below because count2 is zero.
    rec->list2 = variant == 0 ? zeroed<jobPairEntry>(2) : nullptr;
    for (int i = 0; i < rec->count2; ++i) {
        jobPairEntry& pair = rec->list2[i];
        pair.jobId = 500 + i;
        // The length grows with the index, giving "abcde" and then "abcdef", so the two entries
        // have different sizes.
        pair.text = dupText(letters(5 + i));
        pair.n1 = 1;
        pair.n2 = 2;
        pair.n3 = 3;
        pair.n4 = 4;
        // The first entry has an empty second text and the other a filled one, so both cases occur
        // within one list.
        pair.text2 = dupText(i == 0 ? "" : "second");
        pair.jobId2 = int64_t{9} << 32 | 600;
    }
}

}  // namespace

const Row& jobIdTwoIntsRow() {
    static const Row row{"xdr_jobIdTwoInts",
                         sizeof(jobIdTwoInts),
                         coderOf<jobIdTwoInts, xdr_jobIdTwoInts>,
                         buildJobIdTwoInts,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// The estimator has to account for both lists, whose lengths change with the variant.
const Row& jobEntryListsRow() {
    static const Row row{"xdr_jobEntryLists",
                         sizeof(jobEntryLists),
                         coderOf<jobEntryLists, xdr_jobEntryLists>,
                         buildJobEntryLists,
                         2,
                         estimateOf<jobEntryLists, xdrsize_jobEntryLists>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
