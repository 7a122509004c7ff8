#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/parameterRecord.h"

// The older parameters travel one after another, each from the protocol
// version that brought it; the newer ones travel as a key-value list from
// version 19 on and are matched by key. Fields the protocol does not carry
// stay at what the receiver's record held.

// Codes the record. Encoding sends the list buildParameterList made from it
// (without one the message ends after the older parameters); decoding reads
// the list into the caller's list, or into one of its own when list is null,
// and sets the newer parameters from it over their defaults; free releases
// the record's texts and leaves the list alone. 1 on success, 0 on failure.
int xdr_parameterInfo(XDR* xdrs, struct parameterInfo* info, struct paramList* list,
                      struct VYRHeader* hdr);
// The master's answer to the parameter query: the record and a list of the
// coder's own.
int xdr_parameterReply(XDR* xdrs, struct parameterInfo* info, struct VYRHeader* hdr);
// Fills the list with every newer parameter of the record, as text, for an
// encoder. 1, or 0 with vyqerrno 35 for a null argument and 55 when memory
// runs out.
int buildParameterList(const struct parameterInfo* info, struct paramList* list);
// Gives every newer parameter that has one its default.
void initParameterInfoExt(struct parameterInfo* info);
// Releases every text of the record and nulls it.
void freeParameterInfo(struct parameterInfo* info);
// The size of the older parameters' encoding with the list's, for an encode
// buffer.
unsigned xdrsize_parameterInfo(const struct parameterInfo* info, const struct paramList* list);
