#pragma once

// The names the query and submission calls know the batch protocol's reply
// and request coders by. Each is the coder of its record under another
// name, not a second coder: the two names are one function, so they can
// never code a record differently.

#include "batchlib/xdr/clusterInfo.h"
#include "batchlib/xdr/extSchedInfo.h"
#include "batchlib/xdr/groupWrappers.h"
#include "batchlib/xdr/guarPools.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/jobByIdReq.h"

// The job information query's opening request.
inline constexpr auto& xdr_jobInfoOpenReq = xdr_jobInfoReq;
// The host query's reply, and its summary form with the host groups.
inline constexpr auto& xdr_hostEntriesReply = xdr_hostInfoReply;
inline constexpr auto& xdr_hostGroupsReply = xdr_hostInfoAndGroupReply;
// The group query's reply with its leading text.
inline constexpr auto& xdr_groupInfoTextReply = xdr_groupInfoReplyText;
// The cluster query's reply, and its form with the two further lists.
inline constexpr auto& xdr_clusterEntriesReply = xdr_rmbCluInfoReply;
inline constexpr auto& xdr_clusterEntriesReplyExt = xdr_rmbCluInfoReplyExt;
// The guaranteed pool query's reply.
inline constexpr auto& xdr_poolEntriesReply = xdr_guaranteedPoolList;
// The external scheduler information query's reply.
inline constexpr auto& xdr_jobExtschReply = xdr_jobExtschInfoList;
