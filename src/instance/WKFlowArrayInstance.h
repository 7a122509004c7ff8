#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "common/WKUpdateMsg.h"
#include "event/WKSubscriber.h"
#include "flow/WKExceptionHandlerList.h"
#include "security/WKUser.h"

class WKArchive;
class WKEventDef;
class WKFlow;
class WKFlowArrayListener;
class WKFlowEvent;
class WKFlowInstance;

// A flow array of a flow instance: one element instance of its flow per index
// of a range, all run at once or, for an "Exclusive" flow, one after the other.
// The array follows the NEW, DONE and EXIT events of its elements, derives its
// own state and exit code from theirs, and carries the control operations
// down to them. Its listeners (the "flowarray" generator) learn when it
// starts, fails to set up or changes state.
//
// Locks, outermost first: the parent's controller; the array lock, which
// serialises the operations (start, the element events, kill, suspend,
// resume, rerun, cleanup); the elements' controllers; the listener lock, the
// class-wide completion registry and the generators; the data lock, which
// guards the members for the accessors and is never held while anything
// else is taken. The array lock ranks just below its elements' controllers.
class WKItemStateTally;
class WKFlowArrayInstance : public WKSubscriber {
  public:
    // The element flow events to processFlowEvent.
    static const WKEventRoutingTable routingTable;
    // Where the array's update messages go.
    static const char* const kUpdateTopic;

    // The array of the definition's elements over the two index texts (a
    // number or a text with variable references each), Waiting, with a copy
    // of the definition's exception handlers.
    WKFlowArrayInstance(const Ref<WKFlow>& flow, const std::string& firstIndexText,
                        const std::string& lastIndexText);
    ~WKFlowArrayInstance() override;
    WKFlowArrayInstance(const WKFlowArrayInstance&) = delete;
    WKFlowArrayInstance& operator=(const WKFlowArrayInstance&) = delete;

    const WKEventRoutingTable* getRoutingTable() const override;

    // The element index in a name: the number between the last ")" and the
    // "(" before it. Throws WKEngineException 2002 when there is none.
    static int getIndexFromName(const std::string& name);
    // The number between the first ")" at or after start and the last "("
    // before it; 0 when end is not 0 and lies before that ")". Throws 2002
    // when there is no such pair.
    static int getIndexFromName(const std::string& name, size_t start, size_t end);

    // ---- Identity, state and times. ----

    Ref<WKFlow> getFlow() const;
    void setFlow(const Ref<WKFlow>& flow);
    std::string getName() const;
    void setName(const std::string& name);
    std::string getOwner() const;
    void setOwner(const std::string& owner);
    // The user the elements run for; the definition's user when none was set.
    WKUser getUser() const;
    void setUser(const WKUser& user);
    // Whether a user was set.
    bool hasUser() const;
    // The id of the flow instance tree the array belongs to.
    int getInstanceId() const;
    void setInstanceId(int id);
    std::string getTypeName() const { return "Flow Array"; }
    // The index texts as the definition gives them.
    std::string getFirstElementText() const;
    std::string getLastElementText() const;
    int getState() const;
    void setState(int state);
    // From now on the tally learns of every move of the array into or out
    // of a failed end (Exit or Killed); none stops it.
    void followState(std::shared_ptr<WKItemStateTally> tally);
    // Stops the tally, unless another one has taken over meanwhile.
    void unfollowState(const WKItemStateTally* tally);
    int getExitCode() const;
    void setExitCode(int exitCode);
    WKDateTime getStartTime() const;
    void setStartTime(const WKDateTime& time);
    WKDateTime getFinishTime() const;
    void setFinishTime(const WKDateTime& time);
    // Done, Exit or Killed.
    bool isFinished() const;

    // How deep the owning instance lies in its tree: ranks the array lock
    // just below the controllers of its elements, which lie one deeper. Set
    // before the array is shared; the elements that exist take it too.
    void setNestingDepth(int depth);
    int getNestingDepth() const { return m_nestingDepth; }

    // ---- Indexes and elements. ----

    // The evaluated indexes; 0 while not evaluated or invalid.
    int getFirstIndex() const;
    int getLastIndex() const;
    bool hasElements() const;
    // The element of an index from the first to the last; none outside that
    // range or before the elements exist.
    Ref<WKFlowInstance> getElement(int index) const;
    // Takes the element instances of the range first to last, in index order.
    void setElements(int firstIndex, int lastIndex,
                     const std::vector<Ref<WKFlowInstance>>& elements);
    // The value of an index text: the text itself when it is a whole number
    // from 1 on, else the text with its variables substituted in the array's
    // scope; 0 when that is no such number or a reference stays unresolved
    // (unless unresolved references become empty text). "1.5" is no index.
    int getIndexValue(const std::string& text) const;
    // What is wrong with the bounds as their variables make them: the text
    // of the refusal a definition with such literal bounds gets, or empty
    // when they can run or a reference stays unresolved.
    std::string boundsFault() const;
    // Both arrays evaluate to the same range. Indexes still 0 are evaluated
    // for the comparison only: an array stores its indexes together with
    // its elements, never alone.
    bool hasSameIndexRange(const WKFlowArrayInstance* other) const;
    // Creates the elements of a valid range, each subscribed for and, with
    // registerEvents, with its own events registered; or, with elements
    // already there and registerEvents false (recovery), subscribes for them
    // again. False for an invalid range, and after a failed creation, which
    // has ended the array in Exit.
    bool setupArrayElements(bool registerEvents);
    // Drops the elements when the index texts now evaluate to another range;
    // whether they did.
    bool verifyElementIdx();
    // Subscribes the array to the NEW, DONE and EXIT events of the element.
    void registerElementEvents(const std::string& elementName);
    // Hands the top-level instance of the run to every element.
    void setMainFlowInstance(WKFlowInstance* mainInstance);
    void registerManualJobs();
    // The array and each element run the new definition; whether an
    // element gained or lost items.
    bool updateDefinition(const Ref<WKFlow>& flow);
    // Nothing: the array registers its events as it sets up its elements.
    void registerEvents() {}

    // ---- Running. ----

    // A Waiting array becomes Running, evaluates its range and starts its
    // elements; an invalid range or an element that cannot be built ends it
    // in Exit with exit code 1. A started array starts what is due again.
    void start();
    // Starts every element, or for an exclusive flow the first one that is
    // due. Called under the array lock.
    void startElements();
    // A flow event of an element, on a switchboard worker.
    void processFlowEvent(WKFlowEvent* event);
    // Once every element has finished: Done when all are Done, else Exit,
    // with the sum of the elements' exit codes.
    void evaluateAndSetArrayState();
    // Whether every element has finished, as far as the elements from the
    // last one known to have finished tell; under m_lock.
    bool settledToTheEnd();
    // Finished, and not held back for a rerun.
    static bool elementEnded(WKFlowInstance& element);
    // Kills every element; an unfinished array becomes Killed with exit code
    // 1. internal: the kill was not asked for by a user.
    void kill(const WKUser& user, bool internal);
    void suspend(const WKUser& user);
    void resume(const WKUser& user);
    // The exception handler's rerun: the array becomes Killed.
    void rerun();
    // For a rerun: the same range resets every element, another range
    // builds the elements anew (the result of that).
    bool resetAllElements();
    // Leaves the registry and the switchboard, unregisters the element
    // events and cleans up the elements, which it keeps for readers.
    void cleanup();
    // An array read back from storage: its elements, built when it has none
    // yet, subscribed for again and recovered.
    void recover();
    bool isStartingPoint() const;
    void setDefinedStartPoint(bool defined);
    // The array's own start-point mark, or one of an element.
    bool hasStartingPoint() const;
    bool getRerunFlag() const { return m_rerun.load(); }
    void setRerunFlag() { m_rerun.store(true); }
    // Finished, or Waiting and not to be rerun, with every element instance
    // having completed all of its work.
    bool isAllCompleted(bool reevaluate) const;
    const WKExceptionHandlerList& getExceptionHandlers() const { return m_exceptionHandlers; }
    // Copies of the handlers, each with a clone of its event definition.
    void setExceptionHandlers(const WKExceptionHandlerList& handlers);

    void addListener(WKFlowArrayListener* listener);
    void removeListener(WKFlowArrayListener* listener);

    // ---- Exclusive arrays: elements whose flow ended while items run on. ----

    // Notes the element as the one the array waits for (replacing an
    // earlier one), unless the array has left the registry.
    void registerNotifyElementComplete(const Ref<WKFlowInstance>& element);
    // Leaves the registry for good.
    void unregisterNotifyElementComplete();
    // The element has completed its items: starts the next element on the
    // general pool, unless it was the last or the array has left the registry.
    void notifyElementComplete(const Ref<WKFlowInstance>& element);
    // The periodic task "processEndedElements": notifies every array whose
    // element has completed all its items.
    static void processEndedElements();

    // ---- Reports. ----

    // "Operation" "StateChange", "Type" "flowarray", the identity, the
    // state, while Running the start time and range, once finished the
    // exit code and finish time, and "ObjectName".
    WKUpdateMsg makeStateUpdate() const;
    void sendStateUpdate() const;
    // The array's block of the flow-state mail.
    void appendStateText(std::string& text) const;
    // The failed elements' blocks, unless the text is longer than the limit.
    void appendFailedItems(std::string& text, int limit) const;
    std::map<std::string, std::string> getVariables() const;
    std::map<std::string, std::string> getElementVariables(int index) const;
    std::map<std::string, std::string> getInputVariables(int index) const;

    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowArrayInstance>& array);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKFlowArrayInstance>& array);

  private:
    // The element name of an index: the array's name and "(index)".
    std::string elementName(int index) const;
    // A copy of the elements, in index order.
    std::vector<Ref<WKFlowInstance>> elements() const;
    // Cleans up and drops every element; the range becomes 0 to 0.
    void dropElements();
    // Builds the element of one index into its place.
    void buildElement(int index, size_t position, bool registerEvents);
    // The index text with its variables substituted, or the text itself when
    // a reference stays unresolved; false then.
    bool substituteIndexText(const std::string& text, std::string& substituted) const;
    // The end of a start or set-up that cannot go on: Exit, exit code 1, the
    // reason in the history, no elements, the listeners told.
    void failSetup(const std::string& reason);
    // Exit or Killed, exit code and finish time, and its history record.
    void finish(int state, int exitCode);
    void recordHistory(const std::string& action, const std::string& data,
                       const WKUser& user) const;
    enum class Notice { kStarted, kSetupFailed, kStateChanged };
    void notifyListeners(Notice notice);
    // Starts one element; what its start throws is logged.
    void startElement(const Ref<WKFlowInstance>& element);
    // Whether the array exclusively runs one element at a time.
    bool isExclusive() const;

    Ref<WKFlow> m_flow;
    std::string m_name;
    int m_instanceId = 0;
    std::string m_owner;
    WKUser m_user;
    int m_state = 0;
    int m_exitCode = 0;
    WKDateTime m_startTime;
    WKDateTime m_finishTime;
    std::string m_firstIndexText;
    std::string m_lastIndexText;
    int m_firstIndex = 0;
    int m_lastIndex = 0;
    std::vector<Ref<WKFlowInstance>> m_elements;
    std::vector<Ref<WKEventDef>> m_registeredEvents;
    bool m_definedStartPoint = false;
    WKExceptionHandlerList m_exceptionHandlers;
    std::atomic<bool> m_recovering{false};
    // How many elements from the first are known to have finished, under
    // m_lock: each element's end looks on from there instead of over every
    // element before it. Only a look over them all ends the array.
    size_t m_settled = 0;
    std::atomic<bool> m_rerun{false};
    // Set by a kill before it waits for the array's lock: the start of
    // the elements, which holds that lock, stops at the next element, so
    // that the kill of a large array acts at once instead of after every
    // element has been started (and, for elements that end at once, run).
    std::atomic<bool> m_killing{false};
    std::atomic<WKFlowInstance*> m_mainFlowInstance{nullptr};
    int m_nestingDepth = 0;
    // Guarded by the registry's lock.
    bool m_notifyUnregistered = false;
    std::list<WKFlowArrayListener*> m_listeners;
    mutable Mutex m_listenerLock{LockRank::kFlowArrayListeners};
    mutable Mutex m_lock{LockRank::flowArray(0)};
    mutable Mutex m_dataLock{LockRank::kInstanceData};
    // The parent's tally of failed ends; under the data lock.
    std::shared_ptr<WKItemStateTally> m_stateTally;
    // Assigns the state under the data lock and tells the tally, if any.
    void changeStateLocked(int state);
};

using WKFlowArrayInstancePtr = Ref<WKFlowArrayInstance>;

// "<WKFlowArrayInstance>", the element definition, the index texts, name,
// instance id, index range, owner, state, exit code and times, each element
// instance of a resolved range, the user, "</WKFlowArrayInstance>". Reading
// binds a new array to the handle; each element gets the array's definition
// and its index. WKStorageException 6129 or 6130 for a broken record, one
// whose range ends before it begins included; elements are read one at a
// time, so a range the file does not hold fails on the first missing one.
WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowArrayInstance>& array);
WKArchive& operator>>(WKArchive& ar, Ref<WKFlowArrayInstance>& array);
