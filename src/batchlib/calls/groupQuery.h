#pragma once

#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/groupWrappers.h"

// The group information query of the batch layer: request 7 to the master
// daemon, answered with the groups' names, members, administrators and
// options. The entries live in one static reply that the next group query
// frees; callers copy what they keep.

enum {
    GRP_USER = 0x1,
    GRP_HOST = 0x2,
    GRP_ALL = 0x10,
    GRP_COMPUTE_UNIT = 0x1000,
    GRP_ALL_REMOTE_EXPAND = 0x4000,
    GRP_NON_INTERACTIVE = 0x8000,
};
// The most names one query may send.
enum { GRP_MAX_NAMES = 4096 };

struct groupInfoEnt* vyq_usergrpinfo(char** names, int* count, int options);
struct groupInfoEnt* vyq_hostgrpinfo(char** names, int* count, int options);
struct groupInfoEnt* vyq_hostgrpinfo_ext(char** names, int* count, int options, char** text);
// The entries, the count set to their number; null with the count 0 (or
// unchanged for a bad argument, vyqerrno 35). Reply code 28 gives the groups
// that were found with vyqerrno left at 28.
struct groupInfoEnt* getGroupInfo_(char** names, int* count, int options, char** text);
void freeGroupInfoTextReply_(struct groupInfoTextReply* reply);
// 0 when the batch settings are read already, else the result of reading them.
int loadVyqParams_(void);
