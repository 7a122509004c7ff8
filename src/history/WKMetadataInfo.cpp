/*
 * Keeps what is known of a run as name and value texts and joins them into the "|" separated part
 * of a history record. getJobFiles fills the environment list that generateMetadataHistoryLog
 * later prints, so a job's text shows the variables of the latest getJobFiles call. The text stays
 * empty until a value is recorded, as setJobStatusInfo does.
 */
#include "history/WKMetadataInfo.h"

#include "common/logMessage.h"
#include "exception/WKFlowUtils.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"

namespace {
const char* const kSource = "WKMetadataInfo";
// Items of a history record's data are cut at about this length.
constexpr size_t kHistoryItemLimit = 100;
}  // namespace

void WKMetadataInfo::captureDataProvenance(const Ref<WKFlowInstance>&) {
    static const char* const kFn =
        "WKMetadataInfo::captureDataProvenance(const WKFlowInstancePtr& flowPtr)";
    logMessage(kSource, 8, "%s: entered", kFn);
    logMessage(kSource, 8, "%s: ended", kFn);
}

void WKMetadataInfo::captureDataProvenance(const Ref<WKJobInstance>&) {
    static const char* const kFn =
        "WKMetadataInfo::captureDataProvenance(const WKJobInstancePtr& jobPtr)";
    logMessage(kSource, 8, "%s: entered", kFn);
    logMessage(kSource, 8, "%s: ended", kFn);
}

void WKMetadataInfo::writeExtendedAttributes() {
    logMessage(kSource, 8, "%s: nothing to tag", "WKMetadataInfo::writeExtendedAttributes");
}

std::map<std::string, std::string> WKMetadataInfo::getJobFiles(const Ref<WKJobInstance>& job) {
    // Cleared before the null check, so a null job also drops the variables of an earlier call.
    m_envVariables.clear();
    if (job == nullptr) {
        return m_envVariables;
    }
    std::string name = job->getName();
    // The scope is everything before the last "%": a%b%c gives a%b. A name without "%" is its own
    // scope, since rfind then returns npos and substr takes the whole string.
    std::string scope = name.substr(0, name.rfind('%'));
    Ref<WKJob> definition = job->getJob();
    if (definition != nullptr) {
        WKFlowUtils::resolveNameValueList(scope, definition->getAttribute("JobEnvVars"),
                                          m_envVariables);
        WKFlowUtils::resolveNameValueList(scope, definition->getAttribute("ParentEnvVars"),
                                          m_envVariables);
    }
    return m_envVariables;
}

void WKMetadataInfo::setJobStatusInfo(int index, const WKJobStatusInfo& status) {
    m_elementValues.clear();
    // Each call overwrites these four entries, so only the latest element's status is kept; other
    // recorded values stay.
    m_values["CurrentIndex"] = std::to_string(index);
    m_values["Status"] = status.exitCode;
    m_values["StartTime"] = status.startTime;
    m_values["FinishTime"] = status.finishTime;
}

std::string WKMetadataInfo::generateMetadataHistoryLog() const {
    logMessage(kSource, 8, "%s: entered", "WKMetadataInfo::generateMetadataHistoryLog()");
    std::string text;
    // Once any value is recorded all the keys are written, those without a value as an empty text
    // such as "|JobWorkDir=".
    if (m_values.empty()) {
        return text;
    }
    if (m_kind == kFlow) {
        text += "|Version=" + getValue("DefVersion") + "|FlowWorkDir=" + getValue("FlowWorkDir");
    } else {
        text +=
            "|SubmissionCmd=" + getValue("SubmissionCmd") + "|JobWorkDir=" + getValue("JobWorkDir");
    }
    text += "|UserVariables=";
    appendMapText(m_userVariables, text, kHistoryItemLimit);
    // A job array takes the job form here and above, as does every kind but kFlow.
    if (m_kind != kFlow) {
        text += "|EnvVariables=";
        appendMapText(m_envVariables, text, kHistoryItemLimit);
    }
    logMessage(kSource, 8, "%s: ended", "WKMetadataInfo::generateMetadataHistoryLog()");
    return text;
}

std::string WKMetadataInfo::getValue(const std::string& key) const {
    auto found = m_values.find(key);
    return found == m_values.end() ? std::string() : found->second;
}

void WKMetadataInfo::appendMapText(const std::map<std::string, std::string>& values,
                                   std::string& out, size_t limit) {
    size_t counter = 0;
    bool first = true;
    for (const auto& entry : values) {
        std::string item = entry.first + "=" + entry.second;
        if (first) {
            out += item;
            // The first item is written whole even when it alone exceeds the limit.
            counter = item.size();
            first = false;
            continue;
        }
        counter += item.size() + 1;
        if (counter < limit) {
            out += ";" + item;
        } else {
            // Every ";|" starts a new item of the record's data.
            out += ";|" + item;
            // The item just written is not counted towards its new part, so later parts may run
            // past the limit. With a limit of 100 and items of 40 characters the count goes 40,
            // 81, 122: the third item starts a new part, which then takes the fourth and fifth
            // (41, 82) before the sixth starts another.
            counter = 0;
        }
    }
}
