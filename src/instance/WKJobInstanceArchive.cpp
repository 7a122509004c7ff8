// The archive form of a job instance, read across the format versions that
// added its fields one by one.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKRunOrder.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "instance/WKMetadataInfo.h"

namespace {
const char* const kSource = "WKJobInstance";
const char* const kBegin = "<WKJobInstance>";
const char* const kEnd = "</WKJobInstance>";
// The run of a job that has run again comes before the end, behind its tag;
// a job in its first run is written as before, and a record without the tag
// (an earlier release's) reads as the first run.
const char* const kRun = "<Run>";
// Where the run began and ended in the daemon's order, each behind its tag
// when known: a record without them (an earlier release's) leaves the events
// it receives to the tests of time and batch job id alone.
const char* const kRunBegan = "<RunBegan>";
const char* const kEndOrder = "<EndOrder>";
// The batch jobs of the runs it replaced, as "id,id,...", when there are any.
const char* const kFormerJobIds = "<FormerJobIds>";
// A run asked for by hand, behind its tag with 1; a record without it (an
// earlier release's, or any other run) holds none.
const char* const kRunByHand = "<RunByHand>";

// Whether the archive holds the fields that the given format version added.
bool since(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) >= 0;
}

// Formats up to 5.4 carried the job definition itself, except 5.21, which
// already named it by the flow's cache tag.
bool namesDefinitionByTag(const WKArchive& ar) {
    return WKUtils::compareDouble(ar.getVersion(), 5.4) > 0 ||
           WKUtils::compareDouble(ar.getVersion(), 5.21) == 0;
}

[[noreturn]] void failLookup(int message, const std::string& parameter, int code) {
    WKI18NMsg msg(message, 3);
    msg << parameter;
    logMessage(kSource, 3, "%s: %s", "WKArchive>>WKJobInstancePtr&()", msg.getText().c_str());
    throw WKStorageException(code, 3);
}

Ref<WKJob> findStoredJob(const std::string& tag, const std::string& jobName) {
    Ref<WKFlow> flow = WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlow(tag);
    if (flow == nullptr) {
        failLookup(26145, tag, 6110);
    }
    Ref<WKJob> job;
    if (!flow->getJob(jobName, job) || job == nullptr) {
        failLookup(26133, jobName, 6116);
    }
    return job;
}

// A mark of the daemon's order as written; 0 for anything else. The next
// marks come after it.
int64_t orderOf(const std::string& text) {
    char* end = nullptr;
    const long long mark = std::strtoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || mark <= 0) {
        return 0;
    }
    WKRunOrder::observe(mark);
    return static_cast<int64_t>(mark);
}

}  // namespace

WKArchive& operator<<(WKArchive& ar, const Ref<WKJobInstance>& job) {
    logMessage(kSource, 9, "WKArchive<<WKJobInstancePtr&: entered");
    if (job == nullptr) {
        throw WKEngineException(2002, 3);
    }
    WKJobInstance& j = *job;
    MutexGuard guard(j.m_lock);
    const WKJobInstance::Extras& x = j.extrasOrInitial();
    ar << kBegin;
    ar << j.m_job->getFlowTag() << j.m_jobName;
    ar << x.m_execHost << j.m_jobId << j.m_name << x.m_vqsubErrorToEmail << j.m_owner;
    ar << j.m_state;
    logMessage(kSource, 10, "WKJobInstance:write job %s has state %d", j.m_name.c_str(), j.m_state);
    ar << j.m_statusCode << x.m_startTime << x.m_finishTime << x.m_cpuUsage << x.m_userCpuUsage
       << j.m_submissionPid << x.m_memoryUsage << x.m_swapUsage << x.m_detail;
    ar << x.m_globalVariables;
    ar << j.m_exceptionHandlers;
    ar << x.m_completionDescription << x.m_indexList;
    ar << j.m_startingPoint << j.m_inAllElements << j.m_pending;
    ar << x.m_userVariables << x.m_envVariables;
    ar << j.m_onHold << x.m_otherOption << x.m_preSubmitJob << x.m_dependentJob;
    ar << x.m_elementDependency << x.m_submissionCmd << x.m_jobWorkDir << x.m_inputData
       << x.m_outputData;
    ar << j.m_runExitedElements << x.m_userSpecifiedJobArrayIndex;
    if (j.m_run != 0) {
        ar << kRun << j.m_run;
    }
    if (j.m_runBegan > 0) {
        ar << kRunBegan << std::to_string(j.m_runBegan);
    }
    if (x.m_endOrder > 0) {
        ar << kEndOrder << std::to_string(x.m_endOrder);
    }
    if (!x.m_formerJobIds.empty()) {
        std::string ids;
        for (int id : x.m_formerJobIds) {
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
        }
        ar << kFormerJobIds << ids;
    }
    if (j.m_runByHand) {
        ar << kRunByHand << 1;
    }
    ar << kEnd;
    logMessage(kSource, 9, "WKArchive<<WKJobInstancePtr&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, Ref<WKJobInstance>& job) {
    logMessage(kSource, 9, "WKArchive>>WKJobInstancePtr&: entered");
    if (!ar.verifyNextString(kBegin)) {
        ar.failContainerTag(6046, "WKArchive>>WKJobInstancePtr&: Begin not found, exited");
    }
    Ref<WKJob> definition;
    if (namesDefinitionByTag(ar)) {
        std::string tag;
        std::string jobName;
        ar >> tag >> jobName;
        definition = findStoredJob(tag, jobName);
    } else {
        ar >> definition;
    }
    job = new WKJobInstance(definition, "dummy");
    WKJobInstance& j = *job;
    {
        // Nobody else holds the new instance yet; the lock keeps the reading
        // consistent with every other access all the same.
        MutexGuard guard(j.m_lock);
        // Read into a block of its own, which the job keeps only when it
        // holds more than initial values: a waiting job that was triggered
        // has none, and one read back at a start must not cost more.
        auto extras = std::make_unique<WKJobInstance::Extras>(
            j.m_arrayMetadata ? WKMetadataInfo::kJobArray : WKMetadataInfo::kJob);
        WKJobInstance::Extras& x = j.m_extras != nullptr ? *j.m_extras : *extras;
        ar >> x.m_execHost >> j.m_jobId >> j.m_name;
        if (since(ar, 9.15)) {
            ar >> x.m_vqsubErrorToEmail;
        }
        if (since(ar, 8.2)) {
            ar >> j.m_owner;
        } else {
            j.m_owner = definition->getAttribute("UserName");
        }
        ar >> j.m_state;
        logMessage(kSource, 10, "WKJobInstance:read job %s has state %d", j.m_name.c_str(),
                   j.m_state);
        ar >> j.m_statusCode >> x.m_startTime >> x.m_finishTime >> x.m_cpuUsage;
        if (since(ar, 8.3)) {
            ar >> x.m_userCpuUsage >> j.m_submissionPid;
        }
        ar >> x.m_memoryUsage >> x.m_swapUsage;
        if (since(ar, 9.1)) {
            ar >> x.m_detail;
        }
        if (since(ar, 9.12)) {
            ar >> x.m_globalVariables;
        }
        ar >> j.m_exceptionHandlers;
        if (since(ar, 5.2)) {
            ar >> x.m_completionDescription;
        }
        if (since(ar, 5.4)) {
            ar >> x.m_indexList;
        }
        if (since(ar, 8.0)) {
            ar >> j.m_startingPoint >> j.m_inAllElements >> j.m_pending;
            ar >> x.m_userVariables >> x.m_envVariables;
        }
        if (since(ar, 8.2)) {
            ar >> j.m_onHold >> x.m_otherOption >> x.m_preSubmitJob >> x.m_dependentJob;
        }
        if (since(ar, 9.13)) {
            ar >> x.m_elementDependency;
        }
        if (since(ar, 10.12)) {
            ar >> x.m_submissionCmd >> x.m_jobWorkDir >> x.m_inputData >> x.m_outputData;
        }
        if (since(ar, 10.2)) {
            ar >> j.m_runExitedElements >> x.m_userSpecifiedJobArrayIndex;
        }
        if (!x.holdsNothing() && j.m_extras == nullptr) {
            j.m_extras = std::move(extras);
        }
    }
    // The tagged fields, each optional, in any order up to the end.
    // Absent ones are unknown: not the marks the instance was made with now.
    j.setRunBegan(0);
    j.setRunByHand(false);
    std::string next;
    ar >> next;
    for (;;) {
        if (next == kRun) {
            int run = 0;
            ar >> run >> next;
            j.setRun(run);
        } else if (next == kRunBegan || next == kEndOrder) {
            std::string mark;
            ar >> mark;
            if (next == kRunBegan) {
                j.setRunBegan(orderOf(mark));
            } else {
                j.setEndOrder(orderOf(mark));
            }
            ar >> next;
        } else if (next == kFormerJobIds) {
            std::string text;
            ar >> text >> next;
            std::vector<int> ids;
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find(',', at);
                if (end == std::string::npos) {
                    end = text.size();
                }
                const int id = std::atoi(text.substr(at, end - at).c_str());
                if (id >= 1) {
                    ids.push_back(id);
                }
                at = end + 1;
            }
            j.setFormerJobIds(ids);
        } else if (next == kRunByHand) {
            int byHand = 0;
            ar >> byHand >> next;
            j.setRunByHand(byHand != 0);
        } else {
            break;
        }
    }
    if (next != kEnd) {
        ar.failContainerTag(6047,
                            "WKArchive>>WKJobInstancePtr&: failed to verify sentinal, exited");
    }
    if (j.isBatchOrScriptJob()) {
        (void)j.getMetadataVariables();
    }
    logMessage(kSource, 9, "WKArchive>>WKJobInstancePtr&: Finished");
    return ar;
}
