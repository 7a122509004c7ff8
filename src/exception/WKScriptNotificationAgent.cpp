/*
 * Runs the commands of raised alarms one after another and turns each result into job events and a
 * history record. A request goes from notify through the journal into m_queue; the thread in
 * processScriptQueue takes it from the front, hands it to runRequest and then closes its journal
 * entry. The constructor refills the queue from the entries an earlier run left open. m_lock
 * guards the queue alone, so a running command does not hold up notify. init has to come before
 * getAgent, which throws while there is no agent.
 */
#include "exception/WKScriptNotificationAgent.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"
#include "exception/WKAlarmManager.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKScriptNotificationAgent";
const char* const kQueueFn = "WKScriptNotificationAgent::processScriptQueue";

// Atomic, so getAgent reads it without g_lifeLock; the lock only keeps two callers of init from
// both creating an agent.
std::atomic<WKScriptNotificationAgent*> g_agent{nullptr};
// Kept outside the agent, so the static functions work without one.
std::atomic<unsigned> g_timeout{WKScriptNotificationAgent::kDefaultTimeout};
Mutex g_lifeLock;

// errorText(2, "no file") gives "Error (2): no file"; with an empty output it is "Error (2)"
// alone.
std::string errorText(int code, const std::string& output) {
    return "Error (" + std::to_string(code) + ")" + (output.empty() ? "" : ": " + output);
}

}  // namespace

void WKScriptNotificationAgent::init() {
    MutexGuard guard(g_lifeLock);
    // A second agent would work on the same journal file, so a later call does nothing, not even
    // read the time limit again.
    if (g_agent.load() == nullptr) {
        g_agent.store(new WKScriptNotificationAgent());
        readTimeoutValueFromConfig();
    }
}

WKScriptNotificationAgent* WKScriptNotificationAgent::getAgent() {
    WKScriptNotificationAgent* agent = g_agent.load();
    if (agent == nullptr) {
        throwSingletonMissing(kSource, "WKScriptNotificationAgent::getAgent", __LINE__);
    }
    return agent;
}

void WKScriptNotificationAgent::readTimeoutValueFromConfig() {
    int value = 0;
    // A value that is absent, 0 or negative leaves the limit as it stands, which need not be the
    // default: after 300 was read, a later 0 keeps 300.
    if (WKSettings::QN_ALARM_CMD_TIMEOUT.read(value) && value > 0) {
        g_timeout.store(static_cast<unsigned>(value));
    }
    logMessage(kSource, 7, "%s: %u", "WKScriptNotificationAgent::readTimeoutValueFromConfig",
               g_timeout.load());
}

unsigned WKScriptNotificationAgent::getTimeout() {
    return g_timeout.load();
}

WKScriptNotificationAgent::WKScriptNotificationAgent()
    : m_journal(kSource, "alarmcommands.journal"), m_thread("WKScriptNotificationAgent()") {
    // Before anything is raised in this run: the commands a stop left
    // waiting go first, as they would have gone without it.
    for (const WKNotificationJournal::Entry& entry : m_journal.takeLeftOver()) {
        std::unique_ptr<WKScriptNotificationInfo> info = infoOf(entry);
        if (info != nullptr) {
            if (!info->key.empty()) {
                m_takenKeys.insert(info->key);
            }
            // No lock is taken: the thread runs only after start, and no other caller has the
            // object yet.
            m_queue.push_back(std::move(info));
        } else {
            // An entry that yields no request is closed here, because it never reaches the queue
            // and so never the done call in processScriptQueue.
            m_journal.done(entry.number);
        }
    }
}

std::vector<std::string> WKScriptNotificationAgent::fieldsOf(const WKScriptNotificationInfo& info) {
    // The order is the journal's format: infoOf reads the fields back by position. A new field
    // belongs at the end and must be optional there, as the key is, or entries already on disk
    // would be read wrongly.
    return {info.script, info.jobName,       info.alarmName, info.description,
            info.user,   info.executionType, info.key};
}

std::unique_ptr<WKScriptNotificationInfo> WKScriptNotificationAgent::infoOf(
    const WKNotificationJournal::Entry& entry) {
    // Six fields make a whole request and a seventh is its key, so an entry of six is accepted
    // with an empty key and one of five is dropped.
    if (entry.fields.size() < 6) {
        logMessage(kSource, 3, "%s: notification %llu of the journal is not whole; not run",
                   kQueueFn, static_cast<unsigned long long>(entry.number));
        return nullptr;
    }
    auto info = std::make_unique<WKScriptNotificationInfo>();
    info->script = entry.fields[0];
    info->jobName = entry.fields[1];
    info->alarmName = entry.fields[2];
    info->description = entry.fields[3];
    info->user = entry.fields[4];
    info->executionType = entry.fields[5];
    if (entry.fields.size() > 6) {
        info->key = entry.fields[6];
    }
    info->journalNumber = entry.number;
    info->startedBefore = entry.started;
    return info;
}

WKScriptNotificationAgent::~WKScriptNotificationAgent() {
    // The thread's loop uses the queue and the journal, so it is stopped before anything else is
    // taken down.
    m_thread.stop();
    WKScriptNotificationAgent* self = this;
    // Clears the global pointer only while it still names this object; otherwise the exchange just
    // overwrites the local self.
    g_agent.compare_exchange_strong(self, nullptr);
}

bool WKScriptNotificationAgent::stop() {
    // Requests still queued get no done call, so their journal entries stay open for the next
    // start.
    m_thread.stop();
    return false;
}

int WKScriptNotificationAgent::start() {
    // The thread works on this object through the captured pointer, which is why the destructor
    // stops it.
    m_thread.start([this] { processScriptQueue(); });
    return 0;
}

bool WKScriptNotificationAgent::acceptsAddress(const std::string& text) {
    return text.find_first_of("`<>") == std::string::npos;
}

std::string WKScriptNotificationAgent::refusedWord(const std::string& text) {
    std::list<std::string> words;
    WKUtils::splitArguments(words, text);
    // Gives the first word that acceptsAddress refuses, or an empty string when there is none. The
    // words are tested as written, while prepareCommand tests them after substitution.
    for (const std::string& word : words) {
        if (!acceptsAddress(word)) {
            return word;
        }
    }
    return std::string();
}

// Gives null only when looking up the alarm throws WKAlarmException; notify then ends the item
// itself. Other exceptions pass to the caller.
std::unique_ptr<WKScriptNotificationInfo> WKScriptNotificationAgent::prepareNotificationInfo(
    const Ref<WKJobInstance>& job) {
    const std::string alarm = alarmNameOf(job);
    Ref<WKAlarmDef> definition;
    try {
        definition = WKAlarmManager::getAlarmManager()->getAlarmDef(alarm);
    } catch (const WKAlarmException&) {
        (WKAlarmException(20002, 3) << alarm).log();
        logMessage(kSource, 8, "%s (%s) Exited.",
                   "WKScriptNotificationAgent::prepareNotificationInfo", job->getName().c_str());
        return nullptr;
    }
    auto info = std::make_unique<WKScriptNotificationInfo>();
    // Script and description are stored unsubstituted; prepareCommand and logAlarmHistory fill in
    // the variables when the request is run.
    info->script = definition->getNotificationData();
    info->jobName = job->getName();
    info->alarmName = alarm;
    getDescription(job, info->description);
    info->user = WKFlowUtils::getJobUserName(info->jobName, job->getOwner());
    info->executionType = executionTypeOf(job);
    info->key = alarmKeyOf(job);
    return info;
}

void WKScriptNotificationAgent::notify(const Ref<WKJobInstance>& job) {
    // A start hands an alarm work item that had not run before the stop to
    // its agent again: its request, taken before the stop, runs from the
    // journal and ends the item.
    const std::string key = alarmKeyOf(job);
    // An empty key cannot tell one run from another, so such a job is queued without this test.
    if (!key.empty() && m_takenKeys.count(key) != 0) {
        logMessage(kSource, 7, "%s: the alarm of <%s> was queued before the start; not again",
                   "WKScriptNotificationAgent::notify", job->getName().c_str());
        return;
    }
    std::unique_ptr<WKScriptNotificationInfo> info = prepareNotificationInfo(job);
    if (info != nullptr) {
        // On disk before the caller records the alarm as raised.
        info->journalNumber = m_journal.add(fieldsOf(*info));
        {
            // The journal number has to be set before the push: afterwards info is empty, and the
            // thread may already be running the request and closing its entry. The disk write also
            // stays outside the lock.
            MutexGuard guard(m_lock);
            m_queue.push_back(std::move(info));
        }
        // Without this an idle thread could sleep out its 10 seconds before it looks at the queue.
        m_thread.wake();
        return;
    }
    // The alarm went away since the item was handed over: the item ends now.
    const std::string name = job->getName();
    const std::string type = executionTypeOf(job);
    // The item gets the same sequence as one whose command failed: New 0, Exit 104, End 104.
    publishJobEvent(name, type, WKJobEventDef::New, 0);
    publishJobEvent(name, type, WKJobEventDef::Exit, kNoAlarm);
    std::string description;
    getDescription(job, description);
    (void)guarded("WKScriptNotificationAgent::notify", [&] {
        // The events are already out, so the end of the item does not depend on this record.
        logAlarmHistory(WKFlowUtils::getJobUserName(name, job->getOwner()), name, description,
                        alarmNameOf(job), errorText(kNoAlarm, ""));
    });
}

void WKScriptNotificationAgent::processScriptQueue() {
    bool external = false;
    // Read once per run of the thread, so a changed setting counts from the next start on.
    if (!WKSettings::QN_EXTERNAL_EXECUTION.read(external)) {
        external = false;
    }
    while (!m_thread.isStopping()) {
        m_thread.beginPass();
        std::unique_ptr<WKScriptNotificationInfo> info;
        {
            // The lock is held only while one request is taken out; its command may then use its
            // whole time limit while notify goes on queuing.
            MutexGuard guard(m_lock);
            if (!m_queue.empty()) {
                info = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (info == nullptr) {
            m_thread.sleep(kIdleSeconds);
            continue;
        }
        runRequest(*info, external);
        // Closed whether the command succeeded or not, so a failed one is not repeated. After a
        // kill before this line the entry is still open, and its started mark decides whether the
        // next run executes the command.
        m_journal.done(info->journalNumber);
    }
}

// The flags started and ended record which events are out, so that the fallback at the end adds
// only the missing ones. If runCommand throws, New is out and Exit 103 with End follows; if
// prepareCommand throws, New is published first as well.
void WKScriptNotificationAgent::runRequest(const WKScriptNotificationInfo& info, bool external) {
    bool started = false;
    bool ended = false;
    bool completed = guarded(kQueueFn, [&] {
        std::list<std::string> words;
        bool accepted = prepareCommand(info, words);
        publishJobEvent(info.jobName, info.executionType, WKJobEventDef::New, 0);
        started = true;
        std::string output;
        // Stays 101 when prepareCommand refuses the command, which then ends as Exit 101 without
        // having run.
        int result = kNotAccepted;
        if (info.startedBefore) {
            logMessage(kSource, 4,
                       "%s: the command of the alarm %s of <%s> was running when the daemon "
                       "stopped; it is not run again",
                       kQueueFn, info.alarmName.c_str(), info.jobName.c_str());
            result = kStoppedWhileRunning;
        } else if (accepted) {
            // From here on a kill leaves the command running by itself.
            m_journal.started(info.journalNumber);
            result = runCommand(words, external, output);
        }
        // A result of 2 publishes Exit 2 and puts "Error (2)" before the output; 0 publishes Done
        // and keeps the output as it is.
        if (result != 0) {
            output = errorText(result, output);
            publishJobEvent(info.jobName, info.executionType, WKJobEventDef::Exit, result);
        } else {
            publishJobEvent(info.jobName, info.executionType, WKJobEventDef::Done, 0);
        }
        // Set before the history record is written: a failure there must not bring a second Exit
        // for an item that has ended.
        ended = true;
        logAlarmHistory(info.user, info.jobName, info.description, info.alarmName, output);
    });
    if (completed || ended) {
        return;
    }
    // The work item must not wait for ever on a command that could not run.
    (void)guarded(kQueueFn, [&] {
        if (!started) {
            publishJobEvent(info.jobName, info.executionType, WKJobEventDef::New, 0);
        }
        publishJobEvent(info.jobName, info.executionType, WKJobEventDef::Exit, kCannotRun);
    });
}

bool WKScriptNotificationAgent::prepareCommand(const WKScriptNotificationInfo& info,
                                               std::list<std::string>& words) {
    // Splitting comes before substitution, so blanks in a variable's value do not create further
    // words.
    WKUtils::splitArguments(words, info.script);
    // The program is named by the alarm's author alone, never by a value.
    if (!words.empty() && WKUtils::containsVariableReference(words.front())) {
        logMessage(kSource, 3, "%s: the program of the alarm %s refers to a variable; not run",
                   kQueueFn, info.alarmName.c_str());
        return false;
    }
    substituteWords(words, info.jobName);
    // Tests the substituted words, so a variable's value can also get the command refused. An
    // empty list passes.
    return std::all_of(words.begin(), words.end(),
                       [this](const std::string& word) { return acceptsAddress(word); });
}

int WKScriptNotificationAgent::runCommand(const std::list<std::string>& words, bool external,
                                          std::string& output) {
    // Read for each command, so a new limit applies from the next command on, not to the one
    // running.
    const int timeout = static_cast<int>(getTimeout());
    // The external form passes one line, the words joined by single blanks, and no argument list;
    // the other passes the program and its arguments separately.
    if (external) {
        std::string line;
        for (const std::string& word : words) {
            line += (line.empty() ? "" : " ") + word;
        }
        return getCommandOutputArgs(line, output, timeout, kOutputLimit, true, false, {});
    }
    std::string program = words.empty() ? std::string() : words.front();
    std::vector<std::string> arguments;
    // An empty list has no element after its first, so std::next may not be applied to it.
    if (!words.empty()) {
        arguments.assign(std::next(words.begin()), words.end());
    }
    return getCommandOutputArgs(program, output, timeout, kOutputLimit, false, false, arguments);
}

void WKScriptNotificationAgent::publishJobEvent(const std::string& jobName,
                                                const std::string& generatorType, int eventType,
                                                int status) {
    // Exit with status 3 becomes the list (Exit, 3), (End, 3), handed over in one call; New stays
    // a single event.
    std::list<std::pair<int, int>> events{{eventType, status}};
    if (eventType == WKJobEventDef::Exit || eventType == WKJobEventDef::Done) {
        events.emplace_back(WKJobEventDef::End, status);
    }
    publishJobEvents(jobName, generatorType, events);
}

void WKScriptNotificationAgent::logAlarmHistory(const std::string& user, const std::string& jobName,
                                                const std::string& description,
                                                const std::string& alarmName,
                                                const std::string& output) const {
    std::string shownDescription;
    substituteVariables(description, shownDescription, jobName);
    // Both texts are brought onto one line: breaks in the description become blanks, those in the
    // output bars, so the output lines "a" and "b" appear as "Output=a|b". Only the description
    // has variables substituted.
    std::replace(shownDescription.begin(), shownDescription.end(), '\n', ' ');
    std::string shownOutput = output;
    std::replace(shownOutput.begin(), shownOutput.end(), '\n', '|');
    WKNotificationAgentBase::logAlarmHistory(
        user, jobName,
        "Type=" + alarmName + "|Description=" + shownDescription + "|Output=" + shownOutput);
}
