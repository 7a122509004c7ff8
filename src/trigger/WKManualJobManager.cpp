/*
 * Holds the table of manual jobs waiting for a user and carries out the user's request to complete
 * one. Entries are keyed by flow id and job name, and m_jobs is touched only under m_lock, which
 * is released before instances are looked up or events are published. A completion runs from
 * ackManualJob through acknowledge, which checks the request, settles success or failure in
 * isSuccess, records history and has the "manual" generator publish the events. Listing works on a
 * copy of the table and afterwards drops entries whose flow instance is no longer active. init
 * must come before the first use and cleanup after the last.
 */
#include "trigger/WKManualJobManager.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "manager/WKFlowManager.h"
#include "security/WKAccessMask.h"
#include "security/WKUser.h"
#include "trigger/WKManualEventGenerator.h"

namespace {

const char* const kSource = "WKManualJobManager";
const char* const kAckFn = "WKManualJobManager::ackManualJob";

std::atomic<WKManualJobManager*> g_manager{nullptr};

// The id before the first ":" of a job instance's name; 0 without one.
long instanceIdOf(const std::string& name) {
    std::string rest(name);
    return WKFlowManager::splitInstanceId(rest);
}

// A null text means the message takes no argument, as for an exception of unknown type.
void logAckFailure(int message, const char* what) {
    WKI18NMsg msg(message, 4);
    if (what != nullptr) {
        msg << what;
    }
    logMessage(kSource, 4, "%s: %s", "WKManualJobManager::ackManualJob()", msg.getText().c_str());
}

// The history action of a substitution that left references unresolved;
// none for an outcome that is not recorded.
const char* unresolvedAction(int result) {
    switch (result) {
        case WKVariableMgr::kNotFound:
            return "Variable substitution";
        case WKVariableMgr::kGlobalCircular:
            return "Variable circular referrence";
        case WKVariableMgr::kSelfAndOthers:
            return "Variable circular reference contains other variables";
        case WKVariableMgr::kTooDeep:
            return "Variable resolution has exceeded maximum recursion depth";
        default:
            return nullptr;
    }
}

}  // namespace

void WKManualJobManager::init() {
    WKManualJobManager* made = new WKManualJobManager();
    WKManualJobManager* none = nullptr;
    // Of several concurrent calls one installs its object; the others delete their own and leave
    // the job book alone. A later call while a manager exists therefore changes nothing.
    if (!g_manager.compare_exchange_strong(none, made)) {
        delete made;
        return;
    }
    WKManualJobBook::set(made);
}

WKManualJobManager* WKManualJobManager::getManualJobManager() {
    WKManualJobManager* manager = g_manager.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKManualJobManager::getManualJobManager", __LINE__);
    }
    return manager;
}

void WKManualJobManager::cleanup() {
    // The book lets go of the manager before it is deleted, so it does not keep a dangling
    // pointer. Callers still holding the pointer from getManualJobManager must be finished by now.
    // A second cleanup deletes a null pointer, which does nothing.
    WKManualJobBook::set(nullptr);
    delete g_manager.exchange(nullptr);
}

void WKManualJobManager::addManualJob(const std::string& name, const Ref<WKJobInstance>& job) {
    MutexGuard guard(m_lock);
    // emplace leaves an existing entry as it is: adding a known name again keeps the old job
    // reference and only renews the stamp below. Replacing the reference is the task of
    // updateManualJob.
    auto entered = m_jobs.emplace(name, Entry{job, 0});
    // The stamp comes from a counter over all adds, also repeated ones: with m_adds at 4 this
    // entry gets 5. dropGone uses it to tell entries made or renewed after a copy was taken.
    entered.first->second.lastAdd = ++m_adds;
    if (entered.second) {
        logMessage(kSource, 9, "WKManualJobManager::addManualJob: <%s>", name.c_str());
    }
}

void WKManualJobManager::removeManualJob(const std::string& name) {
    MutexGuard guard(m_lock);
    m_jobs.erase(name);
}

// An unknown name is ignored, so an update cannot bring back a job that was already removed.
void WKManualJobManager::updateManualJob(const std::string& name, const Ref<WKJobInstance>& job) {
    MutexGuard guard(m_lock);
    auto found = m_jobs.find(name);
    if (found != m_jobs.end()) {
        found->second.job = job;
    }
}

Ref<WKJobInstance> WKManualJobManager::getManualJob(const std::string& name) const {
    MutexGuard guard(m_lock);
    auto found = m_jobs.find(name);
    return found == m_jobs.end() ? Ref<WKJobInstance>() : found->second.job;
}

// ---- Listing. ----

int WKManualJobManager::getManualJobs(const WKUser& caller, const std::string& userName,
                                      std::list<Ref<WKJobInstance>>& jobs) {
    logMessage(kSource, 8, "WKManualJobManager::getManualJobs invoked");
    // An empty user name asks for the jobs of all owners.
    const WKUser filter(userName.empty() ? std::string("all") : userName);
    jobs.clear();
    // The flow manager's lock ranks before this one: the instances are looked
    // up on a copy of the table, never while it is held.
    std::vector<std::pair<std::string, Ref<WKJobInstance>>> entries;
    uint64_t copiedAt = 0;
    {
        MutexGuard guard(m_lock);
        entries.reserve(m_jobs.size());
        for (const auto& entry : m_jobs) {
            entries.emplace_back(entry.first, entry.second.job);
        }
        // Must be read under the same lock as the copy; otherwise an add in between would count as
        // part of the copy and dropGone could erase it.
        copiedAt = m_adds;
    }
    WKInstanceDirectory& instances = WKInstanceDirectory::get();
    std::list<std::string> gone;
    int result = kListed;
    for (const auto& entry : entries) {
        Ref<WKFlowInstance> instance = instances.findActiveInstance(instanceIdOf(entry.first));
        if (instance == nullptr) {
            // Only noted here, since the table is not locked during the look-ups.
            gone.push_back(entry.first);
            continue;
        }
        // The owner is compared before the access check, so instances that the filter leaves out
        // cannot make the listing fail.
        if (!filter.isAll() && instance->getOwner() != filter.getName()) {
            continue;
        }
        // The first instance the caller may not view ends the listing with kListNotAllowed. The
        // jobs found before it stay in the list, and the entries noted as gone are still dropped.
        if (!WKFlowManager::allowed(instance, caller, ACCESS_VIEW)) {
            result = kListNotAllowed;
            break;
        }
        jobs.push_back(entry.second);
    }
    dropGone(gone, copiedAt);
    if (result == kListed) {
        logMessage(kSource, 8, "WKManualJobManager::getManualJobs finished");
    }
    return result;
}

// With copiedAt 7, an entry stamped 7 or lower was in the copy unchanged and is erased, while one
// added again since then has 8 or more and stays.
void WKManualJobManager::dropGone(const std::list<std::string>& names, uint64_t copiedAt) {
    if (names.empty()) {
        return;
    }
    MutexGuard guard(m_lock);
    for (const std::string& name : names) {
        auto found = m_jobs.find(name);
        // An instance run again after the look-up enters its jobs anew.
        if (found != m_jobs.end() && found->second.lastAdd <= copiedAt) {
            m_jobs.erase(found);
        }
    }
}

// ---- Completion. ----

int WKManualJobManager::ackManualJob(const WKUser& caller, int64_t flowId,
                                     const std::string& jobName, const std::string& description,
                                     int exitCode) {
    logMessage(kSource, 8, "%s: Entered...", kAckFn);
    try {
        return acknowledge(caller, flowId, jobName, description, exitCode);
    } catch (abi::__forced_unwind&) {
        // Thread cancellation in glibc unwinds the stack with this exception, and the process is
        // aborted if a handler swallows it. The clause therefore has to stand before the catch-all
        // and rethrow.
        throw;
    } catch (const WKException& e) {
        e.log();
    } catch (const std::exception& e) {
        logAckFailure(26032, e.what());
    } catch (...) {
        logAckFailure(26079, nullptr);
    }
    // Reached only after one of the handlers above; refusals come back as their own codes from
    // acknowledge.
    return kFailed;
}

// The checks run from the flow to the job to the exit code, and the first that fails decides the
// result. Nothing is recorded or published before all have passed. The entry stays in the table,
// as this method does not remove it.
int WKManualJobManager::acknowledge(const WKUser& caller, int64_t flowId,
                                    const std::string& jobName, const std::string& description,
                                    int exitCode) {
    Ref<WKFlowInstance> instance =
        WKInstanceDirectory::get().findActiveInstance(static_cast<long>(flowId));
    if (instance == nullptr) {
        return kNoInstance;
    }
    int state = instance->getState();
    if (state == WKFlowState::Suspended || state == WKFlowState::WaitSuspended) {
        return kSuspended;
    }
    if (!WKFlowManager::allowed(instance, caller, ACCESS_ACK_MANUAL_JOB)) {
        return kNotAllowed;
    }
    // The same form as the names in the table: flow 12 and job "main:a" give "12:main:a".
    const std::string key = std::to_string(flowId) + ":" + jobName;
    Ref<WKJobInstance> job;
    {
        MutexGuard guard(m_lock);
        auto found = m_jobs.find(key);
        if (found == m_jobs.end()) {
            return kNotWaiting;
        }
        // The reference taken here keeps the job usable after the lock is released, even if its
        // entry is removed meanwhile.
        job = found->second.job;
        if (job == nullptr || job->getState() != WKJobState::Running) {
            return kNotRunning;
        }
    }
    Ref<WKManualEventGenerator> generator =
        WKGeneratorLookup::require<WKManualEventGenerator>("manual", kAckFn, __LINE__);
    // 0 and 255 are accepted, -1 and 256 are refused. The generator is looked up first, so an
    // exception from that look-up ends in kFailed whatever the exit code.
    if (exitCode < 0 || exitCode > 255) {
        return kBadExitCode;
    }
    bool success = isSuccess(job, exitCode);
    // Written ahead of the event, so the user's action is on record even when the generator
    // publishes nothing because no definition waits for the job.
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::JOB, caller.getName(), job->getName(),
                        "User action: Complete manual job", ""));
    // The exit code is passed on unchanged, so a Done event can carry a nonzero code.
    generator->generateEvent(success ? WKJobEventDef::Done : WKJobEventDef::Exit, key, description,
                             exitCode);
    return kAccepted;
}

// Zero is always a success. Another code succeeds if it is among the job's
// "NonZeroSuccessExitCodes" after substitution: with "3 5" the code 5 gives true and 4 gives
// false.
bool WKManualJobManager::isSuccess(const Ref<WKJobInstance>& job, int exitCode) {
    if (exitCode == 0) {
        return true;
    }
    Ref<WKJob> definition = job->getJob();
    const std::string codes =
        definition != nullptr ? definition->getAttribute("NonZeroSuccessExitCodes") : "";
    if (codes.empty()) {
        return false;
    }
    std::string substituted;
    (void)substituteVariables(job, codes, substituted, " in non-zero success exit code.");
    logMessage(kSource, 10, "%s: nonZeroCodes is %s, exitCode is %d", kAckFn, substituted.c_str(),
               exitCode);
    std::list<std::string> words;
    WKUtils::split(words, substituted, " ");
    for (const std::string& word : words) {
        // A word without leading digits reads as 0, which cannot match because zero has returned
        // above. Consecutive blanks may yield empty words, which are skipped.
        if (!word.empty() && std::strtol(word.c_str(), nullptr, 10) == exitCode) {
            return true;
        }
    }
    return false;
}

// ---- Variables in a manual job's texts. ----

int WKManualJobManager::substituteVariables(const Ref<WKJobInstance>& job, const std::string& input,
                                            std::string& output, const std::string& context) {
    // Returns 0 when output holds a changed text that counts as substituted, and -1 when nothing
    // changed or references stayed unresolved. output is filled by the variable manager either
    // way, and isSuccess relies on it without looking at the result.
    static const char* const kFn = "WKManualJobManager::substituteVariables";
    const std::string name = job->getName();
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> missing;
    int result =
        variables->substituteVariables(name, input, output, missing, input, false, false, false);
    const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
    WKHistoryLogBase* history = WKHistoryLogBase::getHistoryLog();
    if (result == WKVariableMgr::kResolved) {
        // A text without any replacement leaves no history record.
        if (output == input) {
            return -1;
        }
        history->logHistory(WKHistoryRecord(WKHistoryRecord::JOB, user, name,
                                            "Variable substitution",
                                            "Replaced " + input + " with " + output));
        return 0;
    }
    if (result == WKVariableMgr::kNotFound) {
        logMessage(kSource, 9, "%s: Unable to substitute at least one variable in input file.",
                   kFn);
    } else if (result == WKVariableMgr::kGlobalCircular) {
        logMessage(kSource, 9,
                   "%s: Unable to substitute at least one variable because of circular referrence.",
                   kFn);
    }
    std::string list;
    for (const std::string& variable : missing) {
        logMessage(kSource, 9, "%s: Missing variable is |%s|", kFn, variable.c_str());
        // Missing variables a and b become "#{a},#{b}", the form used in the history record.
        list += (list.empty() ? "#{" : ",#{") + variable + "}";
    }
    // Outcomes without an action text are left out of the history; the names were still logged
    // above.
    if (const char* action = unresolvedAction(result)) {
        history->logHistory(WKHistoryRecord(WKHistoryRecord::JOB, user, name, action,
                                            "Unable to replace " + list + context));
    }
    // Unresolved references count as replaced by nothing in this mode, so the text may be used as
    // substituted if it differs from the input.
    if (variables->isDefaultValueEmpty()) {
        logMessage(kSource, 7,
                   "%s: After replace non-substitutable variables with empty value, the finally "
                   "substituted string is %s.",
                   kFn, output.c_str());
        return output != input ? 0 : -1;
    }
    return -1;
}
