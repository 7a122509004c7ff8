// The texts of the mail about the start and end of an instance. The mailer
// sends what the controller composes here: whether the flow wants a mail at
// this moment, its subject and body, and for an instance that ended in Exit
// the work items that failed, down through its sub-flows and flow arrays.
#include <list>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstance.h"

namespace {
// Composing starts in getMailContent, which checks the state and the "FlowStateMailWhen"
// attribute, builds subject and body in a local copy and substitutes variables over the whole of
// it last. Only the Exit branch calls appendFailedItems, which lists what failed and then makes
// the same call on failed sub-flows and flow arrays, so the text grows depth first. Both methods
// take m_lock and hold the owning instance for as long as they run. The size limit is passed down
// unchanged and is measured against the whole text so far, not against one flow's share.
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// Mail text is fetched with the default severity 0; logCatalogue passes its log level as the
// severity instead.
std::string catalogueText(int number, int severity = 0) {
    return WKI18NMsg(number, severity).getText();
}

// Logs a catalogue message that takes no parameters as "operation: text".
void logCatalogue(const char* operation, int number, int level) {
    // The catalogue text is passed as an argument, not as the format, so a percent sign in it does
    // no harm.
    logMessage(kSource, level, "%s: %s", operation, catalogueText(number, level).c_str());
}

// A null job counts as not failed, so the result of a lookup can be passed in unchecked.
bool isJobFailed(const Ref<WKJobInstance>& job) {
    return job != nullptr &&
           (job->getState() == WKJobState::Exit || job->getState() == WKJobState::Killed);
}

// Serves both WKFlowInstance and WKFlowArrayInstance, whose states are compared with the same
// WKFlowState values; null counts as not failed.
template <class Instance>
bool isFlowFailed(const Ref<Instance>& instance) {
    return instance != nullptr && (instance->getState() == WKFlowState::Exit ||
                                   instance->getState() == WKFlowState::Killed);
}

// Whether "FlowStateMailWhen" asks for a mail in this state: 0 and 1 are the
// start, 2 Done, 3 Exit and 4 Killed, which goes with Exit.
bool isMailWanted(const std::string& when, int state) {
    bool start = state == WKFlowState::Waiting || state == WKFlowState::Running;
    bool done = state == WKFlowState::Done;
    bool failed = state == WKFlowState::Exit || state == WKFlowState::Killed;
    // An unset attribute means the same as "End": a mail for Done, Exit and Killed, but none for
    // the start.
    if (when.empty() || when == "End") {
        return done || failed;
    }
    if (when == "Start") {
        return start;
    }
    if (when == "Exit") {
        return failed;
    }
    // Accepts whatever state comes in; getMailContent has turned away those above Killed before it
    // asks.
    if (when == "StartEnd") {
        return true;
    }
    if (when == "StartExit") {
        return start || failed;
    }
    // The comparison is exact, so any other value, "end" in lower case included, turns the mail
    // off in every state.
    return false;
}

// The result is used as a format string with the operation name as its one argument, so each text
// must keep exactly one %s.
const char* notRequestedText(int state) {
    switch (state) {
        case WKFlowState::Done:
            return "%s: exited, FlowDone mail not requested";
        case WKFlowState::Exit:
            return "%s: exited, FlowExit mail not requested";
        case WKFlowState::Killed:
            return "%s: exited, FlowKilled mail not requested";
        default:
            return "%s: exited, FlowStart mail not requested";
    }
}

// A failed job's lines: its submission error text, then its description.
void appendFailedJob(std::string& text, const Ref<WKJobInstance>& job,
                     const std::string& elements) {
    text += "\n" + job->getVqsubErrorToEmail() + "\n";
    job->appendReport(text, elements);
}

// A negative limit means no limit. The text must be longer than the limit to count: with limit
// 1000, a text of 1000 characters still passes and the next item is added whole, so the final mail
// can exceed the limit.
bool isOverLimit(const std::string& text, int limit) {
    return limit >= 0 && text.size() > static_cast<size_t>(limit);
}
}  // namespace

// Returns true only when a mail is to be sent. On false, text is left as the caller passed it. The
// flag forStart can only hold a mail back; whether the wording is that of a start or an end
// follows from the state alone.
bool WKFlowInstanceController::getMailContent(std::string& text, int limit, bool forStart) {
    static const char* const kFn = "WKFlowInstanceController::getMailContent";
    // appendFailedItems takes this same lock again further down, so m_lock has to be one that a
    // thread may take twice.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    Ref<WKFlow> flow = instance->getFlow();
    int state = instance->getState();
    if (state > WKFlowState::Killed) {
        logCatalogue(kFn, 26140, 3);
        return false;
    }
    // The start is told only while the instance runs: a short flow on a busy
    // daemon may have ended by the time its start is mailed, and a start
    // worded from the end state would be a second end mail.
    if (forStart && (state == WKFlowState::Done || state == WKFlowState::Exit ||
                     state == WKFlowState::Killed)) {
        logMessage(kSource, 8, "%s: flow <%d> has ended; no start mail.", kFn, instance->getId());
        return false;
    }
    // Without a flow definition the setting is empty, which isMailWanted treats as "End".
    std::string when = flow != nullptr ? flow->getAttribute("FlowStateMailWhen") : std::string();
    if (!isMailWanted(when, state)) {
        logMessage(kSource, 9, notRequestedText(state), kFn);
        return false;
    }

    // The mail begins with what the caller already had in text, and that part counts towards the
    // limit too. Working on a copy keeps text unchanged if a later call throws.
    std::string mail = text;
    instance->appendMailSubject(mail);
    switch (state) {
        case WKFlowState::Done:
            mail += catalogueText(26293) + "\n";
            instance->appendStateText(mail);
            break;
        case WKFlowState::Exit:
            mail += catalogueText(26294) + "\n";
            instance->appendStateText(mail);
            appendFailedItems(mail, limit);
            break;
        case WKFlowState::Killed:
            mail += catalogueText(26295) + "\n";
            instance->appendStateText(mail);
            break;
        default:
            mail += catalogueText(26292) + "\n";
            instance->appendTriggerText(mail);
            break;
    }

    // A reference that cannot be resolved does not hold the mail back: it
    // goes out as far as it could be substituted, and the log names what
    // was missing.
    std::string substituted;
    std::list<std::string> missing;
    // Substitution runs once over the finished mail, so references in the subject, the state text
    // and the failed items are all covered.
    if (WKVariableMgr::getVariableMgr()->substituteVariables(instance->getName(), mail, substituted,
                                                             missing, mail, false, false,
                                                             false) != WKVariableMgr::kResolved) {
        std::string names;
        for (const std::string& name : missing) {
            // Missing variables A and B are logged as "#{A}, #{B}".
            names += (names.empty() ? "#{" : ", #{") + name + "}";
        }
        logMessage(kSource, 7,
                   "%s: The following variables could not be substituted into outbound email "
                   "for flow %s: %s",
                   kFn, instance->getName().c_str(), names.c_str());
    }
    text = substituted;
    return true;
}

// Appends to text in place and returns early without an error: when the instance is gone, when the
// limit is passed, or when nothing failed can be named.
void WKFlowInstanceController::appendFailedItems(std::string& text, int limit) {
    static const char* const kFn = "WKFlowInstanceController::appendFailedItems";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    std::string name = instance->getName();
    logMessage(kSource, 8, "%s: for flow <%s>", kFn, name.c_str());
    if (isOverLimit(text, limit)) {
        logCatalogue(kFn, 26141, 5);
        return;
    }
    // The sub-flow test comes first, so an instance that is both a sub-flow and an array element
    // would get the sub-flow heading.
    int heading = instance->isSubFlow() ? 26305 : (instance->isFlowArrayElement() ? 26307 : 26306);
    text += "\n\n" + (WKI18NMsg(heading, 0) << name).getText() + "\n";

    // Without a terminal node only one failed item is reported, the first found in the order job,
    // job array, sub-flow, flow array. A failed job therefore hides a failed sub-flow of the same
    // instance.
    if (!instance->hasTerminalNode()) {
        logMessage(kSource, 9, "%s: default completion criterion", kFn);
        std::string elements;
        if (Ref<WKJobInstance> job = instance->findFailedJob()) {
            appendFailedJob(text, job, "");
        } else if (Ref<WKJobInstance> array = instance->findFailedJobArray(elements)) {
            appendFailedJob(text, array, elements);
        } else if (Ref<WKFlowInstance> subFlow = instance->findFailedSubFlow()) {
            // The state text goes in before the sub-flow's own items, so the reader sees which
            // flow the following lines belong to.
            subFlow->appendStateText(text);
            subFlow->appendFailedItems(text, limit);
        } else if (Ref<WKFlowArrayInstance> flowArray = instance->findFailedFlowArray()) {
            flowArray->appendStateText(text);
            flowArray->appendFailedItems(text, limit);
        } else {
            logCatalogue(kFn, 26142, 4);
            text += catalogueText(26330) + "\n";
        }
        return;
    }

    Ref<WKJobInstance> terminal = instance->getTerminalJobInstance();
    std::string exitCodes;
    if (terminal != nullptr) {
        logMessage(kSource, 9, "%s: has terminal job <%s>", kFn, terminal->getName().c_str());
        Ref<WKJob> definition = terminal->getJob();
        if (definition != nullptr) {
            // Despite its name, the attribute is read here as a comma-separated list of item
            // names, not of numeric codes.
            exitCodes = definition->getAttribute("ExitCodeValue");
        }
    }
    // Covers three cases alike: no terminal job instance, no job definition, and an attribute that
    // is not set.
    if (exitCodes.empty()) {
        logCatalogue(kFn, 26143, 4);
        text += catalogueText(26331) + "\n";
        return;
    }
    logMessage(kSource, 9, "%s: exitCodeStr=<%s>", kFn, exitCodes.c_str());

    bool found = false;
    std::vector<Ref<WKFlowInstance>> subFlows;
    std::vector<Ref<WKFlowArrayInstance>> flowArrays;
    std::list<std::string> itemNames;
    WKStringTokenizer::split(exitCodes, itemNames, ",");
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    for (const std::string& written : itemNames) {
        // Checked before each name, not within an item. Leaving here also skips the two loops at
        // the end, so sub-flows already collected keep their state text but get no item list.
        if (isOverLimit(text, limit)) {
            logCatalogue(kFn, 26141, 5);
            return;
        }
        std::string itemName;
        std::list<std::string> missing;
        int answer = variables->substituteVariables(name, written, itemName, missing, written,
                                                    false, false, false);
        // An unresolved name is only logged; the lookups below still run with whatever itemName
        // holds.
        if (answer != WKVariableMgr::kResolved) {
            std::string names;
            for (const std::string& variable : missing) {
                names += variable + ",";
            }
            bool unresolved = answer == WKVariableMgr::kNotFound;
            int level = unresolved ? 4 : 3;
            logMessage(kSource, level, "%s: %s", kFn,
                       (WKI18NMsg(unresolved ? 26284 : 26291, level) << names).getText().c_str());
        }

        std::string elements;
        Ref<WKJobInstance> job = instance->findJobByGeneralName(itemName);
        // One name is tried as job, job array, sub-flow and flow array in turn, and the first
        // failed match ends the search. An item that exists but did not fail does not stop it, so
        // the next kind is still tried.
        if (isJobFailed(job)) {
            logMessage(kSource, 9, "%s: found failed job <%s>", kFn, itemName.c_str());
            appendFailedJob(text, job, "");
            found = true;
            continue;
        }
        Ref<WKJobInstance> array = instance->findJobArrayByGeneralName(itemName, elements);
        if (isJobFailed(array)) {
            logMessage(kSource, 9, "%s: found failed job array <%s>", kFn, itemName.c_str());
            appendFailedJob(text, array, elements);
            found = true;
            continue;
        }
        Ref<WKFlowInstance> subFlow = instance->findSubFlowByGeneralName(itemName);
        if (isFlowFailed(subFlow)) {
            logMessage(kSource, 9, "%s: found failed subflow <%s>", kFn, itemName.c_str());
            subFlow->appendStateText(text);
            // Its contents are put off until all names are done. For the list "A,S,B" with S a
            // sub-flow, the mail has A's lines, S's state, B's lines, and only then the items
            // inside S.
            subFlows.push_back(subFlow);
            found = true;
            continue;
        }
        Ref<WKFlowArrayInstance> flowArray = instance->findFlowArrayByGeneralName(itemName);
        if (isFlowFailed(flowArray)) {
            logMessage(kSource, 9, "%s: found failed flow array <%s>", kFn, itemName.c_str());
            flowArray->appendStateText(text);
            flowArrays.push_back(flowArray);
            found = true;
        }
    }
    // Reached with found still false when none of the listed names belongs to a failed item; the
    // mail then carries the same sentence as for an empty list.
    if (!found) {
        logCatalogue(kFn, 26142, 4);
        text += catalogueText(26331) + "\n";
        return;
    }
    // Sub-flows are expanded before flow arrays, whatever their order in the list.
    for (const Ref<WKFlowInstance>& subFlow : subFlows) {
        subFlow->appendFailedItems(text, limit);
    }
    for (const Ref<WKFlowArrayInstance>& flowArray : flowArrays) {
        flowArray->appendFailedItems(text, limit);
    }
}
