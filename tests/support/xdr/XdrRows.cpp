/*
 * Holds the ordered table that the shared record checks walk, with two helpers that read it.
 * rows() gathers the addresses of the row objects, findRow() scans that table for a decoder's
 * name, and versionsOf() turns one row's list into the versions to try. The rows and the table are
 * function-local statics built on first use, so the start-up order of source files does not
 * matter. Nothing here encodes or decodes; callers do that through the function pointers in a row.
 */
#include "support/xdr/XdrRows.h"

#include <algorithm>

namespace wktest::xdr {

// The first call fills the vector, building the listed rows as it goes, and later calls return the
// same vector. The rows finish construction before the table does, so they are destroyed after it
// and its pointers hold for its whole life. A new entry at the top would move infoReqRow from
// place 0 to place 1, and all the others with it.
const std::vector<const Row*>& rows() {
    // Append-only: a row's place is its fuzz selector.
    static const std::vector<const Row*> table = {
        &infoReqRow(),
        &nameListReqRow(),
        &keyValRow(),
        &intArrayRow(),
        &jobIdOnlyRow(),
        &stringFieldRow(),
        &groupInfoReplyRow(),
        &groupInfoEntRow(),
        &userSharesRow(),
        &shareAcctInfoEntRow(),
        &xtreeRow(),
        &shortHInfoRow(),
        &shortHInfoExRow(),
        &cpuBindInfoListRow(),
        &hostGpuInfoRow(),
        &hostGpuInfoReplyRow(),
        &kvPairRow(),
        &masterInfoRow(),
        &decisionReqRow(),
        &loadReplyRow(),
        &jobXferRow(),
        &placeReplyRow(),
        &hostInfoTablesRow(),
        &limHostInfoReplyRow(),
        &hostInfoOrTextRow(),
        &vyInfoRow(),
        &resItemRow(),
        &clusterInfoReqRow(),
        &shortCInfoRow(),
        &clusterInfoReplyRow(),
        &clusterEntryExRow(),
        &clusterListRow(),
        &resourceInfoReqRow(),
        &resourceInfoReplyRow(),
        &vyrConfFileRow(),
        &userStampRow(),
        &textListRow(),
        &textListExRow(),
        &textPairListRow(),
        &namedTextPairsRow(),
        &controlReqRow(),
        &twoTextsRow(),
        &intAt8Row(),
        &textTwoBlocksRow(),
        &textTwoBlocksAuthRow(),
        &hostLoadBlockRow(),
        &authControlReqRow(),
        &limitConsumerSetRow(),
        &limitConsRefRow(),
        &limitRsrcInfoRow(),
        &limitResourceSetRow(),
        &limitRsrcUsageRow(),
        &limitRsrcUsageGBRow(),
        &limitTableRow(),
        &limitInfoRow(),
        &limitInfoGBRow(),
        &limitInfoListRow(),
        &cnrJobStatusUpdateReqRow(),
        &cnrJobStatusUpdateReqListRow(),
        &cnrJobStatusUpdateReplyRow(),
        &cnrJobStatusUpdateReplyListRow(),
        &allocListRow(),
        &textIntEntryRow(),
        &jobListEntryListRow(),
        &twoListEntryListRow(),
        &gridBrokerInfoReplyRow(),
        &gridBrokerResourceReplyRow(),
        &pydMegaHostRow(),
        &pydMegaHostInfoReplyRow(),
        &globalFairshareConfReplyRow(),
        &shareLoadReplyRow(),
        &stringPairRow(),
        &nameListRow(),
        &nameListTextRow(),
        &flaggedNameListRow(),
        &optionalNameTreeRow(),
        &numberTextNumberRow(),
        &jobIdListTextRow(),
        &jobIdIntListRow(),
        &intListRow(),
        &textNameListRow(),
        &tagInfoReplyRow(),
        &twoNameListsRow(),
        &submitReqRow(),
        &submitReqShortRow(),
        &requeueExitValueRow(),
        &requeueRow(),
        &networkReqRow(),
        &dataFileSpecRow(),
        &allocHostInfoRow(),
        &jobIdNameRow(),
        &jobIdNumbersRow(),
        &jobHostListReqRow(),
        &jobIdValueRow(),
        &fourIntsRow(),
        &jobNameValueReqRow(),
        &jobResizeRequestRow(),
        &reasonRefEntryRow(),
        &submitVqmReplyRow(),
        &packSubmitReqRow(),
        &packSubmitVqmReplyRow(),
        &bulkSubReqElemRow(),
        &submitReplyRow(),
        &bulkSubReplyElemRow(),
        &bulkSubReplyRow(),
        &modifyReqRow(),
        &jobInfoReqRow(),
        &jobIdListReqRow(),
        &jobCodeReplyRow(),
        &addRsvRequestRow(),
        &rmRsvRequestRow(),
        &rsvExecInfoRow(),
        &modRsvRequestRow(),
        &submitReqSplitRow(),
        &kvsRow(),
        &guarHostRow(),
        &jobIdPairRow(),
        &hostInfoReplyRow(),
        &rsvPolicyReplyRow(),
    };
    return table;
}

// Compares the text, not the pointer, so the name must match in full and in case, as in
// "xdr_allocList". If two rows shared a name, the earlier one would be returned.
const Row* findRow(const std::string& name) {
    for (const Row* row : rows()) {
        if (name == row->name) {
            return row;
        }
    }
    return nullptr;
}

// Works on a copy, so the shared row keeps its own list. {26, 27} gives {26, 27, 34} and an empty
// list gives {34}, so the result is never empty.
std::vector<int> versionsOf(const Row& row) {
    std::vector<int> versions = row.versions;
    versions.push_back(34);
    std::sort(versions.begin(), versions.end());
    // unique() drops only neighbouring repeats, so the sort must come first.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    return versions;
}

}  // namespace wktest::xdr
