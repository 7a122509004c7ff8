// Job switch, move and signal-action records and their remote job-control
// results.
#include "batchlib/events/jobSwitch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/baseServices.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

// Release and copy of a signal-action record both follow this table, so an owned member left out
// of it would be neither released nor duplicated.
const ownedMember_ kJobSigactMembers[] = {
    ownText_(offsetof(jobSigactRec, signalSymbol)),
    ownList_(OWN_RMT_CTRL, offsetof(jobSigactRec, rmtCtrlResult),
             offsetof(jobSigactRec, numRmtCtrlResult)),
};

#define M_(f) offsetof(jobSwitchRec, f)
// The ranges take four offsets because these records hold start, end and step as three separate
// allocations, unlike the single block behind the arrayIndex of a status record.
const ownedMember_ kJobSwitchMembers[] = {
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrlResult), M_(numRmtCtrlResult)),
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
};
#undef M_

#define M_(f) offsetof(jobSwitch2Rec, f)
// Owns the same kinds of members as the switch record, but the offsets belong to another struct,
// so the tables cannot be shared.
const ownedMember_ kJobSwitch2Members[] = {
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrlResult), M_(numRmtCtrlResult)),
};
#undef M_

#define M_(f) offsetof(jobMoveRec, f)
// The two result lists are of different kinds: entries of the second hold job-array ids with
// ranges of their own, so they need their own kind of entry here and their own count.
const ownedMember_ kJobMoveMembers[] = {
    ownList_(OWN_RMT_CTRL, M_(rmtCtrlResult), M_(numRmtCtrlResult)),
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
    ownList_(OWN_RMT_CTRL2, M_(rmtCtrlResult2), M_(numRmtCtrlResult2)),
};
#undef M_

// Copies bytes, so T has to be a plain value such as int or int64_t; elements that own memory
// would end up shared. Null is also the answer for an empty source, so failed is what tells that
// memory ran out. It is set but not cleared, which lets several calls share one flag and be
// checked once.
template <typename T>
T* dupArray(const T* src, int count, bool& failed) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<T*>(malloc(static_cast<size_t>(count) * sizeof(T)));
    if (copy == nullptr) {
        failed = true;
        return nullptr;
    }
    memcpy(copy, src, static_cast<size_t>(count) * sizeof(T));
    return copy;
}

}  // namespace

// For ranges held as three allocations. The count goes to 0 together with the pointers so that no
// loop walks arrays that are gone; a caller that has no count to clear passes a throwaway
// variable.
void freeRangeArrays_(int* count, int** start, int** end, int** step) {
    free(*start);
    free(*end);
    free(*step);
    *start = nullptr;
    *end = nullptr;
    *step = nullptr;
    *count = 0;
}

// Hands back just the arrays; the caller sets its own count after a 0. The old targets are
// overwritten without release, as they may still be the pointers of the source.
int copyRangeArrays_(int count, const int* srcStart, const int* srcEnd, const int* srcStep,
                     int** start, int** end, int** step) {
    bool failed = false;
    *start = dupArray(srcStart, count, failed);
    *end = dupArray(srcEnd, count, failed);
    *step = dupArray(srcStep, count, failed);
    // All three targets are set by now, to a copy or to null, so the ones that did succeed can be
    // released without asking which failed.
    if (failed) {
        int none = 0;
        freeRangeArrays_(&none, start, end, step);
        return 55;
    }
    return 0;
}

namespace {

// The names both kinds of remote control results start with; false when
// memory ran out.
template <typename T>
bool copyResultNames(T* dst, const T* src) {
    // The two names are set before either is tested, so after a failure the caller can release the
    // one that was made.
    dst->rmtCluster = putstr_(src->rmtCluster);
    dst->rmtJobCtrlId = putstr_(src->rmtJobCtrlId);
    return dst->rmtCluster != nullptr && dst->rmtJobCtrlId != nullptr;
}

}  // namespace

// A failed copy releases what it made, so the caller must not release that entry again;
// copyResults relies on this.
int copyRmtJobCtrlResult(struct rmtJobCtrlResult* dst, const struct rmtJobCtrlResult* src) {
    bool failed = !copyResultNames(dst, src);
    dst->numSuccJobId = src->numSuccJobId;
    dst->numFailJobId = src->numFailJobId;
    // The calls run on after a failure, so that every array pointer of dst is replaced by a copy
    // or null before the release below. Otherwise that release could meet pointers that were not
    // made here.
    dst->succJobIdArray = dupArray(src->succJobIdArray, src->numSuccJobId, failed);
    dst->failJobIdArray = dupArray(src->failJobIdArray, src->numFailJobId, failed);
    // The reasons stand beside the failed ids, one for one, and so share numFailJobId.
    dst->failReason = dupArray(src->failReason, src->numFailJobId, failed);
    if (failed) {
        freeRmtJobCtrlResult(dst);
        return 55;
    }
    return 0;
}

// dst must come in zeroed, as copyResults provides it: the counts are raised from what dst holds,
// and a failure at the names releases arrays that have not been assigned yet.
int copyRmtJobCtrlResult2(struct rmtJobCtrlResult2* dst, const struct rmtJobCtrlResult2* src) {
    bool failed = !copyResultNames(dst, src);
    // Succeeded and failed ids are handled by one loop: index 0 is the succeeded list, index 1 the
    // failed one, across all four tables.
    const jobArrayId* lists[2] = {src->succJobIdArray, src->failJobIdArray};
    const int counts[2] = {src->numSuccJobId, src->numFailJobId};
    jobArrayId** targets[2] = {&dst->succJobIdArray, &dst->failJobIdArray};
    int* targetCounts[2] = {&dst->numSuccJobId, &dst->numFailJobId};
    for (int l = 0; l < 2 && !failed; ++l) {
        // An empty list keeps its count, a negative one too, and its null array.
        if (lists[l] == nullptr || counts[l] <= 0) {
            *targetCounts[l] = counts[l];
            continue;
        }
        // Ids own range arrays, so they cannot be copied as bytes with dupArray. Zeroed elements
        // keep the release harmless for an id whose ranges are not there yet.
        auto* ids = static_cast<jobArrayId*>(calloc(counts[l], sizeof(jobArrayId)));
        if (ids == nullptr) {
            failed = true;
            break;
        }
        *targets[l] = ids;
        for (int i = 0; i < counts[l] && !failed; ++i) {
            // The id is counted before its ranges are copied, so that a failure releases it along
            // with those before it: failing at i = 2 leaves a count of 3, with null ranges in the
            // third.
            ++*targetCounts[l];
            ids[i].baseID = lists[l][i].baseID;
            const indexRangeList& from = lists[l][i].arrayIndex;
            indexRangeList& to = ids[i].arrayIndex;
            if (copyRangeArrays_(from.indexRangeCnt, from.indexRangeStart, from.indexRangeEnd,
                                 from.indexRangeStep, &to.indexRangeStart, &to.indexRangeEnd,
                                 &to.indexRangeStep) != 0) {
                failed = true;
            } else {
                // The range count is set after the arrays exist; on failure it stays 0 beside the
                // null arrays.
                to.indexRangeCnt = from.indexRangeCnt;
            }
        }
    }
    // The reasons are plain ints and come last, when both id lists are complete.
    if (!failed) {
        dst->failReason = dupArray(src->failReason, src->numFailJobId, failed);
    }
    if (failed) {
        freeRmtJobCtrlResult2(dst);
        return 55;
    }
    return 0;
}

namespace {

// Both kinds of remote control results are released and copied alike; only
// the release and copy of one result differ.
template <typename T, typename Release>
void freeResults(int count, T** array, Release release) {
    // Nothing is released for a null array, whatever the count says.
    if (*array == nullptr) {
        return;
    }
    // The count comes by value, so the caller's own count is unchanged and has to be cleared there
    // if the record stays in use.
    for (int i = 0; i < count; ++i) {
        release(&(*array)[i]);
    }
    free(*array);
    *array = nullptr;
}

// A failed result releases those copied before it and the copy is null.
template <typename T, typename Release>
T* copyResults(const T* src, int count, int (*copyOne)(T*, const T*), Release release) {
    // Null has two meanings for the caller: an empty source or no memory. Comparing with the
    // source's array and count tells them apart.
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<T*>(calloc(count, sizeof(T)));
    // The test on copy covers two cases: a calloc that failed, and a failed entry, after which
    // freeResults has made copy null and the loop ends.
    for (int i = 0; copy != nullptr && i < count; ++i) {
        if (copyOne(&copy[i], &src[i]) != 0) {
            // Passes i and not i + 1, because copyOne has already released its own failed entry. A
            // failure at index 2 releases entries 0 and 1.
            freeResults(i, &copy, release);
        }
    }
    return copy;
}

}  // namespace

// The four functions from here pair each result type with its own copy and release. Mixing them
// would mishandle the id arrays, which hold plain numbers in one type and range owners in the
// other.
void freeRmtCtrlResults_(int count, struct rmtJobCtrlResult** array) {
    freeResults(count, array, freeRmtJobCtrlResult);
}

void freeRmtCtrlResults2_(int count, struct rmtJobCtrlResult2** array) {
    freeResults(count, array, freeRmtJobCtrlResult2);
}

struct rmtJobCtrlResult* copyRmtCtrlResults_(const struct rmtJobCtrlResult* src, int count) {
    return copyResults(src, count, copyRmtJobCtrlResult, freeRmtJobCtrlResult);
}

struct rmtJobCtrlResult2* copyRmtCtrlResults2_(const struct rmtJobCtrlResult2* src, int count) {
    return copyResults(src, count, copyRmtJobCtrlResult2, freeRmtJobCtrlResult2);
}

// The release and copy functions of the four records just name their table; what is released or
// duplicated is decided there.
void freeJobSigactRec_(struct jobSigactRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSigactMembers));
}

void freeJobSwitchRec_(struct jobSwitchRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSwitchMembers));
}

void freeJobSwitch2Rec_(struct jobSwitch2Rec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSwitch2Members));
}

void freeJobMoveRec_(struct jobMoveRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobMoveMembers));
}

int copyJobSigactRec_(struct jobSigactRec* dst, const struct jobSigactRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSigactMembers));
}

int copyJobSwitchRec_(struct jobSwitchRec* dst, const struct jobSwitchRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSwitchMembers));
}

int copyJobSwitch2Rec_(struct jobSwitch2Rec* dst, const struct jobSwitch2Rec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSwitch2Members));
}

int copyJobMoveRec_(struct jobMoveRec* dst, const struct jobMoveRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobMoveMembers));
}

namespace {

// count triples of start, end and step into three separate arrays sized to
// what the line can hold; *stored tells the triples begun, so a failure
// leaves arrays that cover the count. fail(i) appends the text of triple i.
template <typename Fail>
int readTriples(bodyReader_& r, int count, int** start, int** end, int** step, int* stored,
                Fail fail) {
    *stored = 0;
    // With no triples the three array pointers are not touched and the stored count is 0. Callers
    // that want to keep a negative count put it back themselves.
    if (count <= 0) {
        return 0;
    }
    // A triple takes at least three digits and three blanks.
    size_t rooms[3];
    // The arrays are handled through one table so that they are allocated and grown in step.
    int** arrays[3] = {start, end, step};
    for (int a = 0; a < 3; ++a) {
        // The first size is bounded by what the rest of the line could hold, not by the count
        // alone: a line with 60 characters left has room for about 10 triples, whatever larger
        // count it claims.
        rooms[a] = r.roomFor(count, 6);
        *arrays[a] = static_cast<int*>(calloc(rooms[a], sizeof(int)));
    }
    // One missing array is enough to give up all three, so a caller finds either the full set or
    // none.
    if (*start == nullptr || *end == nullptr || *step == nullptr) {
        int none = 0;
        freeRangeArrays_(&none, start, end, step);
        return 55;
    }
    for (int i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            // Makes sure that element i exists in each array before it is written. On 55 the
            // arrays stay with the caller, with *stored telling how many triples they cover.
            if (!roomAt_(*arrays[a], rooms[a], static_cast<size_t>(i),
                         static_cast<size_t>(count))) {
                return 55;
            }
        }
        *stored = i + 1;
        // The element addresses are taken after the room check, since growing an array may move
        // it.
        if (!r.numbers({asInt_(&(*start)[i]), asInt_(&(*end)[i]), asInt_(&(*step)[i])})) {
            // The arrays are kept on a bad triple too. If the third one fails, *stored is 3 and
            // the owner of the arrays releases them or clears them.
            return fail(i);
        }
    }
    return 0;
}

// A job-array id: the base id and the range count, then the ranges.
int readJobArrayId(bodyReader_& r, jobArrayId& id, const char* list, int i) {
    // The count is read into a local, because indexRangeCnt follows the triples as they are stored
    // and would otherwise promise ranges before the arrays exist.
    int ranges = 0;
    if (!r.numbers({asInt_(&id.baseID), asInt_(&ranges)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: outRecord->%s[%d].baseID "
                            "outRecord->%s[%d].arrayIndex.indexRangeCnt",
                            list, i, list, i);
    }
    indexRangeList& index = id.arrayIndex;
    int result =
        readTriples(r, ranges, &index.indexRangeStart, &index.indexRangeEnd, &index.indexRangeStep,
                    &index.indexRangeCnt, [&](int j) {
                        // The text names three members, so the list name, the id index and the
                        // range index are passed three times, in step with the format.
                        return NUMBERS_ERR_(r,
                                            "%s offset[%d:%d]: outRecord->%s[%d].arrayIndex."
                                            "indexRangeStart[%d] outRecord->%s[%d].arrayIndex."
                                            "indexRangeEnd[%d] outRecord->%s[%d].arrayIndex."
                                            "indexRangeStep[%d]",
                                            list, i, j, list, i, j, list, i, j);
                    });
    // For a positive count this changes nothing, as the triples were all stored. It matters for a
    // negative one, which readTriples reports as 0 and which is kept here as read.
    if (result == 0) {
        index.indexRangeCnt = ranges;
    }
    return result;
}

// Failed ids with their reasons beside them: entries of the id array, the
// reason array grown along, both sized to what the line can hold.
template <typename T, typename ReadEntry>
int readFailed(bodyReader_& r, int count, size_t minChars, int* stored, T** ids, int** reasons,
               ReadEntry readEntry) {
    // A count of 0 or less is kept as it was read, with no arrays.
    if (count <= 0) {
        *stored = count;
        return 0;
    }
    size_t reasonRoom = r.roomFor(count, minChars);
    *reasons = static_cast<int*>(calloc(reasonRoom, sizeof(int)));
    // Nothing has been stored yet, so the count goes to 0 and does not refer to ids that were not
    // read.
    if (*reasons == nullptr) {
        *stored = 0;
        return 55;
    }
    int result = readEntries_(r, count, minChars, ids, stored, [&](T& id, int i) {
        // The reason array has to reach index i before a reference to its element is handed on.
        // Ids are grown by readEntries_, reasons here, and a record needs both to be equally long.
        if (!roomAt_(*reasons, reasonRoom, static_cast<size_t>(i), static_cast<size_t>(count))) {
            return 55;
        }
        return readEntry(id, (*reasons)[i], i);
    });
    // Without an id array the reasons have nothing to belong to, so they go too. When ids exist,
    // both arrays stay, even after a failure, and are released with the entry.
    if (*ids == nullptr) {
        free(*reasons);
        *reasons = nullptr;
    }
    return result;
}

// Both kinds of remote control results read alike but for their id
// entries: the names, the succeeded ids, then the failed ids with their
// reasons, each entry at least the given number of characters.
template <typename Entry, typename ReadSucceeded, typename ReadFailedOne>
int readRmtResultOf(bodyReader_& r, Entry& entry, size_t succeededChars, size_t failedChars,
                    ReadSucceeded readSucceeded, ReadFailedOne readFailedOne) {
    // Each step that fails returns at once and leaves what was read in the entry, whose owner then
    // releases it.
    READ_STEP_(readText_(r, &entry.rmtCluster, "rmtCluster"));
    READ_STEP_(readText_(r, &entry.rmtJobCtrlId, "rmtJobCtrlId"));
    // The wanted number stays in a local while numSuccJobId counts the ids stored.
    int succeeded = 0;
    READ_STEP_(readInt_(r, &succeeded, "%s offset[%d:%d] numSuccJobId"));
    READ_STEP_(readEntries_(r, succeeded, succeededChars, &entry.succJobIdArray,
                            &entry.numSuccJobId, readSucceeded));
    // Reading entries does not keep a negative count, so it is put back for the record to show
    // what the line said.
    if (succeeded < 0) {
        entry.numSuccJobId = succeeded;
    }
    int failed = 0;
    READ_STEP_(readInt_(r, &failed, "%s offset[%d:%d] numFailJobId"));
    return readFailed(r, failed, failedChars, &entry.numFailJobId, &entry.failJobIdArray,
                      &entry.failReason, readFailedOne);
}

// The minimum lengths are a digit and a blank for a succeeded id (2), and the same twice for a
// failed id with its reason (4).
int readRmtResultAt(bodyReader_& r, rmtJobCtrlResult& entry) {
    return readRmtResultOf(
        r, entry, 2, 4,
        [&r](int64_t& id, int i) {
            if (!r.numbers({asInt64_(&id)})) {
                return NUMBERS_ERR_(r, "%s offset[%d:%d] succJobIdArray[%d]", i);
            }
            return 0;
        },
        [&r](int64_t& id, int& reason, int i) {
            if (!r.numbers({asInt64_(&id), asInt_(&reason)})) {
                return NUMBERS_ERR_(r, "%s offset[%d:%d]: failJobIdArray[%d] failReason[%d]", i, i);
            }
            return 0;
        });
}

// Here an id is at least a base id and a range count with their blanks (4), and a failed one has a
// reason after that (6).
int readRmtResult2At(bodyReader_& r, rmtJobCtrlResult2& entry) {
    return readRmtResultOf(
        r, entry, 4, 6,
        [&r](jobArrayId& id, int i) { return readJobArrayId(r, id, "succJobIdArray", i); },
        [&r](jobArrayId& id, int& reason, int i) {
            // The reason follows the ranges of its id: "12 1 3 5 1 7" is base id 12 with one
            // range, 3 to 5 by 1, and the reason 7.
            READ_STEP_(readJobArrayId(r, id, "failJobIdArray", i));
            if (!r.numbers({asInt_(&reason)})) {
                return NUMBERS_ERR_(r, "%s offset[%d:%d] failReason[%d]", i);
            }
            return 0;
        });
}

template <typename T, typename ReadAt>
int readAtCursor(const char** cursor, T* entry, ReadAt readAt) {
    // Missing arguments count as a bad line; the cursor is not moved then.
    if (cursor == nullptr || *cursor == nullptr || entry == nullptr) {
        return 46;
    }
    // The reader works on the text in place, and its position is handed back after a failure as
    // well, so the cursor then shows where reading stopped.
    bodyReader_ r(*cursor);
    int result = readAt(r, *entry);
    *cursor = r.pos();
    return result;
}

// Two succeeded ids 101 and 102 and one failed id 103 with reason 5 end up as " 2 101 102 1 103 5"
// behind the two quoted names.
void writeRmtResult(lineWriter_& w, const rmtJobCtrlResult& entry) {
    w.text(entry.rmtCluster);
    w.text(entry.rmtJobCtrlId);
    w.print(" %d", entry.numSuccJobId);
    for (int i = 0; i < entry.numSuccJobId && entry.succJobIdArray != nullptr; ++i) {
        w.print(" %lld", static_cast<long long>(entry.succJobIdArray[i]));
    }
    w.print(" %d", entry.numFailJobId);
    for (int i = 0;
         i < entry.numFailJobId && entry.failJobIdArray != nullptr && entry.failReason != nullptr;
         ++i) {
        w.print(" %lld %d", static_cast<long long>(entry.failJobIdArray[i]), entry.failReason[i]);
    }
}

// Writes what readJobArrayId takes: the base id, the range count, then start, end and step per
// range. A count of 0 or less is written without ranges.
void writeJobArrayId(lineWriter_& w, const jobArrayId& id) {
    const indexRangeList& index = id.arrayIndex;
    w.print(" %d %d", id.baseID, index.indexRangeCnt);
    for (int j = 0; j < index.indexRangeCnt && index.indexRangeStart != nullptr &&
                    index.indexRangeEnd != nullptr && index.indexRangeStep != nullptr;
         ++j) {
        w.print(" %d %d %d", index.indexRangeStart[j], index.indexRangeEnd[j],
                index.indexRangeStep[j]);
    }
}

void writeRmtResult2(lineWriter_& w, const rmtJobCtrlResult2& entry) {
    w.text(entry.rmtCluster);
    w.text(entry.rmtJobCtrlId);
    w.print(" %d", entry.numSuccJobId);
    // Ids have varying lengths on the line, depending on their ranges, so the reader can find the
    // next one only through the range count inside each.
    for (int i = 0; i < entry.numSuccJobId && entry.succJobIdArray != nullptr; ++i) {
        writeJobArrayId(w, entry.succJobIdArray[i]);
    }
    w.print(" %d", entry.numFailJobId);
    for (int i = 0;
         i < entry.numFailJobId && entry.failJobIdArray != nullptr && entry.failReason != nullptr;
         ++i) {
        // The reason goes behind the complete id with its ranges, the place where readRmtResult2At
        // looks for it.
        writeJobArrayId(w, entry.failJobIdArray[i]);
        w.print(" %d", entry.failReason[i]);
    }
}

// The index ranges of a record that holds them as three separate arrays.
void writeRanges(lineWriter_& w, int count, int* start, int* end, int* step) {
    // The list just borrows the three arrays so that writeIndexRangeList can be used. It must not
    // be given to freeIndexRangeList, which expects one shared block.
    indexRangeList list{count, start, end, step};
    if (start == nullptr || end == nullptr || step == nullptr) {
        // Without its arrays a positive count is written as 0, so the line announces no ranges it
        // lacks: 3 becomes 0, while -1 stays -1.
        list.indexRangeCnt = count > 0 ? 0 : count;
    }
    w.check(writeIndexRangeList(w.stream(), &list) == 0 ? 0 : -1);
}

}  // namespace

// Reads one entry from a plain text and moves the cursor behind it, so that a caller can read
// several in a row.
int readRmtJobCtrlResult(const char** cursor, struct rmtJobCtrlResult* entry) {
    return readAtCursor(cursor, entry, readRmtResultAt);
}

int readRmtJobCtrlResult2(const char** cursor, struct rmtJobCtrlResult2* entry) {
    return readAtCursor(cursor, entry, readRmtResult2At);
}

// Writes the entry without a line end, as it stands inside a longer line.
int writeRmtJobCtrlResult(FILE* out, const struct rmtJobCtrlResult* entry) {
    lineWriter_ w;
    writeRmtResult(w, *entry);
    return w.finish(out);
}

int writeRmtJobCtrlResult2(FILE* out, const struct rmtJobCtrlResult2* entry) {
    lineWriter_ w;
    writeRmtResult2(w, *entry);
    return w.finish(out);
}

int readRmtCtrlList_(bodyReader_& r, int count, int* stored, struct rmtJobCtrlResult** list) {
    // An entry takes at least two quoted texts and two counts.
    int result = readEntries_(r, count, 10, list, stored, [&r](rmtJobCtrlResult& entry, int) {
        return readRmtResultAt(r, entry);
    });
    // A negative count from the line is kept in the record; writeRmtCtrlList_ then writes it back
    // as it was, without entries.
    if (count < 0) {
        *stored = count;
    }
    return result;
}

int readRmtCtrlList2_(bodyReader_& r, int count, int* stored, struct rmtJobCtrlResult2** list) {
    // The minimum of 10 holds for both kinds: two empty quoted texts (4), two one-digit counts (2)
    // and a blank for each of the four (4).
    int result = readEntries_(r, count, 10, list, stored, [&r](rmtJobCtrlResult2& entry, int) {
        return readRmtResult2At(r, entry);
    });
    if (count < 0) {
        *stored = count;
    }
    return result;
}

// The count goes first, and the entries follow without separators beyond their leading blanks, as
// readRmtCtrlList_ expects after the caller has read the count.
void writeRmtCtrlList_(lineWriter_& w, int count, const struct rmtJobCtrlResult* list) {
    w.print(" %d", count);
    for (int i = 0; i < count && list != nullptr; ++i) {
        writeRmtResult(w, list[i]);
    }
}

void writeRmtCtrlList2_(lineWriter_& w, int count, const struct rmtJobCtrlResult2* list) {
    w.print(" %d", count);
    for (int i = 0; i < count && list != nullptr; ++i) {
        writeRmtResult2(w, list[i]);
    }
}

int readRmtCtrlRows_(bodyReader_& r, int* stage, int* count, struct rmtJobCtrlResult** list,
                     const char* stageFormat, const char* countFormat) {
    *stage = -1;
    // Older lines have neither stage nor results. The stage is then -1, and the count and list are
    // left as the caller passed them.
    if (!versionFrom_(9.1)) {
        return 0;
    }
    READ_STEP_(readInt_(r, stage, stageFormat));
    // The count goes to a local first, since the record's own count tracks the entries stored. The
    // formats come from the caller because the records word these failure texts differently.
    int wanted = 0;
    READ_STEP_(readInt_(r, &wanted, countFormat));
    return readRmtCtrlList_(r, wanted, count, list);
}

// Expects a cleared record: idx and the results are not set for lines of versions without them,
// yet they are released and written like the rest.
int readJobSigact(const char* body, struct jobSigactRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asTime32_(&rec->period), asInt_(&rec->pid),
                    asInt_(&rec->jStatus), asInt_(&rec->reasons), asInt_(&rec->flags),
                    asInt_(&rec->actStatus)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 7 fields: jobId period pid jStatus reasons "
                            "flags actStatus");
    }
    READ_STEP_(readText_(r, &rec->signalSymbol, "signalSymbol"));
    // A line of version 3 or below has no idx, and the next field there is read directly after the
    // signal symbol.
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    return readRmtCtrlRows_(r, &rec->rmtJobCtrlStage, &rec->numRmtCtrlResult, &rec->rmtCtrlResult,
                            "%s offset[%d:%d]: rmtJobCtrlStage",
                            "%s offset[%d:%d]: numRmtCtrlResult");
}

namespace {

// What the switch and move records read alike: the array index from
// version 4 on and the user's name (from version 5 on as written, before
// that from the user id); the remote control stage with its results.
template <typename Rec>
int readIndexAndUser(bodyReader_& r, Rec* rec, const char* reader) {
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    // The order matters to callers: userId has to be read before this point, because the name of
    // an older line is looked up from it.
    if (versionAbove_(4)) {
        return readField_(r, rec->userName, sizeof rec->userName, 1, "userName");
    }
    return userNameFromId_(rec->userId, rec->userName, false, reader);
}

// Shares the texts of the switch and move records; the signal-action reader calls readRmtCtrlRows_
// itself with its own wording.
template <typename Rec>
int readRemoteRows(bodyReader_& r, Rec* rec) {
    return readRmtCtrlRows_(r, &rec->rmtJobCtrlStage, &rec->numRmtCtrlResult, &rec->rmtCtrlResult,
                            "%s offset[%d:%d] rmtJobCtrlStage",
                            "%s offset[%d:%d] numRmtCtrlResult");
}

}  // namespace

// The record must come in cleared, unlike in readJobSwitch2, which clears it itself. A failed step
// returns at once with the earlier members filled, and they stay owned by the record.
int readJobSwitch(const char* body, struct jobSwitchRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->userId), asInt_(&rec->jobId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 2 fields: userId jobId");
    }
    READ_STEP_(readField_(r, rec->queue, sizeof rec->queue, 1, "queue"));
    READ_STEP_(readIndexAndUser(r, rec, "readJobSwitch"));
    READ_STEP_(readClusterIds_(r, versionFrom_(9.1), &rec->srcCluster, &rec->srcJobId,
                               &rec->dstCluster, &rec->dstJobId));
    READ_STEP_(readRemoteRows(r, rec));
    // The ranges are the last part of the line, so a version before 10.1 is complete here.
    if (!versionFrom_(10.1)) {
        return 0;
    }
    int ranges = 0;
    READ_STEP_(readInt_(r, &ranges, "%s offset[%d:%d] indexRangeCnt"));
    // A count of 0 or less is accepted and kept as read, with no arrays.
    if (ranges <= 0) {
        rec->indexRangeCnt = ranges;
        return 0;
    }
    // On failure the record's count covers the triples begun, not the number announced, so a later
    // release or copy stays within the arrays.
    READ_STEP_(readTriples(r, ranges, &rec->indexRangeStart, &rec->indexRangeEnd,
                           &rec->indexRangeStep, &rec->indexRangeCnt, [&r](int i) {
                               return NUMBERS_ERR_(
                                   r,
                                   "%s offset[%d:%d] %d indexRangeStart indexRangeEnd "
                                   "indexRangeStep",
                                   i);
                           }));
    rec->indexRangeCnt = ranges;
    return 0;
}

int readJobSwitch2(const char* body, struct jobSwitch2Rec* rec) {
    *rec = jobSwitch2Rec{};
    // The record has been cleared without a release, so the caller must not pass one that still
    // owns memory.
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->userId), asInt_(&rec->jobId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 2 fields: userId jobId");
    }
    READ_STEP_(readField_(r, rec->queue, sizeof rec->queue, 1, "queue"));
    READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    int ranges = 0;
    if (!r.numbers({asInt_(&ranges)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: Fields: indexRangeCnt");
    }
    // In this record a count of 0 fails the line, whereas readJobSwitch takes it as no ranges. A
    // negative count does pass, and is kept without arrays.
    if (ranges == 0) {
        r.failGroup(r.pos(), 2);
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: Fields: indexRangeCnt");
    }
    // Holds the result of a bad range list until the end of the line, so that the cluster and
    // result fields still reach the record. A failure in a later step returns its own result
    // instead.
    int remembered = 0;
    if (ranges < 0) {
        rec->indexRangeCnt = ranges;
    } else {
        int result = readTriples(r, ranges, &rec->indexRangeStart, &rec->indexRangeEnd,
                                 &rec->indexRangeStep, &rec->indexRangeCnt, [&r](int i) {
                                     return NUMBERS_ERR_(r,
                                                         "%s offset[%d:%d]: Fields: "
                                                         "indexRangeStart[%d] indexRangeEnd[%d] "
                                                         "indexRangeStep[%d]",
                                                         i, i, i);
                                 });
        // Running out of memory is not put off like a bad triple; the reader stops at once, and
        // the count in the record covers the triples begun.
        if (result == 55) {
            return 55;
        }
        if (result != 0) {
            // The ranges go, and with them their count, so that nothing
            // walks the released arrays; the rest of the line is still read.
            freeRangeArrays_(&rec->indexRangeCnt, &rec->indexRangeStart, &rec->indexRangeEnd,
                             &rec->indexRangeStep);
            remembered = result;
        } else {
            rec->indexRangeCnt = ranges;
        }
    }
    // The cluster fields are read whatever the version: this record passes true where
    // readJobSwitch tests for 9.1.
    READ_STEP_(readClusterIds_(r, true, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    rec->rmtJobCtrlStage = -1;
    if (versionFrom_(9.1)) {
        int count = 0;
        // Stage and count are read as one group here, so a failure of either gives the same text.
        if (!r.numbers({asInt_(&rec->rmtJobCtrlStage), asInt_(&count)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d] rmtJobCtrlStage");
        }
        READ_STEP_(readRmtCtrlList_(r, count, &rec->numRmtCtrlResult, &rec->rmtCtrlResult));
    }
    // 0 when the ranges were good or absent; otherwise the result of the bad triple, with the
    // other fields filled and the range count at 0.
    return remembered;
}

// Two kinds of remote results are on this line: the first list behind the stage, the second behind
// the ranges. As the ranges are read leniently, a bad range value does not keep the second list
// from being read.
int readJobMove(const char* body, struct jobMoveRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->userId), asInt_(&rec->jobId), asInt_(&rec->position),
                    asInt_(&rec->base)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 4 fields: userId jobId position base");
    }
    READ_STEP_(readIndexAndUser(r, rec, "readJobMove"));
    READ_STEP_(readRemoteRows(r, rec));
    if (!versionFrom_(10.1)) {
        return 0;
    }
    // The ranges are read leniently: what is no number reads as 0.
    int ranges = 0;
    if (!r.numbers({asInt_(&ranges)})) {
        ranges = 0;
        // Steps over the word that was no number, so that the next read begins with the field
        // behind it.
        r.skipWord();
    }
    if (ranges > 0) {
        // ... but a count the rest of the line cannot hold is no count.
        if (static_cast<size_t>(ranges) > r.roomFor(ranges, 6)) {
            r.failGroup(r.pos(), 1);
            return NUMBERS_ERR_(r, "%s offset[%d:%d] indexRangeCnt");
        }
        // The arrays stay local until all three exist, so the record does not get an incomplete
        // set; freeing the null ones among them does nothing.
        int* arrays[3] = {};
        for (int*& array : arrays) {
            array = static_cast<int*>(calloc(static_cast<size_t>(ranges), sizeof(int)));
        }
        if (arrays[0] == nullptr || arrays[1] == nullptr || arrays[2] == nullptr) {
            for (int* array : arrays) {
                free(array);
            }
            return 55;
        }
        // The record owns the arrays from here on, while its count is set after the loop. That
        // holds because nothing in the loop returns.
        rec->indexRangeStart = arrays[0];
        rec->indexRangeEnd = arrays[1];
        rec->indexRangeStep = arrays[2];
        for (int i = 0; i < ranges; ++i) {
            if (!r.numbers({asInt_(&arrays[0][i]), asInt_(&arrays[1][i]), asInt_(&arrays[2][i])})) {
                // A triple with one bad value becomes 0 0 0 as a whole: "1 x 9" keeps neither the
                // 1 nor the 9. Its three words are then passed over to reach the next triple, and
                // the range still counts.
                arrays[0][i] = arrays[1][i] = arrays[2][i] = 0;
                for (int w = 0; w < 3; ++w) {
                    r.skipWord();
                }
            }
        }
    }
    // Set for a count of 0 or less as well, so a negative count is kept as read, without arrays.
    rec->indexRangeCnt = ranges;
    int count = 0;
    READ_STEP_(readInt_(r, &count, "%s offset[%d:%d] numRmtCtrlResult2"));
    READ_STEP_(readRmtCtrlList2_(r, count, &rec->numRmtCtrlResult2, &rec->rmtCtrlResult2));
    // The last value may be missing: it then reads as 0 and the record still succeeds.
    if (!r.numbers({asInt_(&rec->tailValue)})) {
        rec->tailValue = 0;
    }
    return 0;
}

int writeJobSigact(FILE* out, const struct jobSigactRec* rec) {
    lineWriter_ w;
    // period is brought to 32 bits by time32_ because the format expects an int; the reader takes
    // the field through asTime32_ in the same place.
    w.print(" %d %d %d %d %d %d %d", rec->jobId, time32_(rec->period), rec->pid, rec->jStatus,
            rec->reasons, rec->flags, rec->actStatus);
    w.text(rec->signalSymbol);
    w.print(" %d %d", rec->idx, rec->rmtJobCtrlStage);
    // Written without a version test, the stage and the count appear even when there are no
    // results, and a reader of a line from 9.1 on expects them both.
    writeRmtCtrlList_(w, rec->numRmtCtrlResult, rec->rmtCtrlResult);
    w.print("\n");
    return w.finish(out);
}

namespace {

// The parts the switch and move records share: the array index ranges, and
// the remote control stage with its results.
template <typename Rec>
void writeRecordRanges(lineWriter_& w, const Rec* rec) {
    // A template, because the record types are unrelated structs that merely name these members
    // alike; a record used here has to keep the names.
    writeRanges(w, rec->indexRangeCnt, rec->indexRangeStart, rec->indexRangeEnd,
                rec->indexRangeStep);
}

template <typename Rec>
void writeRemoteStage(lineWriter_& w, const Rec* rec) {
    // The stage stands directly before the result count, the order in which readRmtCtrlRows_ takes
    // them.
    w.print(" %d", rec->rmtJobCtrlStage);
    writeRmtCtrlList_(w, rec->numRmtCtrlResult, rec->rmtCtrlResult);
}

}  // namespace

// The sequence has to match readJobSwitch: idx between queue and user name, and the ranges last.
// Values are told apart by position alone, so a swapped pair would be read into the wrong members.
int writeJobSwitch(FILE* out, const struct jobSwitchRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->userId, rec->jobId);
    w.text(rec->queue);
    w.print(" %d", rec->idx);
    w.text(rec->userName);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    writeRemoteStage(w, rec);
    writeRecordRanges(w, rec);
    w.print("\n");
    return w.finish(out);
}

// Differs from writeJobSwitch in two ways that the reader depends on: there is no idx, and the
// ranges stand before the cluster fields instead of at the end.
int writeJobSwitch2(FILE* out, const struct jobSwitch2Rec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->userId, rec->jobId);
    w.text(rec->queue);
    w.text(rec->userName);
    writeRecordRanges(w, rec);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    writeRemoteStage(w, rec);
    w.print("\n");
    return w.finish(out);
}

// Unlike in the switch record, the ranges are followed by more fields: the second result list and
// the tail value. Their count therefore has to agree with the triples written, or the fields
// behind them would shift.
int writeJobMove(FILE* out, const struct jobMoveRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d", rec->userId, rec->jobId, rec->position, rec->base, rec->idx);
    w.text(rec->userName);
    writeRemoteStage(w, rec);
    writeRecordRanges(w, rec);
    writeRmtCtrlList2_(w, rec->numRmtCtrlResult2, rec->rmtCtrlResult2);
    // The tail value and the line end go out together, as the last thing before finish hands the
    // line to out and gives the result for all steps.
    w.print(" %d\n", rec->tailValue);
    return w.finish(out);
}
