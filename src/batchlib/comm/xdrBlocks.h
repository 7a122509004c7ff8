#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

// The batch library's building blocks over the C library's XDR primitives
// (4-byte big-endian units; strings and opaque data as a length word and the
// bytes padded to 4). Every coder takes a stream, a record and the message
// header and returns 1 or 0; the stream's operation picks the direction, and
// the same coder on a freeing stream releases what decoding allocated.

struct VYRHeader;

// A record coder, and the form that takes an extra argument.
typedef int (*vyXdrFunc_)(XDR* xdrs, void* record, struct VYRHeader* hdr);
typedef int (*vyXdrFuncExt_)(XDR* xdrs, void* record, struct VYRHeader* hdr, void* extra);

// One element with a length prefix that counts itself and the element, so a
// receiver that knows fewer fields still lands on the next element. With a
// non-null extra the coder must be a vyXdrFuncExt_ and gets it.
int xdr_arrayElement(XDR* xdrs, void* element, struct VYRHeader* hdr, vyXdrFunc_ coder,
                     void* extra);
// The same for a coder that takes the extra argument.
int xdr_arrayElementExt_(XDR* xdrs, void* element, struct VYRHeader* hdr, vyXdrFuncExt_ coder,
                         void* extra);
// Before count elements are coded: decode allocates the zero-filled array
// of a count that fits in the bytes left at minBytes an element (none for
// 0); encode checks that the count is not negative and has its array. 1 or 0.
int xdrReadyArray_(XDR* xdrs, void** array, int count, size_t size, size_t minBytes);
// The same for a typed array.
template <typename T>
int xdrReadyArrayOf_(XDR* xdrs, T** array, int count, size_t minBytes) {
    void* block = *array;
    int ok = xdrReadyArray_(xdrs, &block, count, sizeof(T), minBytes);
    *array = static_cast<T*>(block);
    return ok;
}
// An array whose count is coded already: count elements, each framed as
// above. Decode allocates the zero-filled array (none for 0) once the count
// fits in the bytes left at minBytes an element; encode refuses a negative
// count or a missing array. A failed element leaves the array and its count
// for the caller's free pass.
int xdr_framedElements_(XDR* xdrs, void** array, int count, size_t size, size_t minBytes,
                        struct VYRHeader* hdr, vyXdrFunc_ coder);
// Runs the coder on a freeing stream, releasing what decoding allocated.
void xdrFreeByFunc(vyXdrFunc_ coder, void* record, struct VYRHeader* hdr);

// Bytes left to decode in a memory stream, or -1 for another kind of stream.
// Every length read from the wire is checked against it before allocating.
long xdrRemaining_(XDR* xdrs);
// 1 when a decoded count can stand for that many entries of at least minBytes
// each in what is left of the stream (the product taken in size_t); 0 for a
// negative count or one the bytes left cannot hold.
int xdrCountFits_(XDR* xdrs, int count, size_t minBytes);
// A zero-filled array of count elements for a decoded count that fits as
// above; null for a count of 0 or less, for one that does not fit, or when
// memory runs out (vyerrno 23; fits then tells the cases apart: 1 only for
// a count of 0).
void* xdrCallocArray_(XDR* xdrs, int count, size_t size, size_t minBytes, int* fits);

// Opaque extension data of a reply: a length and, when not 0, that many
// bytes. Decode allocates the bytes (after checking the length against what
// the stream has left), free releases them.
typedef struct resExtData {
    int len;
    char* data;
} resExtData;
int xdr_resExtData_(XDR* xdrs, resExtData* data);

// Any-length text; decode allocates it, free releases it and nulls the pointer,
// encode refuses a null text.
int xdr_var_string(XDR* xdrs, char** text);
// Decode only: a text of at most bound characters into a new zero-filled
// block stored in *text, its length checked against the bytes left before
// anything is allocated; 1 or 0 (then *text is left as it was).
int xdrDecodeString_(XDR* xdrs, char** text, unsigned int bound);
// The same as record coders.
int xdr_varStringRec_(XDR* xdrs, void* text, struct VYRHeader* hdr);
int xdr_varStringArg_(XDR* xdrs, void* text, struct VYRHeader* hdr, void* extra);
// count texts, each with the bound (at most 512); a failed decode releases the
// copies made so far.
int xdr_boundedStringArray(XDR* xdrs, char** texts, int bound, int count);
// As xdr_var_string, a null text encoding as the empty one; 0 for a null
// field address.
int xdr_stringOrEmpty(XDR* xdrs, char** text);
// count owned texts (xdr_var_string each). Decode allocates the zero-filled
// array (none for a count of 0) and, when a text fails, releases the texts
// decoded so far and the array; free releases count texts and the array.
int xdr_textArray_(XDR* xdrs, char*** texts, int count);
// Releases count texts (null ones skipped) and the array, nulling it.
void freeTextArray_(char*** texts, int count);
// The same for count names of at most bound characters each
// (xdr_boundedStringArray), as the load daemon's records carry them.
int xdr_namesArray_(XDR* xdrs, char*** names, int count, int bound);
// Pairs of owned texts, as xdr_textArray_ does texts.
typedef struct textPair {
    char* first;
    char* second;
} textPair;
int xdr_textPairs_(XDR* xdrs, textPair** pairs, int count);
// count ints or floats of a counted array; decode allocates them (none for
// 0) and, when one fails, releases them.
int xdr_intValues_(XDR* xdrs, int** values, int count);
int xdr_floatValues_(XDR* xdrs, float** values, int count);
// A bit set of bitCount bits: the count, then bitCount / 32 + 1 ints (none
// for a count of 0). Decode allocates the words; a negative count fails.
int xdr_bitSet_(XDR* xdrs, int* bitCount, int** words);
int bitSetWords_(int bitCount);
// A text of at most bound characters in a fixed slot of slotSize bytes that
// the record holds. Encode refuses a slot without its terminator; decode
// refuses a text the slot cannot hold with its terminator, so a peer's
// longest text never runs into the next field. Free leaves the slot alone.
int xdr_textSlot_(XDR* xdrs, char* slot, size_t slotSize, unsigned int bound);

// A text in the caller's buffer; size is the buffer's size (terminator
// included), so a decoded text never writes past it.
typedef struct stringLen {
    char* name;
    int size;
} stringLen;
int xdr_stringLen(XDR* xdrs, stringLen* text, struct VYRHeader* hdr);
// As xdr_stringLen; a text over 255 characters travels in the long-text list
// as field 20 (peers above version 16). A long text that does not fit the
// buffer is refused.
int xdr_stringLen2(XDR* xdrs, stringLen* text, struct VYRHeader* hdr);
// An allocated text; one of 512 characters or more travels in the long-text
// list as field 33 (peers above version 33).
int xdr_stringLen3(XDR* xdrs, char** text, struct VYRHeader* hdr);
// The XDR size of a text: 4 for null, else (length + 7) rounded down to 4.
int xdrsize_string(const char* text);

// Texts too long for a field's fixed bound: sent with the field empty and
// carried after the record under the field's number.
enum { VY_LONG_STRINGS = 40 };
typedef struct longString {
    int field;
    char* text;
} longString;
typedef struct longStringList {
    int count;
    longString entries[VY_LONG_STRINGS];
} longStringList;
// 1 when a copy was added; 0 when the list is full or the copy failed.
int pushLongString_(longStringList* list, int field, const char* text);
// The list: count, then each field number and text. A received count above
// 40 is refused.
int xdr_longStringList(XDR* xdrs, longStringList* list);
void freeLongStringList_(longStringList* list);
// Where the entries of a received long-string list go: each record field's id
// and the address of its owned text.
typedef struct longStringField {
    int fieldId;
    char** field;
} longStringField;
// Hands each received entry whose id names a field to that field (its
// previous text released, the entry's pointer cleared) and releases the rest
// of the list.
void takeLongStrings_(longStringList* list, const longStringField* fields, int count);
// Encode only: the text with bound 256, or the empty text and a list entry
// when it is 256 characters or longer.
int xdr_limitedString_(XDR* xdrs, char* text, longStringList* list, int field);
// Encode only: the text with the bound, or the empty text and a list entry
// when its length reaches the bound.
int xdr_boundedString(XDR* xdrs, char* text, longStringList* list, int field, int bound);

// A time as one XDR long; encode clamps a value above 2147483647 (in the
// caller's variable too), decode sign-extends.
int xdr_time_t(XDR* xdrs, time_t* value);
// Low word first, then high word; 0 for a null stream or value.
int xdr_int64Halves(XDR* xdrs, uint64_t* value);
// A sign word and the low word; decode saturates to the 32-bit range.
int xdr_longClamped_(XDR* xdrs, int64_t* value);
// Two (port) or four (address) bytes as counted opaque data.
int xdr_port_(XDR* xdrs, char* port);
int xdr_address_(XDR* xdrs, char* address);
// Counted opaque data of at most 65 bytes into the caller's 65-byte area.
int xdr_bytes65_(XDR* xdrs, char* bytes, unsigned int* count);
// A count and that many bytes; decode allocates them; count 0 means none.
typedef struct countedBytes {
    int count;
    char* bytes;
} countedBytes;
int xdr_countedBytes_(XDR* xdrs, countedBytes* value);
int xdr_float_(XDR* xdrs, float* value, struct VYRHeader* hdr);

// A new NUL-terminated copy of the first n bytes; null when out of memory.
char* strndup_(const char* text, int n);
// The same under the name the submission code uses.
char* memDup(const char* text, int n);
// "%b-%d-%Y_%H:%M:%S" of the local time, or "??-??-????_??:??:??"; one of
// three buffers used in turn.
const char* timeStampText_(time_t value);
