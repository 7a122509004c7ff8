/*
 * Decides whether a flow with a terminal job has ended, and with which verdict and exit code.
 * check waits for the terminal job to complete, then getTerminalExitStatus splits that job's list
 * at commas, substitutes variables in each name and looks it up among jobs, job arrays, sub-flows
 * and flow arrays, in that order. The codes and finish times of the items found go into a Tally,
 * which gives the final code. Nothing is kept between calls: each one reads the instance's current
 * state.
 */
#include "instance/WKTerminalNodeCompletionCriteria.h"

#include <list>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {
const char* const kSource = "WKTerminalNodeCompletionCriteria";
const char* const kStatusFn = "WKTerminalNodeCompletionCriteria::getTerminalExitStatus";

// An item name as the listed names are compared with it: blanks trimmed,
// the instance prefix and every element index taken out.
std::string normalised(const std::string& name) {
    // Only the first colon cuts: "12:main:job1" becomes "main:job1". Names that differ just by
    // prefix or index become equal, and a listed name has to be written without either to match.
    std::string trimmed = name;
    WKJobDepConstants::trimString(trimmed);
    return stripFlowArrayIndex(WKTerminalNodeCompletionCriteria::stripPrefix(trimmed));
}

// The sums and the latest items of the listed names.
class Tally final {
  public:
    explicit Tally(bool lastItem) : m_lastItem(lastItem) {}

    // A Done item counts as a success even with a nonzero code. One that is not Done counts as an
    // exit only when its code is nonzero; with code 0 it leaves the tally unchanged.
    void count(bool done, int code, const WKDateTime& finish) {
        if (done) {
            add(code, finish, m_lastDoneTime, m_lastDone);
        } else if (code != 0) {
            m_exited = true;
            add(code, finish, m_lastExitTime, m_lastExit);
        }
    }
    bool exited() const { return m_exited; }
    int sum() const { return m_sum; }
    int result() const {
        // Example: A is Done with code 2 at 10:00, B has exited with code 3 at 09:00. The sum rule
        // gives 2 + 3 = 5. The last item rule gives 3, although A finished later, because one exit
        // puts the done items out of the choice.
        if (!m_lastItem) {
            return m_sum;
        }
        return m_exited ? m_lastExit : m_lastDone;
    }

  private:
    void add(int code, const WKDateTime& finish, WKDateTime& latestTime, int& latestCode) {
        if (!m_lastItem) {
            // The comparison is strict: of two items with the same finish time, the one counted
            // first keeps its place.
            m_sum += code;
        } else if (finish > latestTime) {
            latestTime = finish;
            latestCode = code;
        }
    }

    bool m_lastItem;
    bool m_exited = false;
    int m_sum = 0;
    int m_lastDone = 0;
    int m_lastExit = 0;
    WKDateTime m_lastDoneTime;
    WKDateTime m_lastExitTime;
};

// The first record of the map whose item carries the wanted name; a map
// entry without its record is reported through missing.
template <class Map, class NameOf>
typename Map::mapped_type::pointer match(Map& map, const std::string& wanted, const char* word,
                                         NameOf nameOf, bool& missing) {
    // A null result means either no match or a broken entry, so callers test missing before they
    // go on to the next map. A match that comes before a broken entry in map order returns without
    // noticing it.
    for (auto& entry : map) {
        if (entry.second == nullptr) {
            missing = true;
            return nullptr;
        }
        std::string candidate = normalised(nameOf(*entry.second));
        logMessage(kSource, 10, "%s: comparing \"%s\" with %s \"%s\"", kStatusFn, wanted.c_str(),
                   word, candidate.c_str());
        if (candidate == wanted) {
            return entry.second.get();
        }
    }
    return nullptr;
}

}  // namespace

std::string WKTerminalNodeCompletionCriteria::stripPrefix(const std::string& name) {
    // "12:main" gives "main", "12:" gives an empty string.
    size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

int WKTerminalNodeCompletionCriteria::check(WKFlowInstance* instance, int& exitCode, bool) {
    static const char* const kFn = "WKTerminalNodeCompletionCriteria::check";
    Ref<WKJobInstance> terminal = instance->getTerminalJobInstance();
    if (terminal == nullptr) {
        // The mark says there is a terminal node, the items no longer hold
        // one: nothing decides the end, so the flow is not ended here.
        logMessage(kSource, 3, "%s: flow <%s> has no terminal job", kFn,
                   instance->getName().c_str());
        return kRunning;
    }
    logMessage(kSource, 9, "%s: Entered..., Job: <%s>, Execution type: <%s>, State: <%d>", kFn,
               terminal->getName().c_str(), terminal->getJob()->getExecutionType().c_str(),
               terminal->getState());
    // exitCode is not touched on this path or the one above, so callers may read it only when the
    // verdict is not kRunning.
    if (!terminal->isCompleted()) {
        logMessage(kSource, 9, "%s: Finished, Flow State: Running", kFn);
        return kRunning;
    }
    int verdict = kDone;
    // The verdict can still come back as kRunning although the terminal job is complete: a listed
    // job array that is still running causes it.
    exitCode = getTerminalExitStatus(Ref<WKFlowInstance>(instance), verdict);
    logMessage(kSource, 10, "%s: got exit code = %d, state = %s", kFn, exitCode,
               verdict == kDone ? "Done" : "Exit");
    return verdict;
}

int WKTerminalNodeCompletionCriteria::getTerminalExitStatus(const Ref<WKFlowInstance>& instance,
                                                            int& verdict) {
    verdict = kDone;
    Ref<WKJobInstance> terminal = instance->getTerminalJobInstance();
    std::string list =
        terminal != nullptr ? terminal->getJob()->getAttribute("ExitCodeValue") : std::string();
    // Without a list the flow ends Done with code 0, however the terminal job itself ended.
    if (list.empty()) {
        return 0;
    }
    logMessage(kSource, 9, "%s: Entered..., exitCodeStr=\"%s\"", kStatusFn, list.c_str());
    Ref<WKFlow> flow = instance->getFlow();
    // The codes are summed unless the flow's attribute is exactly "FromLastItem"; an instance
    // without a flow definition is summed too.
    Tally tally(flow != nullptr && flow->getAttribute("ExitCodeRule") == "FromLastItem");
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string scope = instance->getName();
    bool missing = false;

    WKStringTokenizer tokens(list, ",");
    // An empty token ends the loop. A name found in none of the four maps adds nothing to the
    // tally and does not change the verdict.
    for (std::string token = tokens.nextToken(); !token.empty(); token = tokens.nextToken()) {
        std::string wanted;
        std::list<std::string> unresolved;
        int rc = variables->substituteVariables(scope, token, wanted, unresolved, token, false,
                                                false, false);
        // A failed substitution does not stop the evaluation: the unresolved names are reported
        // for two of the result codes, and the lookup goes on with whatever wanted holds.
        if (rc != WKVariableMgr::kResolved) {
            std::string names;
            for (const std::string& name : unresolved) {
                names += name + ",";
            }
            if (rc == WKVariableMgr::kNotFound || rc == WKVariableMgr::kGlobalCircular) {
                bool warning = rc == WKVariableMgr::kNotFound;
                WKI18NMsg msg(warning ? 26284 : 26291, warning ? 4 : 3);
                msg << names;
                logMessage(kSource, warning ? 4 : 3, "%s: %s", kStatusFn, msg.getText().c_str());
            }
        }
        logMessage(kSource, 9, "%s: jobName=\"%s\"", kStatusFn, wanted.c_str());

        auto jobName = [](const auto& record) { return record.m_jobInstance->getName(); };
        // The first map with a match decides for jobs and job arrays: the continue below keeps a
        // job array, sub-flow or flow array of the same name from being counted as well.
        if (WKJobInstanceInfo* job =
                match(instance->getJobMap(), wanted, "job", jobName, missing)) {
            int state = job->m_jobInstance->getState();
            int code = job->m_jobInstance->getStatusCode();
            tally.count(state == WKJobState::Done, code, job->m_jobInstance->getFinishTime());
            // The tally ignores an item that is not Done and has code 0, so a job in Exit with
            // code 0 has to set the verdict here. Later names do not turn kExit back into kDone.
            if (state == WKJobState::Exit) {
                verdict = kExit;
            }
            logMessage(kSource, 10, "%s: match, got exit code %d for job \"%s\", state is %d",
                       kStatusFn, code, wanted.c_str(), state);
            continue;
        }
        // Leaves the token loop as well, so the names after this one are not looked up.
        if (missing) {
            break;
        }
        logMessage(kSource, 10, "%s: checking job arrays...", kStatusFn);
        if (WKJobArrayInstanceInfo* array =
                match(instance->getJobArrayMap(), wanted, "job arry", jobName, missing)) {
            int state = array->m_jobInstance->getState();
            int code = array->m_jobInstance->getStatusCode();
            tally.count(state == WKJobState::Done, code, array->m_jobInstance->getFinishTime());
            logMessage(kSource, 10, "%s: match, got exit code %d for job array \"%s\", state is %d",
                       kStatusFn, code, wanted.c_str(), state);
            if (state == WKJobState::Exit) {
                verdict = kExit;
            } else if (state == WKJobState::Running || state == WKJobState::RunSuspended) {
                // A listed array still running keeps the whole flow running.
                verdict = kRunning;
                // Overrides a kExit from an earlier name and skips the names that follow. The code
                // returned covers just the items counted so far and is not final.
                return tally.result();
            }
            continue;
        }
        if (missing) {
            break;
        }
        logMessage(kSource, 10, "%s: checking subflows...", kStatusFn);
        auto flowName = [](const WKSubFlowInstanceInfo& record) {
            return record.m_flowInstance->getName();
        };
        if (WKSubFlowInstanceInfo* subFlow =
                match(instance->getSubFlowMap(), wanted, "subflow", flowName, missing)) {
            int state = subFlow->m_flowInstance->getState();
            int code = subFlow->m_flowInstance->getStatusCode();
            // Unlike a job array, a sub-flow that is still running does not hold the flow back;
            // with code 0 it adds nothing.
            tally.count(state == WKFlowState::Done, code, subFlow->m_flowInstance->getFinishTime());
            if (state == WKFlowState::Exit) {
                verdict = kExit;
            }
            logMessage(kSource, 10, "%s: match, got exit code %d for subflow \"%s\"", kStatusFn,
                       code, wanted.c_str());
        }
        if (missing) {
            break;
        }
        logMessage(kSource, 10, "%s: checking flowArrays...", kStatusFn);
        auto arrayName = [](const WKFlowArrayInstanceInfo& record) {
            return record.m_flowArrayInstance->getName();
        };
        if (WKFlowArrayInstanceInfo* flowArray =
                match(instance->getFlowArrayMap(), wanted, "flowarray", arrayName, missing)) {
            const Ref<WKFlowArrayInstance>& array = flowArray->m_flowArrayInstance;
            int code = array->getExitCode();
            tally.count(array->getState() == WKFlowState::Done, code, array->getFinishTime());
            logMessage(kSource, 10, "%s: match, got exit code %d for flowarray \"%s\"", kStatusFn,
                       code, wanted.c_str());
        }
        if (missing) {
            break;
        }
    }
    if (missing) {
        // An item whose record is gone cannot be judged Done: the flow ends
        // in Exit rather than report success on what it could not see.
        logMessage(kSource, 3, "%s: a work item of flow \"%s\" has no record", kStatusFn,
                   scope.c_str());
        // Built to be logged, not thrown: the caller gets a verdict and the code -1, which
        // replaces whatever the tally had gathered.
        WKEngineException error(2002, 3);
        error.log();
        verdict = kExit;
        return -1;
    }
    logMessage(kSource, 9, "%s: Finished..., exit value for flow \"%s\" is %d, state is %s",
               kStatusFn, scope.c_str(), tally.sum(), tally.exited() ? "Exit" : "Done");
    // Catches items that are not Done and have a nonzero code without being in the Exit state. It
    // can only raise the verdict: a kExit set in the loop stays even if the tally saw no exit.
    if (tally.exited()) {
        verdict = kExit;
    }
    return tally.result();
}
