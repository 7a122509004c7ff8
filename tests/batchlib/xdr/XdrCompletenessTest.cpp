// Every public coder of the batch protocol's records is under the shared
// checks: the test reads the coders' headers in the source tree (the batch
// protocol's and the remote execution client's), takes every
// declared xdr_ function whose name does not end in an underscore (those are
// the family's internal helpers), and requires a row of that name in the row
// table and at least one fuzz seed named after it. A coder added later
// without a row or a seed fails here rather than going unchecked.
//
// The exempt coders below have no row of their own, each for the reason
// given beside it; an exempt coder that gains a row, or that no header
// declares any more, fails the test too, so the list cannot go stale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

namespace {

using namespace wktest::xdr;

// Coders that never travel alone: each is checked, byte for byte, through
// the rows of the records that carry it.
const std::map<std::string, std::string>& exemptCoders() {
    static const std::map<std::string, std::string> exempt = {
        // A text primitive of the family, inside nearly every record.
        {"xdr_VAR_stringA", "text inside the grid, list and allocation records"},
        // Elements of another record's list.
        {"xdr_Limit_RL_RsrcUsageItem", "element of xdr_Limit_RL_RsrcUsage"},
        {"xdr_limitConsumer", "element of xdr_Limit_RL_ConsumerSet"},
        {"xdr_allocEntry", "element of a group in xdr_allocList"},
        {"xdr_allocGroup", "element of xdr_allocList"},
        {"xdr_cnrJobStatus", "element of xdr_cnrJobStatusUpdateReq"},
        {"xdr_cnrJobUpdateAck", "element of xdr_cnrJobStatusUpdateReply"},
        {"xdr_globalFairshareConfEnt", "element of xdr_globalFairshareConfReply"},
        {"xdr_shareLoad", "load values of a member and an account in xdr_shareLoadReply"},
        {"xdr_shareLoadMember", "element of an account in xdr_shareLoadReply"},
        {"xdr_shareLoadAcct", "element of a policy in xdr_shareLoadReply"},
        {"xdr_shareLoadPolicy", "element of xdr_shareLoadReply"},
        {"xdr_gridBrokerInfo", "element of xdr_gridBrokerInfoReply"},
        {"xdr_gridBrokerResource", "element of xdr_gridBrokerResourceReply"},
        {"xdr_jobListEntry", "element of xdr_jobListEntryList"},
        {"xdr_twoListEntry", "element of xdr_twoListEntryList"},
        {"xdr_nameValue", "leaf of a branch in xdr_optionalNameTree"},
        {"xdr_nameTreeBranch", "branch of the tree in xdr_optionalNameTree"},
        {"xdr_pydMegaHostInfo", "element of xdr_pydMegaHostInfoReply"},
        {"xdr_tagInfo", "element of xdr_tagInfoReply"},
        {"xdr_xFile", "element of the file list of xdr_submitReq"},
        {"xdr_hostInfoEnt", "element of xdr_hostInfoReply, coded with the reply's index count"},
        {"xdr_networkInfoEnt", "element of the networks of a host in xdr_hostInfoReply"},
        {"xdr_rsvPolicyInfoEnt", "element of xdr_rsvPolicyReply"},
        {"xdr_affinityAlloc4HostData", "element of xdr_affinityAlloc4ResreqData"},
        {"xdr_affinityAlloc4TaskData", "element of a host in xdr_affinityAlloc4ResreqData"},
        {"xdr_affinityAlloc4SubtaskData", "element of a task in xdr_affinityAlloc4ResreqData"},
        {"xdr_affinityAlloc4PU", "element of a subtask in xdr_affinityAlloc4ResreqData"},
        {"xdr_jobIdTextInt", "element of xdr_jobEntryLists' first list"},
        {"xdr_jobPairEntry", "element of xdr_jobEntryLists' second list"},
        {"xdr_queueInfoEnt", "element of xdr_queueInfoReply, coded with the reply's index count"},
        {"xdr_userInfoEnt", "element of xdr_userInfoReply; UserInfoTest checks its extended form"},
        {"xdr_appInfoEnt", "element of xdr_appInfoReply"},
        {"xdr_calendarInfoEnt", "element of xdr_calendarInfoReply"},
        {"xdr_eventInfoEnt", "element of xdr_eventInfoReply"},
        {"xdr_hostPartInfoEnt", "element of xdr_hostPartInfoReply"},
        {"xdr_hostPartShareAcct", "element of a partition in xdr_hostPartInfoReply"},
        {"xdr_nameGroup", "element of xdr_nameGroupList"},
        {"xdr_nameGroupMember", "element of a group in xdr_nameGroupList"},
        // Parts of one record rather than list elements.
        {"xdr_nameTree", "the tree after the marker of xdr_optionalNameTree"},
        {"xdr_cnrJobStatusDetail", "detail part of xdr_cnrJobStatusUpdateReq"},
        {"xdr_modRsvRequestTexts", "framed texts part of xdr_modRsvRequest"},
        {"xdr_submitReqFirstHalf", "first half of xdr_submitReqSplit"},
        {"xdr_submitReqSecondHalf", "second half of xdr_submitReqSplit"},
        {"xdr_queuePairEnt", "element of xdr_rmbCluInfoEnt's queue pairs"},
        {"xdr_rmbCluInfoEnt", "element of xdr_rmbCluInfoReply"},
        {"xdr_rmbCluTextNumber1", "element of xdr_rmbCluInfoReplyExt's first list"},
        {"xdr_rmbCluTextNumber2", "element of xdr_rmbCluInfoReplyExt's second list"},
        {"xdr_counterEntry", "element of xdr_counterReport"},
        {"xdr_SRInfoEnt", "element of xdr_hostSRInfoEnt"},
        {"xdr_guarConsumer", "element of xdr_guaranteedResourcePoolEnt's consumers"},
        {"xdr_powerPolicyNode", "element of xdr_powerPolicyNodeList"},
        {"xdr_extrainfo_gpoolent", "extension inside xdr_guaranteedResourcePoolEnt"},
        {"xdr_submitExtValue1031", "field 88 of xdr_jobInfoQueryReply; JobInfoQueryTest"},
        {"xdr_submitExtValue1030", "field 89 of xdr_jobInfoQueryReply; JobInfoQueryTest"},
        // The reader's form of a coder with a row: it drops the list it
        // reads, so it cannot encode what it decoded.
        {"xdr_parameterReply", "decode form of xdr_parameterInfo"},
        // A reply may end right after the head (older masters send no
        // trailing number), so every prefix past the head decodes: the
        // shared prefix check cannot hold. JobInfoHeadTest checks them.
        {"xdr_jobInfoHeadExt", "head and a number that may be missing; JobInfoHeadTest"},
        // Field coders of the job record: they code parts of it and are
        // checked through its rows and JobInfoReplyTest.
        {"xdr_jobInfoReply_short", "the short form inside xdr_jobInfoReply (kind 2 variant)"},
        {"xdr_jobInfoReply_estResults", "estimate part of xdr_jobInfoReply"},
        {"xdr_jobInfoReply_pendingReasonInfo", "field 78 of the job record's field query"},
        // No row yet: encode only (the daemon never reads a bulk list back),
        // and a row needs a decoder. Its element has row xdr_bulkSubReqElem.
        {"xdr_bulkSubReq", "no row yet: encode only"},
    };
    return exempt;
}

std::string withoutComments(const std::string& text) {
    static const std::regex comments(R"(/\*[\s\S]*?\*/|//[^\n]*)");
    return std::regex_replace(text, comments, " ");
}

// The public coders the headers declare, each with the header it is in.
std::map<std::string, std::string> declaredCoders(const std::filesystem::path& folder) {
    static const std::regex declaration(
        R"(\b(?:int|bool_t)\s+(xdr_[A-Za-z0-9_]*[A-Za-z0-9])\s*\()");
    std::map<std::string, std::string> coders;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".h") {
            continue;
        }
        std::ifstream in(file.path());
        std::stringstream content;
        content << in.rdbuf();
        std::string code = withoutComments(content.str());
        for (std::sregex_iterator it(code.begin(), code.end(), declaration), end; it != end; ++it) {
            coders.emplace((*it)[1].str(), file.path().filename().string());
        }
    }
    return coders;
}

// The decoders the seeds were made for: a seed is named <decoder>.<n>.
std::set<std::string> seededCoders() {
    std::set<std::string> seeded;
    for (const auto& file : std::filesystem::directory_iterator(seedFolder())) {
        std::string name = file.path().filename().string();
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            seeded.insert(name.substr(0, dot));
        }
    }
    return seeded;
}

TEST(XdrCompleteness, EveryPublicCoderHasARowAndASeed) {
    std::map<std::string, std::string> declared;
    for (const char* sub : {"src/batchlib/xdr", "src/batchlib/res", "src/batchlib/rsv"}) {
        std::filesystem::path folder = std::filesystem::path(WK_SOURCE_DIR) / sub;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        declared.merge(declaredCoders(folder));
    }
    std::set<std::string> seeded = seededCoders();

    for (const auto& [coder, header] : declared) {
        if (exemptCoders().count(coder) != 0) {
            continue;
        }
        EXPECT_NE(findRow(coder), nullptr)
            << coder << " (" << header << ") has no row in tests/support/xdr";
        EXPECT_EQ(seeded.count(coder), 1U)
            << coder << " (" << header << ") has no seed in tests/fixtures/xdr/fuzz";
    }
    for (const auto& [coder, reason] : exemptCoders()) {
        EXPECT_EQ(declared.count(coder), 1U)
            << coder << " is exempt (" << reason << ") but no header declares it";
        EXPECT_EQ(findRow(coder), nullptr)
            << coder << " is exempt (" << reason << ") but has a row: drop it from the list";
    }
}

}  // namespace
