#pragma once

#include <rpc/xdr.h>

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

// The protocol version a header carries; a missing header counts as this
// library's own.
int xdrVersionOf_(const struct VYRHeader* hdr);
