#pragma once

#include "batchlib/rsv/rsvPolicyCoders.h"

// The reservation policy query: request 48 to the master daemon, by name or
// (option RSV_POLICY_ALL) all of them. The entries live in one static reply
// that the next query frees; callers copy what they keep.

enum { RSV_POLICY_ALL = 0x1 };
// The longest policy name a query sends.
enum { RSV_POLICY_NAME_MAX = 59 };

// The entries, *numEntries set to their number; null with vyqerrno set: 35
// bad arguments, 55 memory, 61 coding, 208 a bad or unknown name (its index
// then in *numNames), or the master's code.
struct rsvPolicyInfoEnt* queryRsvPolicyInfo(int* numNames, char** names, int* numEntries,
                                            int options);
