// The record helpers of the job queries: job id texts, pending-reason
// copies, the sorted int list, the hash wrappers, the counted write, the
// index-range expansion and the usage copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/containers.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/calls/reasonRecords.h"

namespace {

// The index goes in the high 32 bits and the job in the low 32: job 77 with index 3 is 3 *
// 4294967296 + 77 = 12884901965. The job passes through uint32_t so that a negative one cannot
// spread its sign into the index, and the shift is unsigned so that a high index cannot overflow.
int64_t element(int job, int index) {
    return static_cast<int64_t>((static_cast<uint64_t>(index) << 32) | static_cast<uint32_t>(job));
}

TEST(JobIdTexts, ElementsPlainJobsAndTheNoJobId) {
    EXPECT_STREQ(jobId2Str(element(77, 3)), "77[3]");
    EXPECT_STREQ(jobId2Str(77), "77");
    // All bits are set in -1, so its high word looks like an index. It still has to print as the
    // plain number.
    EXPECT_STREQ(jobId2Str(-1), "-1");
    // Only the top bit of the high word: no index.
    EXPECT_STREQ(jobId2Str(element(77, static_cast<int>(0x80000000u))), "77");
    // The long form prints the whole 64-bit value: 5 * 4294967296 + 1234.
    EXPECT_STREQ(jobId2LongStr(element(1234, 5)), "21474837714");
    // Two calls share one buffer; the buffer forms do not.
    const char* first = jobId2Str(1);
    // The pointers are compared, not the texts: the second call has overwritten what first points
    // to.
    EXPECT_EQ(first, jobId2Str(2));
    char a[VY_JOBID_TEXT];
    char b[VY_JOBID_TEXT];
    EXPECT_STREQ(jobId2StrBuf(element(9, 2), a), "9[2]");
    EXPECT_STREQ(jobId2LongStrBuf(element(9, 2), b), "8589934601");
    EXPECT_STREQ(a, "9[2]");
}

// Entry i gets i inner values of 10 * i + k, so entry 2 holds 20 and 21 and entry 0 has a null
// list. That covers empty and filled inner lists in one record. Everything comes from calloc or
// strdup because freeReasonInfo releases it, the record included.
pendingReasonInfo* makeReasons(int count) {
    auto* info = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    info->numRefs = count;
    info->i1 = 11;
    info->i4 = 44;
    if (count > 0) {
        info->refs = static_cast<reasonRefEntry*>(calloc(count, sizeof(reasonRefEntry)));
        for (int i = 0; i < count; ++i) {
            info->refs[i].numRefs = i;
            info->refs[i].i2 = 100 + i;
            info->refs[i].refs = i > 0 ? static_cast<int*>(calloc(i, sizeof(int))) : nullptr;
            for (int k = 0; k < i; ++k) {
                info->refs[i].refs[k] = 10 * i + k;
            }
        }
    }
    info->detail = strdup("held by the reader");
    return info;
}

TEST(ReasonRecords, ACopyOwnsItsEntriesAndNeverTheDetail) {
    pendingReasonInfo* source = makeReasons(3);
    // The destination has to be a zeroed heap block, since freeReasonInfo later frees the block
    // itself.
    auto* copy = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    ASSERT_EQ(copyReasonInfo(copy, source), 0);
    EXPECT_EQ(copy->numRefs, 3);
    EXPECT_EQ(copy->i1, 11);
    EXPECT_EQ(copy->i4, 44);
    EXPECT_EQ(copy->detail, nullptr);
    ASSERT_NE(copy->refs, source->refs);
    EXPECT_NE(copy->refs[2].refs, source->refs[2].refs);
    EXPECT_EQ(copy->refs[2].refs[1], 21);
    EXPECT_EQ(copy->refs[1].i2, 101);
    EXPECT_EQ(copy->refs[0].refs, nullptr);
    // Both go without a double free (the sanitizer would report one).
    freeReasonInfo(source);
    freeReasonInfo(copy);
    freeReasonInfo(nullptr);

    pendingReasonInfo* empty = makeReasons(0);
    copy = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    ASSERT_EQ(copyReasonInfo(copy, empty), 0);
    EXPECT_EQ(copy->refs, nullptr);
    freeReasonInfo(copy);
    freeReasonInfo(empty);

    // A null source releases the destination (the leak check would report it).
    copy = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    // The call has freed copy although it returns -1, so the pointer must not be used or freed
    // afterwards.
    EXPECT_EQ(copyReasonInfo(copy, nullptr), -1);
    EXPECT_EQ(copyReasonInfo(nullptr, nullptr), -1);
}

// Passing the list itself as the position starts the walk, and a null return ends it. The value is
// taken only after a non-null return.
std::vector<int> values(intList* list) {
    std::vector<int> out;
    int value = 0;
    for (intList* at = intListNext_(list, list, &value); at != nullptr;
         at = intListNext_(list, at, &value)) {
        out.push_back(value);
    }
    return out;
}

TEST(IntList, KeepsDistinctValuesInItsOrder) {
    // Order 1 keeps the values ascending, 0 descending.
    for (int order : {1, 0}) {
        intList* list = intListCreate_(order);
        int low = 42;
        // An empty list gives -1 and leaves the output alone, so the 42 survives.
        EXPECT_EQ(intListMin_(list, &low), -1);
        EXPECT_EQ(low, 42);
        for (int v : {5, 3, 9, 3}) {
            // The second 3 is also answered with 0: a duplicate is dropped without being an error,
            // and the count stays at 3.
            EXPECT_EQ(intListInsert_(list, v), 0);
        }
        EXPECT_EQ(values(list), order ? (std::vector<int>{3, 5, 9}) : (std::vector<int>{9, 5, 3}));
        EXPECT_EQ(intListCount_(list), 3);
        int high = 0;
        // The smallest value is asked for in both orders, so returning the first element would
        // fail in the descending list.
        ASSERT_EQ(intListMin_(list, &low), 0);
        ASSERT_EQ(intListMax_(list, &high), 0);
        EXPECT_EQ(low, 3);
        EXPECT_EQ(high, 9);
        intListFree_(list);
    }
}

TEST(JobIdHash, ElementsAreKeysOfTheirOwnAndRemovalKeepsTheValue) {
    hTable table{};
    initSmallHashTab(&table);
    hEnt* entry = jobIdHashAdd_(&table, 12);
    ASSERT_NE(entry, nullptr);
    int value = 5;
    // The entry points at a variable on the stack, which the table must never free. Removal keeps
    // the value, and the final release passes H_KEEP_VALUES for the same reason.
    entry->hData = &value;
    // Null means the key is already there; the existing entry is not handed back.
    EXPECT_EQ(jobIdHashAdd_(&table, 12), nullptr);
    // This key differs from 12 only in its high 32 bits, so the whole 64-bit id must go into the
    // key.
    EXPECT_NE(jobIdHashAdd_(&table, element(12, 1)), nullptr);
    EXPECT_EQ(jobIdHashFind_(&table, 12), entry);
    EXPECT_EQ(jobIdHashRemove_(&table, 12), 1);
    EXPECT_EQ(jobIdHashRemove_(&table, 12), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(hashAddNew(&table, nullptr), nullptr);
    EXPECT_EQ(hashAddNew(nullptr, "a"), nullptr);
    EXPECT_NE(hashAddNew(&table, "a"), nullptr);
    EXPECT_NE(hashLookupChecked(&table, "a"), nullptr);
    EXPECT_EQ(hashRemoveKeep_(&table, "a"), 1);
    EXPECT_EQ(hashLookupChecked(&table, "a"), nullptr);
    EXPECT_EQ(hashRemoveKeep_(nullptr, "a"), 0);
    h_freeTabWith_(&table, H_KEEP_VALUES);
}

TEST(CountedBuf, TheLengthGoesBigEndianBeforeTheBytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char text[] = "abc";
    countedBuf buf{3, text};
    ASSERT_EQ(writeCountedBuf_(fds[1], &buf), 0);
    close(fds[1]);
    unsigned char got[16] = {};
    // Four length bytes and three of text. So few bytes fit in the pipe, which is why the write
    // could finish before anyone read.
    ASSERT_EQ(read(fds[0], got, sizeof got), 7);
    close(fds[0]);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 7),
              (std::vector<unsigned char>{0, 0, 0, 3, 'a', 'b', 'c'}));
}

TEST(JobIdRanges, RangesExpandToElementsAndABadStepIsSkipped) {
    // The first range gives 1, 4, 7 and 10, its end included. Steps 0 and -1 would never reach
    // their end, so those two ranges add nothing and the count stays at 4.
    int start[] = {1, 5, 1};
    int end[] = {10, 6, 3};
    int step[] = {3, 0, -1};
    // After the first index, INT_MAX - 1, adding the step would leave the int range, so exactly
    // one id comes out.
    int bigStart[] = {INT_MAX - 1};
    int bigEnd[] = {INT_MAX};
    int bigStep[] = {INT_MAX};
    jobIndexRanges first[] = {{7, 3, start, end, step}};
    jobIndexRanges second[] = {{8, 1, bigStart, bigEnd, bigStep}};
    // The ranges lie on the stack, so this list must not be given to freeJobIdRanges_.
    jobIdRangeList list{const_cast<char*>("a"), nullptr, 1, first, 1, second, nullptr};
    jobIdExpanded out{};
    ASSERT_EQ(expandJobIdRanges_(&out, &list), 0);
    EXPECT_STREQ(out.text1, "a");
    ASSERT_EQ(out.count1, 4);
    std::vector<int64_t> ids(out.ids1, out.ids1 + 4);
    EXPECT_EQ(ids,
              (std::vector<int64_t>{element(7, 1), element(7, 4), element(7, 7), element(7, 10)}));
    // A step that passes the int range ends the range instead of wrapping.
    ASSERT_EQ(out.count2, 1);
    EXPECT_EQ(out.ids2[0], element(8, INT_MAX - 1));
    ASSERT_NE(out.flags2, nullptr);
    EXPECT_EQ(out.flags2[0], 0);
    freeJobIdList_(&out);

    jobIdRangeList none{};
    // The same output record is used again after its release, and an empty input has to leave its
    // lists null.
    ASSERT_EQ(expandJobIdRanges_(&out, &none), 0);
    EXPECT_EQ(out.ids1, nullptr);
    EXPECT_EQ(out.ids2, nullptr);
    EXPECT_EQ(out.flags2, nullptr);
    EXPECT_EQ(freeIndexRanges_(nullptr), -1);
    EXPECT_EQ(freeJobIdRanges_(nullptr), -1);
}

TEST(UsageCopy, ListsAreReplacedAndAnEmptySourceEmptiesThem) {
    pidInfo pids[] = {{1, 0, 1, 7}, {2, 1, 1, 7}};
    int groups[] = {1};
    jRusage src{100, 200, 3, 4, 2, pids, 1, groups, 6, 1.5, {1, 2, 3, 4}};
    jRusage dst{};
    // On the heap because the copy releases the old list before putting its own in place.
    dst.pidInfo = static_cast<pidInfo*>(calloc(1, sizeof(pidInfo)));
    dst.npids = 1;
    copyJRusage_(&dst, &src);
    EXPECT_EQ(dst.mem, 100);
    EXPECT_EQ(dst.nthreads, 6);
    ASSERT_EQ(dst.npids, 2);
    // A different address shows that dst has its own list and does not share the caller's array.
    EXPECT_NE(dst.pidInfo, pids);
    EXPECT_EQ(dst.pidInfo[1].pid, 2);
    ASSERT_EQ(dst.npgids, 1);
    EXPECT_EQ(dst.energy, 1.5);
    EXPECT_EQ(dst.hwCounters[3], 4);
    jRusage empty{};
    // Copying an empty record releases both lists and nulls them, so nothing is left to free at
    // the end.
    copyJRusage_(&dst, &empty);
    EXPECT_EQ(dst.npids, 0);
    EXPECT_EQ(dst.pidInfo, nullptr);
    EXPECT_EQ(dst.pgid, nullptr);
}

}  // namespace
