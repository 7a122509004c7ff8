#pragma once

// The batch protocol's records as rows for the shared checks: each row names
// a record's decoder, gives its coder, a builder of distinct and edge values,
// its size estimate, the versions at which its fields start, and how a
// decoded and a built record are released. The coder suite, the fuzz target
// and the benchmarks run over the same table.
//
// The table is append-only: byte 0 of a fuzz input picks a row by its place,
// and the seeds in tests/fixtures/xdr/fuzz are named after the decoder they
// were made for. A new record gets a new row at the end.

#include <rpc/xdr.h>

#include <cstddef>
#include <string>
#include <vector>

#include "batchlib/comm/msgHeader.h"

namespace wktest::xdr {

using Coder = int (*)(XDR* xdrs, void* record, VYRHeader* hdr);

struct Row {
    // The decoder's name, as the golden file and the seeds are named.
    const char* name;
    size_t size;
    // Encodes, decodes or frees, as the stream's operation says.
    Coder code;
    // Fills a zeroed record; variant 0 holds distinct values, the others
    // edge values (empty lists, texts at their bounds, extreme numbers).
    void (*build)(void* record, int variant);
    int variants;
    // The record's size estimate; null when it has none.
    unsigned (*estimate)(const void* record);
    // Readies a zeroed record for decoding; null: nothing to do.
    void (*prepare)(void* record);
    // Releases what a decoded record holds; null: the coder in free mode.
    void (*release)(void* record);
    // Releases what a built record holds; null: as a decoded one.
    void (*releaseBuilt)(void* record);
    // The versions at which fields start or change; 34 is always tried.
    std::vector<int> versions;
    // The encoding depends on the process (the caller's identity): no
    // golden bytes are kept for it.
    bool processBound = false;
    // The oldest sender version whose layout the encoder writes back. Below
    // it the encoder still sends a field that the decoder does not read (the
    // caller record's options word, read from version 6 on), so a decode
    // there is checked alone, without the round trip.
    int oldestRoundTrip = 0;
    // The bytes at the end that an older sender leaves out (a trailing
    // number that decodes as 0 when the message ends before it): a prefix
    // that lacks no more than these decodes, so the prefix check stops
    // short of them.
    size_t optionalTail = 0;
};

// Every row, in the table's order.
const std::vector<const Row*>& rows();
// The row of a decoder, or null.
const Row* findRow(const std::string& name);
// The versions a row is tried at: its own and 34, each once, in order.
std::vector<int> versionsOf(const Row& row);

// The coder of a record type, as a row's coder.
template <typename T, int (*F)(XDR*, T*, VYRHeader*)>
int coderOf(XDR* xdrs, void* record, VYRHeader* hdr) {
    return F(xdrs, static_cast<T*>(record), hdr);
}
// The same for a coder without the header.
template <typename T, int (*F)(XDR*, T*)>
int headerlessCoderOf(XDR* xdrs, void* record, VYRHeader*) {
    return F(xdrs, static_cast<T*>(record));
}
template <typename T, unsigned (*F)(const T*)>
unsigned estimateOf(const void* record) {
    return F(static_cast<const T*>(record));
}
template <typename T, void (*F)(T*)>
void releaseOf(void* record) {
    F(static_cast<T*>(record));
}

// The rows of each family; the table lists them.
const Row& infoReqRow();
const Row& nameListReqRow();
const Row& keyValRow();
const Row& intArrayRow();
const Row& jobIdOnlyRow();
const Row& stringFieldRow();
const Row& groupInfoReplyRow();
const Row& groupInfoEntRow();
const Row& userSharesRow();
const Row& shareAcctInfoEntRow();
const Row& xtreeRow();
const Row& shortHInfoRow();
const Row& shortHInfoExRow();
const Row& cpuBindInfoListRow();
const Row& hostGpuInfoRow();
const Row& hostGpuInfoReplyRow();
const Row& kvPairRow();
const Row& masterInfoRow();
const Row& decisionReqRow();
const Row& loadReplyRow();
const Row& jobXferRow();
const Row& placeReplyRow();
const Row& hostInfoTablesRow();
const Row& limHostInfoReplyRow();
const Row& hostInfoOrTextRow();
const Row& vyInfoRow();
const Row& resItemRow();
const Row& clusterInfoReqRow();
const Row& shortCInfoRow();
const Row& clusterInfoReplyRow();
const Row& clusterEntryExRow();
const Row& clusterListRow();
const Row& resourceInfoReqRow();
const Row& resourceInfoReplyRow();
const Row& vyrConfFileRow();
const Row& userStampRow();
const Row& textListRow();
const Row& textListExRow();
const Row& textPairListRow();
const Row& namedTextPairsRow();
const Row& controlReqRow();
const Row& twoTextsRow();
const Row& intAt8Row();
const Row& textTwoBlocksRow();
const Row& textTwoBlocksAuthRow();
const Row& hostLoadBlockRow();
const Row& authControlReqRow();
const Row& limitConsumerSetRow();
const Row& limitConsRefRow();
const Row& limitRsrcInfoRow();
const Row& limitResourceSetRow();
const Row& limitRsrcUsageRow();
const Row& limitRsrcUsageGBRow();
const Row& limitTableRow();
const Row& limitInfoRow();
const Row& limitInfoGBRow();
const Row& limitInfoListRow();
const Row& cnrJobStatusUpdateReqRow();
const Row& cnrJobStatusUpdateReqListRow();
const Row& cnrJobStatusUpdateReplyRow();
const Row& cnrJobStatusUpdateReplyListRow();
const Row& allocListRow();
const Row& textIntEntryRow();
const Row& jobListEntryListRow();
const Row& twoListEntryListRow();
const Row& gridBrokerInfoReplyRow();
const Row& gridBrokerResourceReplyRow();
const Row& pydMegaHostRow();
const Row& pydMegaHostInfoReplyRow();
const Row& globalFairshareConfReplyRow();
const Row& shareLoadReplyRow();
const Row& stringPairRow();
const Row& nameListRow();
const Row& nameListTextRow();
const Row& flaggedNameListRow();
const Row& optionalNameTreeRow();
const Row& numberTextNumberRow();
const Row& jobIdListTextRow();
const Row& jobIdIntListRow();
const Row& intListRow();
const Row& textNameListRow();
const Row& tagInfoReplyRow();
const Row& twoNameListsRow();
const Row& submitReqRow();
const Row& submitReqShortRow();
const Row& requeueExitValueRow();
const Row& requeueRow();
const Row& networkReqRow();
const Row& dataFileSpecRow();
const Row& allocHostInfoRow();
const Row& jobIdNameRow();
const Row& jobIdNumbersRow();
const Row& jobHostListReqRow();
const Row& jobIdValueRow();
const Row& fourIntsRow();
const Row& jobNameValueReqRow();
const Row& jobResizeRequestRow();
const Row& reasonRefEntryRow();
const Row& submitVqmReplyRow();
const Row& packSubmitReqRow();
const Row& packSubmitVqmReplyRow();
const Row& bulkSubReqElemRow();
const Row& submitReplyRow();
const Row& bulkSubReplyElemRow();
const Row& bulkSubReplyRow();
const Row& modifyReqRow();
const Row& jobInfoReqRow();
const Row& jobIdListReqRow();
const Row& jobCodeReplyRow();
const Row& addRsvRequestRow();
const Row& rmRsvRequestRow();
const Row& rsvExecInfoRow();
const Row& modRsvRequestRow();
const Row& submitReqSplitRow();
const Row& kvsRow();
const Row& guarHostRow();
const Row& jobIdPairRow();
const Row& hostInfoReplyRow();
const Row& rsvPolicyReplyRow();
const Row& resConnectRow();
const Row& resCmdBillRow();
const Row& resSetenvRow();
const Row& resRKillRow();
const Row& resChdirRow();
const Row& resGetpidRow();
const Row& resGetRusageRow();
const Row& ropenReqRow();
const Row& rrdwrReqRow();
const Row& rlseekReqRow();
const Row& resSignalRow();
const Row& niosConnectKVPRow();
const Row& niosReplyKVPRow();
const Row& rcreatedirRow();
const Row& KVPairRow();
const Row& resSttyRow();
const Row& textNameListTextRow();
const Row& nameAndValueListsRow();
const Row& jobIdListRow();
const Row& twoIntsTextRow();
const Row& jobIdListIntRow();
const Row& jobArrayIndexRow();
const Row& jobArrayIndexReqRow();
const Row& liveConfRequestRow();
const Row& liveConfPackRequestRow();
const Row& nullableStringRow();
const Row& numberTimeWindowRow();
const Row& intFieldRow();
const Row& jobArrayIndexNameReqRow();
const Row& textPairNumbersRow();
const Row& numberTextRow();
const Row& jobPendingSummaryRow();
const Row& proxyReqRow();
const Row& appInfoReplyRow();
const Row& hostPartInfoReplyRow();
const Row& calendarInfoReplyRow();
const Row& eventInfoReplyRow();
const Row& timeNumberTextsRow();
const Row& jgrpReqRow();
const Row& numbersTextsNameListRow();
const Row& optionsTextNamesRow();
const Row& textOptionalNamesRow();
const Row& twoNumbersTwoTextsRow();
const Row& nameGroupListRow();
const Row& numberHostTextRow();
const Row& boundedTextPairRow();
const Row& numbersThreeNamesRow();
const Row& jobInfoHeadGroupsRow();
const Row& groupInfoReplyTextRow();
const Row& hostInfoAndGroupReplyRow();
const Row& parameterInfoRow();
const Row& clusterReqRow();
const Row& rmbCluAppEntRow();
const Row& rmbCluInfoReplyRow();
const Row& rmbCluInfoReplyExtRow();
const Row& rsvInfoEntRow();
const Row& rsvInfoReplyRow();
const Row& resAllocRow();
const Row& hostRsvInfoEntRow();
const Row& counterReportRow();
const Row& flaggedTextRow();
const Row& hostSRInfoEntRow();
const Row& hostSRInfoReplyRow();
const Row& guaranteedResourcePoolEntRow();
const Row& guaranteedPoolListRow();
const Row& guaranteedResourcePoolInfoReqRow();
const Row& powerPolicyNodeListRow();
const Row& powerPolicyReplyRow();
const Row& slaControlExtRow();
const Row& hRusageRow();
const Row& jRusagePackRow();
const Row& jobMsgReqRow();
const Row& strRefTableRow();
const Row& reasonMsgConfRow();
const Row& resourceMsgConfRow();
const Row& jobInfoHeadRow();
const Row& runJobReqRow();
const Row& jobShortNameReqRow();
const Row& jobExtMsgReqRow();
const Row& jobExtMsgInfoRow();
const Row& stringListRow();
const Row& jobExtschInfoRow();
const Row& jobExtschInfoListRow();
const Row& jobRsrcEntryRow();
const Row& jobTimedListsRow();
const Row& jobTextNumberRow();
const Row& jobNamedSetRow();
const Row& jobNamedSetMemberRow();
const Row& pendingReasonInfoRow();
const Row& jobInfoReplyRow();
const Row& jobInfoQueryReplyRow();
const Row& jobInfoQueryReqRow();
const Row& affinityAlloc4ResreqDataRow();
const Row& jobIdTwoIntsRow();
const Row& jobEntryListsRow();
const Row& userInfoReplyRow();
const Row& queueInfoReplyRow();
const Row& queueKVPRow();

}  // namespace wktest::xdr
