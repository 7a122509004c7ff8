// The registries of the back-ends: execution agents by name, and the one flow
// storage, flow instance storage and history log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Referable.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "support/LogCapture.h"

// This test links none of the engine: a job instance of its own is enough to
// hand through the raise helpers.
class WKJobInstance : public Referable {};

namespace {

// Shared by the agents of all tests, and destructors write to it as well. An agent on a test's
// stack adds its "delete" entry when that test ends, so a test that compares the list clears it
// first.
std::vector<std::string> g_calls;

// Writes its lifecycle calls to g_calls with its name, so a test can check both the order of calls
// and which agent received them. The job operations only report success.
class RecordingAgent final : public WKExecutionAgentBase {
  public:
    explicit RecordingAgent(const std::string& name) : WKExecutionAgentBase(name) {}
    // m_name belongs to the base class, which is destroyed after this body runs, so it can still
    // be read here.
    ~RecordingAgent() override { g_calls.push_back("delete " + m_name); }
    void cleanup() override { g_calls.push_back("cleanup " + m_name); }
    int start() override {
        g_calls.push_back("start " + m_name);
        return 0;
    }
    Ref<WKJob> parseJobDef(xercesc::DOMElement*) override;
    int submitJob(const Ref<WKJobInstance>&) override { return 0; }
    int killJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int suspendJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int resumeJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
};

// Counts its own deletion through a pointer to the test's counter, which therefore has to outlive
// the storage. The flow operations do nothing.
class Storage final : public WKFlowStorageBase {
  public:
    explicit Storage(int* deleted) : m_deleted(deleted) {}
    ~Storage() override { ++*m_deleted; }
    bool addFlow(const Ref<WKFlow>&) override { return true; }
    bool addFlow(const std::string&, const Ref<WKFlow>&) override { return true; }
    bool updateFlow(const Ref<WKFlow>&) override { return true; }
    bool updateFlow(const std::string&, const Ref<WKFlow>&) override { return true; }
    bool removeFlow(const std::string&) override { return true; }
    void getFlow(const std::string&, Ref<WKFlow>&) override {}
    void getAllFlowNames(std::vector<std::string>&) override {}
    void restructFlowData(Ref<WKFlow>&) override {}

  private:
    int* m_deleted;
};

class InstanceStorage final : public WKFlowInstanceStorageBase {
  public:
    bool addFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool updateFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool removeFlowInstance(int) override { return true; }
    void getFlowInstance(int, Ref<WKFlowInstance>&) override {}
    void getAllInstanceIds(std::vector<int>&) override {}
    void getAllActiveInstanceIds(std::vector<int>&) override {}
    void getAllFinishedInstanceIds(std::vector<int>&) override {}
};

class HistoryLog final : public WKHistoryLogBase {
  public:
    void logHistory(const WKHistoryRecord&) override {}
    void getHistory(const WKUser&, const std::string&, WKHistoryCursorBase&, bool) override {}
};

}  // namespace

// Defined outside the class: only the declaration may name the engine's job.
class WKJob : public Referable {};
// The body stands after the definition of WKJob because creating an object needs the complete
// type.
Ref<WKJob> RecordingAgent::parseJobDef(xercesc::DOMElement*) {
    return Ref<WKJob>(new WKJob());
}

TEST(ExecutionAgents, AreFoundByExactNameStartedAndCleanedUpInNameOrder) {
    LogCapture log;
    g_calls.clear();
    // Both agents come from new because cleanupAll() deletes what is registered. "script" is
    // registered before "batch", so the expected order, batch first, can only come from the names
    // and not from the order of registration.
    auto* b = new RecordingAgent("script");
    auto* a = new RecordingAgent("batch");
    WKExecutionAgentBase::registerExecutionAgent("script", b);
    WKExecutionAgentBase::registerExecutionAgent("batch", a);
    EXPECT_EQ(WKExecutionAgentBase::getExecutionAgent("batch"), a);
    // Lookup is case-sensitive; a name that is not registered gives null and a log entry, not an
    // exception.
    EXPECT_EQ(WKExecutionAgentBase::getExecutionAgent("Batch"), nullptr);
    EXPECT_TRUE(log.has(9, "WKExecutionAgentBase::getExecutionAgent: <Batch> Not Found... "));
    EXPECT_EQ(a->getName(), "batch");
    WKExecutionAgentBase::startAll();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start batch", "start script"}));
    g_calls.clear();
    // Each agent is cleaned up and deleted before the next one is touched, rather than all
    // cleanups running first and all deletions after.
    WKExecutionAgentBase::cleanupAll();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"cleanup batch", "delete batch", "cleanup script",
                                                 "delete script"}));
    // The names stay and are found, empty.
    EXPECT_EQ(WKExecutionAgentBase::getExecutionAgent("script"), nullptr);
    // The log says Found although the result is null, because the entry outlives its agent.
    // Callers have to test the pointer.
    EXPECT_TRUE(log.has(9, "WKExecutionAgentBase::getExecutionAgent: <script> Found ... "));
    EXPECT_TRUE(log.has(10, "WKExecutionAgentBase::cleanupAll: remove execution agent: batch"));
    g_calls.clear();
    // A second run meets only emptied entries and must neither call nor delete anything.
    WKExecutionAgentBase::cleanupAll();
    EXPECT_TRUE(g_calls.empty());
}

TEST(ExecutionAgents, ALaterRegistrationReplacesWithoutDeleting) {
    g_calls.clear();
    // This agent lives on the stack, so the registry must not delete it when it is replaced. The
    // second one is from new because it is still registered when cleanupAll() runs.
    RecordingAgent first("manual");
    auto* second = new RecordingAgent("manual");
    WKExecutionAgentBase::registerExecutionAgent("manual", &first);
    WKExecutionAgentBase::registerExecutionAgent("manual", second);
    EXPECT_EQ(WKExecutionAgentBase::getExecutionAgent("manual"), second);
    // Replacement neither cleans up nor deletes the earlier agent; whoever registered it stays
    // responsible for it.
    EXPECT_TRUE(g_calls.empty());
    // One agent under two names is cleaned up and deleted once.
    WKExecutionAgentBase::registerExecutionAgent("manual2", second);
    WKExecutionAgentBase::cleanupAll();
    // Both entries hold the same pointer. Handling them separately would clean up a deleted object
    // and delete it twice.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"cleanup manual", "delete manual"}));
}

TEST(ExecutionAgents, OtherBatchIsAnsweredWithoutTheMap) {
    EXPECT_EQ(WKExecutionAgentBase::getExecutionAgent("otherbatch"), nullptr);
    RecordingAgent other("otherbatch");
    // The agent is never registered, so the answer for "otherbatch" has to come from this
    // function. Until one is set, the answer is null.
    WKExecutionAgentBase::setOtherBatchAgentLookup([&other] { return &other; });
    EXPECT_EQ(WKExecutionAgentBase::getExecutionAgent("otherbatch"), &other);
}

TEST(ExecutionAgents, RaiseHelpersReachTheExceptionGenerators) {
    LogCapture log;
    Ref<WKJobInstance> job(new WKJobInstance());
    // With no raiser set for job_except, the helper throws and logs the missing type name; it does
    // not return false.
    EXPECT_THROW(WKExecutionAgentBase::raiseJobCannotRun(job, 1), WKCommonException);
    EXPECT_NE(log.text().find("No event generator is registered under the type name job_except"),
              std::string::npos);
    std::vector<std::string> raised;
    // Builds a raiser that notes its label and value. The label is captured by value because the
    // parameter is gone once the outer lambda returns. The result is true only for the value 1, so
    // the checks below can see that the helpers pass the raiser's answer on.
    auto recorder = [&raised](const char* what) {
        return [&raised, what](const Ref<WKJobInstance>&, int value) {
            raised.push_back(std::string(what) + std::to_string(value));
            return value == 1;
        };
    };
    // Position in the pair matters: the first function serves the cannot-run helper, the second
    // the start-failed helper. Job arrays have a pair of their own under jobarray_except.
    WKExecutionAgentBase::setExceptionRaiser("job_except",
                                             {recorder("job cannot "), recorder("job failed ")});
    WKExecutionAgentBase::setExceptionRaiser(
        "jobarray_except", {recorder("array cannot "), recorder("array failed ")});
    EXPECT_TRUE(WKExecutionAgentBase::raiseJobCannotRun(job, 1));
    EXPECT_FALSE(WKExecutionAgentBase::startFailedException(job, 2));
    EXPECT_TRUE(WKExecutionAgentBase::raiseJobArrayCannotRun(job, 1));
    EXPECT_FALSE(WKExecutionAgentBase::jobArrayStartFailedException(job, 3));
    // For example, startFailedException(job, 2) goes to the second job_except function, which
    // records "job failed 2" and returns false because 2 is not 1.
    EXPECT_EQ(raised, (std::vector<std::string>{"job cannot 1", "job failed 2", "array cannot 1",
                                                "array failed 3"}));
}

TEST(SingleRegistries, ReplaceDeleteRefuseNullAndReportAbsence) {
    LogCapture log;
    int deleted = 0;
    // A try block is used because the exception's code is checked, which EXPECT_THROW alone cannot
    // do. This part needs the registry to be empty at the start.
    try {
        WKFlowStorageBase::getFlowStorage();
        FAIL() << "no storage was registered";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
    }
    EXPECT_NE(log.text().find("WKFlowStorageBase::getFlowStorage: Line "), std::string::npos);
    auto* first = new Storage(&deleted);
    WKFlowStorageBase::registerFlowStorage(first);
    EXPECT_EQ(WKFlowStorageBase::getFlowStorage(), first);
    // Unlike the agent registry, this one owns its object and deletes the old storage on
    // replacement, so the count becomes 1 and first must not be used any more.
    WKFlowStorageBase::registerFlowStorage(new Storage(&deleted));
    EXPECT_EQ(deleted, 1);
    try {
        WKFlowStorageBase::registerFlowStorage(nullptr);
        FAIL() << "null accepted";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
        EXPECT_EQ(e.getSeverity(), 3);
    }
    EXPECT_NE(log.text().find("WKFlowStorageBase::registerFlowStorage: Line "), std::string::npos);
    EXPECT_NE(log.text().find("the factory made no object for Flow Storage"), std::string::npos);
    // The refused null leaves the current storage in place. The count goes from 1 to 2 only at
    // cleanup, so the failed registration deleted nothing.
    EXPECT_NE(WKFlowStorageBase::getFlowStorage(), nullptr);
    WKFlowStorageBase::cleanup();
    EXPECT_EQ(deleted, 2);
    // Absence is reported by an exception, never by a null result, and cleanup brings the registry
    // back to that state.
    EXPECT_THROW(WKFlowStorageBase::getFlowStorage(), WKCommonException);
}

TEST(SingleRegistries, InstanceStorageAndHistoryLog) {
    LogCapture log;
    // The same null rule holds here, and the log names the kind of object that was missing.
    EXPECT_THROW(WKFlowInstanceStorageBase::registerFlowInstanceStorage(nullptr),
                 WKCommonException);
    EXPECT_NE(log.text().find("Flow Instance Storage"), std::string::npos);
    auto* storage = new InstanceStorage();
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(storage);
    EXPECT_EQ(WKFlowInstanceStorageBase::getFlowInstanceStorage(), storage);
    WKFlowInstanceStorageBase::cleanup();
    EXPECT_THROW(WKFlowInstanceStorageBase::getFlowInstanceStorage(), WKCommonException);

    // exists() lets a caller ask for the history log without risking the exception that
    // getHistoryLog() throws when there is none.
    EXPECT_FALSE(WKHistoryLogBase::exists());
    EXPECT_THROW(WKHistoryLogBase::getHistoryLog(), WKCommonException);
    EXPECT_NE(log.text().find("WKHistoryLogBase::getHistoryLog: Line "), std::string::npos);
    EXPECT_THROW(WKHistoryLogBase::registerHistoryLog(nullptr), WKCommonException);
    EXPECT_NE(log.text().find("History Log"), std::string::npos);
    auto* history = new HistoryLog();
    WKHistoryLogBase::registerHistoryLog(history);
    EXPECT_TRUE(WKHistoryLogBase::exists());
    EXPECT_EQ(WKHistoryLogBase::getHistoryLog(), history);
    WKHistoryLogBase::cleanup();
    // Cleanup empties the registry, so exists() answers false again.
    EXPECT_FALSE(WKHistoryLogBase::exists());
}
