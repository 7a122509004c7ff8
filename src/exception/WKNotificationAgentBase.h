#pragma once

#include <cxxabi.h>

#include <exception>
#include <list>
#include <string>
#include <utility>

#include "common/Ref.h"
#include "common/WKException.h"

class WKJobInstance;

// An agent that delivers the notification of an alarm by one method: "email"
// sends mail, "cmd" runs a command. Alarm definitions name their method; the
// alarm execution agent looks the agent up here by that name and hands it the
// alarm's job instance.
//
// The registry of agents is filled during the single-threaded start-up, only
// read afterwards, and emptied by cleanupAll at shutdown once the threads that
// read it have stopped; it needs no lock.
class WKNotificationAgentBase {
  public:
    WKNotificationAgentBase() = default;
    virtual ~WKNotificationAgentBase() = default;
    WKNotificationAgentBase(const WKNotificationAgentBase&) = delete;
    WKNotificationAgentBase& operator=(const WKNotificationAgentBase&) = delete;

    // Ends the agent's worker thread and waits until it has ended; false then.
    virtual bool stop() = 0;
    // Starts the agent's worker thread; 0.
    virtual int start() = 0;
    virtual void recover() = 0;
    // Whether the text is usable notification data for this method.
    virtual bool acceptsAddress(const std::string& text) = 0;
    // The word of the text that makes acceptsAddress refuse it, for the
    // message that tells the alarm's author; empty where no one word does.
    virtual std::string refusedWord(const std::string& /*text*/) { return std::string(); }
    // Sends the notification of the alarm work item run by the job instance.
    virtual void notify(const Ref<WKJobInstance>& job) = 0;

    // Stores the agent under the lower-cased name; a second registration
    // replaces the pointer without deleting the first agent.
    static void registerAgent(const std::string& name, WKNotificationAgentBase* agent);
    // The agent of the method name in any case, or null.
    static WKNotificationAgentBase* getNotificationAgent(const std::string& name);
    static void startAll();
    static void recoverAll();
    // Stops and deletes every agent; the names stay and find none.
    static void cleanupAll();

    // The job's "Description" with its XML escapes undone, empty without
    // one: the alarm file's DESCRIPTION describes the alarm, not the item.
    void getDescription(const Ref<WKJobInstance>& job, std::string& description) const;
    // The input with the variables of the scope substituted; unresolved
    // references are named in message 26107 and left as the variable manager
    // left them.
    void substituteVariables(const std::string& input, std::string& output,
                             const std::string& scope) const;

  protected:
    // Substitutes every word on its own, so that a value never adds words,
    // and names all unresolved references of the words in one message.
    void substituteWords(std::list<std::string>& words, const std::string& scope) const;
    // The alarm name a job instance raises: its job's "AlarmDef".
    static std::string alarmNameOf(const Ref<WKJobInstance>& job);
    // What tells one run of an alarm work item from another, across starts:
    // its name, its run and the place that run began in the daemon's order,
    // which an item's file keeps. A handler's alarm is a job instance of its
    // own, made anew for each alarm with a place of its own: no two share a
    // key.
    static std::string alarmKeyOf(const Ref<WKJobInstance>& job);
    // The job's execution type, the generator type of its job events.
    static std::string executionTypeOf(const Ref<WKJobInstance>& job);
    // One list of job events of the alarm work item, each (event type, status)
    // with the status as both its batch status word and its exit status.
    static void publishJobEvents(const std::string& jobName, const std::string& generatorType,
                                 const std::list<std::pair<int, int>>& events);
    // The record of one raised alarm (category ALARM, action "Raised").
    static void logAlarmHistory(const std::string& user, const std::string& jobName,
                                const std::string& data);
    // Runs one piece of an agent's work so that whatever it throws is logged
    // and stops nothing else: catalogue message 26009 with a standard
    // exception's text, else 26010 (after the daemon's own exception). False
    // when it threw.
    template <class Work>
    static bool guarded(const char* operation, Work&& work) {
        try {
            work();
            return true;
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const std::exception& e) {
            logFailure(operation, e.what());
        } catch (const WKException& e) {
            e.log();
            logFailure(operation, nullptr);
        } catch (...) {
            logFailure(operation, nullptr);
        }
        return false;
    }

  private:
    static void logFailure(const char* operation, const char* what);
};
