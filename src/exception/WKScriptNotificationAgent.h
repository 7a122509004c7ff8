#pragma once

#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "common/Mutex.h"
#include "exception/WKNotificationAgentBase.h"
#include "exception/WKNotificationJournal.h"
#include "exception/WKNotificationThread.h"

// One alarm waiting for its command.
struct WKScriptNotificationInfo {
    // The alarm's notification data, its variables not yet substituted.
    std::string script;
    std::string jobName;
    std::string alarmName;
    // The job's description, its variables not yet substituted.
    std::string description;
    std::string user;
    // The generator type of the item's job events.
    std::string executionType;
    // The run of the alarm work item it is for (see alarmKeyOf); empty for
    // a request written before requests named it.
    std::string key;
    // Its line in the agent's journal (0: not on disk).
    uint64_t journalNumber = 0;
    // Its command had begun when the daemon stopped (it was killed): it ran
    // on by itself and is not run again.
    bool startedBefore = false;
};

// The agent of the method "cmd": the alarm's notification data is a command
// that the daemon runs, as root and without a shell, when the alarm is
// raised. Its one thread runs the commands one after another within a time
// limit and completes each alarm work item with the command's result: New,
// then Done or Exit, then End, and one history record with the output.
// What waits for the thread is kept in the agent's journal as well
// (QN_WORK_DIR "/system/alarmcommands.journal"): the commands a stop left
// waiting run once after the next start, in the order they were raised. A
// command that was running when the daemon was killed runs on by itself (it
// leads a process group of its own) and is not run again: after the start
// its item ends Exit with kStoppedWhileRunning, and its record says so.
class WKScriptNotificationAgent final : public WKNotificationAgentBase {
  public:
    static constexpr unsigned kDefaultTimeout = 180;
    // Seconds the thread sleeps when nothing is queued.
    static constexpr int kIdleSeconds = 10;
    // Characters of a command's output that are kept.
    static constexpr int kOutputLimit = 1024;
    // Results of a command that did not run to its own end.
    static constexpr int kNotAccepted = 101;
    static constexpr int kTimedOut = 102;
    static constexpr int kCannotRun = 103;
    static constexpr int kNoAlarm = 104;
    // The daemon was killed while the command ran: its result is not known.
    static constexpr int kStoppedWhileRunning = 105;

    // Creates the agent unless there is one, then reads the time limit.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKScriptNotificationAgent* getAgent();
    // QN_ALARM_CMD_TIMEOUT replaces the limit when it is a number above 0.
    static void readTimeoutValueFromConfig();
    static unsigned getTimeout();

    ~WKScriptNotificationAgent() override;

    bool stop() override;
    int start() override;
    void recover() override {}
    // A text holding none of "`", "<" and ">".
    bool acceptsAddress(const std::string& text) override;
    std::string refusedWord(const std::string& text) override;
    // Queues the command of the alarm work item; an alarm that has no
    // definition any more ends the item at once with Exit 104.
    void notify(const Ref<WKJobInstance>& job) override;

  private:
    WKScriptNotificationAgent();

    std::unique_ptr<WKScriptNotificationInfo> prepareNotificationInfo(
        const Ref<WKJobInstance>& job);
    // The thread's loop.
    void processScriptQueue();
    void runRequest(const WKScriptNotificationInfo& info, bool external);
    // The command's words with their variables substituted one by one; false
    // when the command may not run.
    bool prepareCommand(const WKScriptNotificationInfo& info, std::list<std::string>& words);
    int runCommand(const std::list<std::string>& words, bool external, std::string& output);
    // The event of the type, and End after Done and Exit, in one list.
    static void publishJobEvent(const std::string& jobName, const std::string& generatorType,
                                int eventType, int status);
    void logAlarmHistory(const std::string& user, const std::string& jobName,
                         const std::string& description, const std::string& alarmName,
                         const std::string& output) const;

    // The request as its journal line holds it, and back.
    static std::vector<std::string> fieldsOf(const WKScriptNotificationInfo& info);
    static std::unique_ptr<WKScriptNotificationInfo> infoOf(
        const WKNotificationJournal::Entry& entry);

    Mutex m_lock;
    std::deque<std::unique_ptr<WKScriptNotificationInfo>> m_queue;
    WKNotificationJournal m_journal;
    // The keys of the requests the journal held at the start; not changed
    // after the constructor.
    std::set<std::string> m_takenKeys;
    // Last: the thread ends before the queue and the journal go.
    WKNotificationThread m_thread;
};
