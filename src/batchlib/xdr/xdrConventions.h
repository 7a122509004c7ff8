#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <stdlib.h>

#include <atomic>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

// The rules every coder of the batch protocol follows. One routine per record
// moves it between memory and its XDR form: the stream's operation picks
// encode, decode or free; fields that later protocol versions added travel
// only when the header's 8-bit version reaches theirs, and a decoder gives an
// older sender's record the stated defaults; decode allocates zero-filled,
// checks every count and length against the bytes left before allocating,
// and a failed decode leaves nothing its caller's free pass cannot release;
// free releases what decoding allocated and nulls the pointers, so freeing
// twice is harmless. Size estimators only size encode buffers and never fall
// below the encoded size.
//
// The string coders of the family: xdr_var_string (a null text fails the
// encode) and xdr_stringOrEmpty (a null text travels as the empty one) come
// from the communication layer's blocks; xdr_VAR_stringA is this family's.

// An owned text. Decode allocates it zero-filled; encode sends a null text as
// the empty one; free releases it and nulls the field. A failed step logs
// "xdr_VAR_stringA: xdr_string() failed." and, on decode, leaves the field
// null.
int xdr_VAR_stringA(XDR* xdrs, char** text);

// A long-capable text with the given bound: shorter than the bound it travels
// as a bounded string; otherwise the empty text travels in its place and the
// text goes into the long-string list under the field's id (a full list fails
// the encode). Decode reads a bounded string into a new block, released first
// when the field held one; free releases it.
int xdr_longCapableString_(XDR* xdrs, char** field, unsigned int bound, longStringList* list,
                           int fieldId);

// An owned text of any length: decode replaces (and releases) what the field
// held; encode sends a null text as the empty one; free releases it.
int xdr_ownedText_(XDR* xdrs, char** field);
// Replaces the field's text with a new empty one; 0 when memory runs out.
int xdrEmptyText_(char** field);
// A job id's array index, on the wire from version 8; an older sender's jobs
// have index 0.
int xdr_arrayIndexFrom8_(XDR* xdrs, int* index, int version);

// A decoder's shared storage is for one user at a time: a debug build refuses
// a second taker (0), so that a test catches two threads in it; a release
// build trusts its callers and always gives it (1).
class XdrStoreFlag {
  public:
    int take() {
#ifdef NDEBUG
        return 1;
#else
        bool expected = false;
        return m_taken.compare_exchange_strong(expected, true) ? 1 : 0;
#endif
    }
    void give() {
        m_taken.store(false);
    }

  private:
    std::atomic<bool> m_taken{false};
};

// Holds a decoder's shared storage for one decode or release: taken when the
// holder starts, given back when it ends, if it was taken.
template <int (*Take)(void), void (*Give)(void)>
class XdrStoreUse {
  public:
    XdrStoreUse() : m_held(Take() != 0) {}
    ~XdrStoreUse() {
        if (m_held) {
            Give();
        }
    }
    XdrStoreUse(const XdrStoreUse&) = delete;
    XdrStoreUse& operator=(const XdrStoreUse&) = delete;
    bool held() const { return m_held; }

  private:
    bool m_held;
};

// The protocol version a header carries; a missing header counts as this
// library's own.
int xdrVersionOf_(const struct VYRHeader* hdr);

// P of the size estimators: the text's length + 1 rounded down to a multiple
// of 4; 0 for a null text.
unsigned int xdrTextPart_(const char* text);
// P + 8, and 8 for a null text: a text with its length word and slack.
unsigned int xdrTextTerm_(const char* text);
// The terms of count texts (none for a null array).
unsigned int xdrTextTerms_(char* const* texts, int count);

// A job id as two ints, the job number and then the array index, whatever
// the version; decode joins them again.
int xdr_jobIdHalves_(XDR* xdrs, int64_t* jobId);
// A job id whose two halves travel apart in a record (the job number, and
// the array index further on): split from the record's id for an encode,
// joined into it after a decode.
struct XdrJobIdParts {
    XdrJobIdParts(XDR* xdrs, int64_t jobId);
    void joinInto(XDR* xdrs, int64_t* jobId) const;
    int number = 0;
    int index = 0;
};
// count job ids as above. Decode allocates the zero-filled array (none for
// 0) once the count fits in the bytes left and releases it when an id fails;
// free releases it.
int xdr_jobIdArray_(XDR* xdrs, int64_t** jobIds, int count);

// Releases owned blocks and nulls their fields; a null field is left as is.
template <typename... T>
void releaseFields_(T**... fields) {
    ((free(*fields), *fields = nullptr), ...);
}

// Releases the key and value of the first count pairs of an array, then the
// array.
template <typename Pair>
void releasePairs_(Pair* pairs, int count) {
    for (int i = 0; i < count; ++i) {
        free(pairs[i].key);
        free(pairs[i].value);
    }
    free(pairs);
}

// What free mode does for records whose arrays belong to their owner: the
// texts go, the array stays.
void releaseTexts_(char** texts, int count);
// The names of a counted list of owned texts. Decode and encode as
// xdr_textArray_; in free mode only the texts are released and the array is
// left to the record's owner.
int xdr_ownedTexts_(XDR* xdrs, char*** texts, int count);
// A record's fixed row of owned texts, one after another (xdr_var_string
// each): 1, or 0 at the first that fails; free releases them.
int xdr_textRow_(XDR* xdrs, char** texts, int count);
template <size_t N>
int xdr_textRowOf_(XDR* xdrs, char* (&texts)[N]) {
    return xdr_textRow_(xdrs, texts, static_cast<int>(N));
}
// Releases a row's texts and nulls them.
template <size_t N>
void freeTextRowOf_(char* (&texts)[N]) {
    XDR freeing;
    freeing.x_op = XDR_FREE;
    (void)xdr_textRow_(&freeing, texts, static_cast<int>(N));
}
// A count and that many owned texts (xdr_textArray_). A failed decode keeps
// no text and leaves the count 0; free releases the texts and the array.
int xdr_countedTexts_(XDR* xdrs, int* count, char*** texts);

// A count and its array made ready (xdrReadyArray_) for the caller's
// elements; a refused decode sets vyqerrno 55 and leaves the count 0.
int xdr_countedArray_(XDR* xdrs, int* count, void** array, size_t size, size_t minBytes);
template <typename T>
int xdr_countedArrayOf_(XDR* xdrs, int* count, T** array, size_t minBytes) {
    void* block = *array;
    int ok = xdr_countedArray_(xdrs, count, &block, sizeof(T), minBytes);
    *array = static_cast<T*>(block);
    return ok;
}

// A count and that many framed elements of size bytes. Decode allocates the
// zero-filled array once the count fits in the bytes left at minBytes an
// element; a failed decode releases every element and the array and leaves
// the count 0. Free mode runs the element coder in free mode on every
// element and, when the list owns its array, releases the array too (count
// 0); otherwise the array is its owner's to release. An element is released
// wholly by release, or, when that is null, by its coder in free mode.
typedef void (*vyReleaseFunc_)(void* element);
int xdr_framedList_(XDR* xdrs, int* count, void** array, size_t size, size_t minBytes,
                    struct VYRHeader* hdr, vyXdrFunc_ coder, vyReleaseFunc_ release, int ownsArray);
template <typename T>
int xdr_framedListOf_(XDR* xdrs, int* count, T** array, size_t minBytes, struct VYRHeader* hdr,
                      vyXdrFunc_ coder, vyReleaseFunc_ release, int ownsArray) {
    void* block = *array;
    int ok =
        xdr_framedList_(xdrs, count, &block, sizeof(T), minBytes, hdr, coder, release, ownsArray);
    *array = static_cast<T*>(block);
    return ok;
}
// Releases count elements of a list wholly, then the array; the count
// becomes 0.
void freeFramedList_(int* count, void** array, size_t size, struct VYRHeader* hdr, vyXdrFunc_ coder,
                     vyReleaseFunc_ release);
template <typename T>
void freeFramedListOf_(int* count, T** array, vyXdrFunc_ coder, vyReleaseFunc_ release) {
    void* block = *array;
    freeFramedList_(count, &block, sizeof(T), nullptr, coder, release);
    *array = static_cast<T*>(block);
}
