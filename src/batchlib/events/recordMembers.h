#pragma once

#include <cstddef>

// What a record owns, told once per record kind as a table of members, so
// that releasing and copying a record follow the same list. Each family file
// keeps its tables beside its records' reader and writer.

enum ownedKind_ {
    OWN_TEXT,          // char* at `at`
    OWN_TEXT_LIST,     // char** at `at`, its count at `count`
    OWN_POD_ARRAY,     // elements of elemSize bytes at `at`, their count at `count`
    OWN_INT_BLOCK,     // a block of elemSize ints at `at`, no count
    OWN_VALUE_PAIRS,   // valuePairList* at `at`
    OWN_ALLOC_HOSTS,   // allocHostInfo* at `at`
    OWN_AFFINITY,      // affinityJobData* at `at`
    OWN_INDEX_BLOCK,   // an indexRangeList at `at` whose arrays share one block
    OWN_INDEX_ARRAYS,  // count at `count`, three separate arrays at `at`, `at2`, `at3`
    OWN_HOST_RUSAGE,   // hRusage* at `at`, count at `count`
    OWN_GPU_RUSAGE,    // GPURusage* at `at`, count at `count`
    OWN_XFILES,        // xFile* at `at`, count at `count`
    OWN_STIN_FILES,    // stinFileEnt* at `at`, count at `count`
    OWN_NETWORKS,      // networkAlloc* at `at`, count at `count`
    OWN_RSV_ALLOCS,    // rsvAlloc* at `at`, count at `count`
    OWN_RMT_CTRL,      // rmtJobCtrlResult* at `at`, count at `count`
    OWN_RMT_CTRL2,     // rmtJobCtrlResult2* at `at`, count at `count`
    OWN_OCCUPY_QUEUE,  // lockedQueue* of occupyReq at `at`
    OWN_START_RECORD,  // a jobStartRec held in place at `at`
};

// Flags of a member: how its texts are copied and what a failed copy does.
enum {
    // Texts (also of lists and entries) copied so that null becomes "".
    OWN_OR_EMPTY = 0x1,
    // A failed copy stops the record's copy with 55.
    OWN_STOP_55 = 0x2,
    // ... and also sets vyqerrno 55.
    OWN_SET_ERRNO = 0x4,
    // A failed copy stops the record's copy with -1.
    OWN_STOP_MINUS_1 = 0x8,
    // The count is 64-bit.
    OWN_COUNT_64 = 0x10,
    // The count belongs to another member too: it is never reset here.
    OWN_SHARED_COUNT = 0x20,
};

struct ownedMember_ {
    ownedKind_ kind;
    size_t at;
    // Offset of the count; unused by kinds without one.
    size_t count;
    size_t elemSize;
    int flags;
    size_t at2;
    size_t at3;
};

// Releases every member of the table in rec; each freed pointer becomes null,
// the counts of entry arrays and separate index arrays 0.
void releaseMembers_(void* rec, const ownedMember_* table, size_t n);

// dst is a byte image of src: every member of the table gets its own copy.
// Gives 0, or the stop result of the first member whose copy failed with a
// stop flag; members not copied are then null with their counts 0.
int copyMembers_(void* dst, const void* src, const ownedMember_* table, size_t n);

// Makes every member of the table in rec null without releasing anything: a
// byte image of another record that is not to be copied further.
void detachMembers_(void* rec, const ownedMember_* table, size_t n);

#define OWNED_MEMBERS_(table) table, sizeof(table) / sizeof((table)[0])

// Table rows by kind.
constexpr ownedMember_ ownText_(size_t at, int flags = 0) {
    return {OWN_TEXT, at, 0, 0, flags, 0, 0};
}
// A kind held through one pointer or in place, without a count.
constexpr ownedMember_ ownOne_(ownedKind_ kind, size_t at, int flags = 0) {
    return {kind, at, 0, 0, flags, 0, 0};
}
// A text list or an entry array with its count.
constexpr ownedMember_ ownList_(ownedKind_ kind, size_t at, size_t count, int flags = 0) {
    return {kind, at, count, 0, flags, 0, 0};
}
constexpr ownedMember_ ownPod_(size_t at, size_t count, size_t elemSize, int flags = 0) {
    return {OWN_POD_ARRAY, at, count, elemSize, flags, 0, 0};
}
constexpr ownedMember_ ownIntBlock_(size_t at, size_t ints) {
    return {OWN_INT_BLOCK, at, 0, ints * sizeof(int), 0, 0, 0};
}
constexpr ownedMember_ ownRanges_(size_t count, size_t start, size_t end, size_t step) {
    return {OWN_INDEX_ARRAYS, start, count, 0, 0, end, step};
}
