// The file agent and its generator: the polling setting, registrations by
// id, one poll's events published in id order through the real switchboard,
// a definition whose check fails costing only itself, and the polling thread
// stopped and joined by cleanup.
#include "trigger/WKFileAgent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TriggerTestSupport.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEventDef.h"
#include "event/WKSubscriber.h"
#include "support/Poll.h"
#include "trigger/WKFileEvent.h"
#include "trigger/WKFileEventDef.h"
#include "trigger/WKFileEventGenerator.h"

namespace {

// Every file event published: its trigger file.
class FileEventLog final : public WKSubscriber {
  public:
    // The agent's events reach this log through the table: an entry pairs an event class with the
    // router that calls the handler. It is defined below because it needs g_entries, which needs
    // the complete class.
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "FileEventLog"; }
    void onFileEvent(WKFileEvent* event) {
        // Delivery and the test's reads may happen on different threads, so both take the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(event->getProperty("TriggerFile"));
    }
    std::vector<std::string> seen() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_seen;
};

WKEventRouter<FileEventLog, WKFileEvent> g_router(&FileEventLog::onFileEvent);
// The null pair ends the list, so a new entry must go before it.
const WKEventRoutingEntry g_entries[] = {{&WKFileEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
const WKEventRoutingTable FileEventLog::routingTable = {&WKSubscriber::routingTable, g_entries};

// Gives each test a running switchboard with one subscriber. The agent is not started here, so a
// test can set the polling interval before the agent exists.
class FileAgent : public trigtest::VariableTest {
  protected:
    FileAgent() : m_dir(m_work.file("watched")) {
        mkdir(m_dir.c_str(), 0755);
        // Set before init(). The tests compare published files as an ordered list, which relies on
        // events being delivered one after another.
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
        WKEventService::init();
        ThreadPool::initThreadPool(2);
        WKSnapshotService::init();
        // m_log_ records the delivered events; m_log, without the underscore at the end, is the
        // base fixture's message log.
        m_log_ = new FileEventLog();
        EXPECT_GT(WKEventService::getEventService()->subscribe(
                      &WKFileEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_log_)),
                  0);
    }
    ~FileAgent() override {
        // The agent goes first, so that no polling thread publishes into a switchboard that is
        // already gone. A test may have cleaned it up before, so a second cleanup() must do no
        // harm.
        WKFileAgent::cleanup();
        WKEventService::cleanup();
        WKSnapshotService::cleanup();
        // The service's cleanup leaves the process shutting down, where every
        // event published is refused: the next test starts before any start-up.
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
        ThreadPool::cleanupThreadPool();
    }

    std::string file(const std::string& name) const { return m_dir + "/" + name; }
    static Ref<WKEventDef> parse(WKFileEventGenerator& generator, const std::string& text) {
        return generator.parseEvent(text);
    }
    // Turns the outcome of a call into a number: the exception's code, or 0 when nothing was
    // thrown.
    static int codeOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const WKException& e) {
            return e.getCode();
        }
        return 0;
    }
    // The trigger files published, once the switchboard has delivered them.
    std::vector<std::string> published() {
        // Publishing only queues an event. Without this wait the log could be read before the
        // handler has run.
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        return m_log_->seen();
    }

    std::string m_dir;
    Ref<FileEventLog> m_log_;
};

using Files = std::vector<std::string>;

}  // namespace

TEST_F(FileAgent, TheSensitivityFallsBackToHalfAMinute) {
    struct Case {
        const char* value;  // none: unset
        int seconds;
        bool warned;
    };
    // The unset case has to stay first, because the later ones leave the parameter set.
    const Case cases[] = {
        {nullptr, 30, true}, {"0", 30, true}, {"-1", 30, true}, {"abc", 30, true}, {"5", 5, false}};
    for (const Case& c : cases) {
        // init() reads the setting, so the agent of the previous round has to go before a new
        // value can take effect.
        WKFileAgent::cleanup();
        if (c.value != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_FILEAGENT_SENSITIVITY", c.value);
        }
        // The log grows over the rounds, so each case compares the count before and after its own
        // init().
        int before = m_log.count("QN_FILEAGENT_SENSITIVITY is invalid; default (30) used");
        WKFileAgent::init();
        std::string label = c.value != nullptr ? c.value : "unset";
        EXPECT_EQ(WKFileAgent::sensitivity(), c.seconds) << label;
        EXPECT_EQ(m_log.count("QN_FILEAGENT_SENSITIVITY is invalid; default (30) used") - before,
                  c.warned ? 1 : 0)
            << label;
    }
    EXPECT_TRUE(m_log.has(7,
                          "WKFileAgent::init(): QN_FILEAGENT_SENSITIVITY is invalid; default "
                          "(30) used"));
}

TEST_F(FileAgent, RegistrationsCountByIdAndForeignDefinitionsAreRefused) {
    WKFileEventGenerator generator;
    Ref<WKEventDef> d = parse(generator, "exist(" + file("f") + ")");
    int64_t id = dynamic_cast<WKFileEventDef*>(d.get())->getId();
    generator.registerEvent(d);
    // The same definition again through the longer overload: this raises the count for its id to 2
    // instead of replacing the first registration.
    generator.registerEvent(d, true, 0);
    WKFileAgent* agent = WKFileAgent::getFileAgent();
    EXPECT_EQ(agent->getRegistrationCount(id), 2);
    generator.unregisterEvent(d);
    writeFile(file("f"), "");
    // Runs one poll directly on the test's thread, so no polling thread or waiting for an interval
    // is involved. One registration is left, which is enough for the event.
    agent->publishEvents_();
    EXPECT_EQ(published(), Files{file("f")});
    generator.unregisterEvent(d);
    EXPECT_EQ(agent->getRegistrationCount(id), 0);
    agent->publishEvents_();
    // The log is never emptied: still one entry means that the second poll published nothing.
    EXPECT_EQ(published(), Files{file("f")});
    EXPECT_EQ(codeOf([&] { generator.unregisterEvent(d); }), 21);

    // Another generator's definition, and none.
    Ref<WKEventDef> job(new WKJobEventDef("12:f:A", WKJobEventDef::Done, "vyr"));
    try {
        generator.registerEvent(job);
        ADD_FAILURE() << "no exception";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        // The parameters are the text given last to the job definition and the generator type of
        // file definitions.
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{"vyr", "FileAgent_v1.0"}));
    }
    EXPECT_EQ(codeOf([&] { generator.unregisterEvent(job); }), 20);
    EXPECT_EQ(codeOf([&] { generator.registerEvent(Ref<WKEventDef>()); }), 2);
    EXPECT_EQ(codeOf([&] { (void)parse(generator, "exist()"); }), 14005);
}

TEST_F(FileAgent, OnePollPublishesInIdOrderAndAFailingDefinitionCostsOnlyItself) {
    WKFileEventGenerator generator;
    writeFile(file("a"), std::string(10, 'x'));
    writeFile(file("b"), "");
    Ref<WKEventDef> first = parse(generator, "exist(" + file("a") + ")");
    // A host part cannot be examined: its check fails at every poll.
    Ref<WKEventDef> failing = parse(generator, "size(h:" + file("a") + ")>1");
    Ref<WKEventDef> last = parse(generator, "exist(" + file("b") + ")");
    // Registered in the reverse of their creation. Ids grow with creation, so a poll in id order
    // still gives a before b, with the failing definition between them.
    for (const Ref<WKEventDef>& d : {last, failing, first}) {
        generator.registerEvent(d);
    }
    WKFileAgent::getFileAgent()->publishEvents_();
    EXPECT_EQ(published(), (Files{file("a"), file("b")}));
    EXPECT_GE(m_log.count("WKFileAgent::Run ():WKFileEventDef."), 1);
}

TEST_F(FileAgent, ThePollingThreadPublishesUntilCleanupStopsIt) {
    // Must come before recover() and startup(), so that the agent finds the short interval when it
    // starts.
    WKCfgMgr::getCfgMgr()->setParam("QN_FILEAGENT_SENSITIVITY", "1");
    {
        WKFileEventGenerator generator;
        generator.recover();
        writeFile(file("x1.dat"), "before");
        generator.registerEvent(parse(generator, "arrival(" + m_dir + "/*.dat)"));
        generator.registerEvent(parse(generator, "size(h:" + file("x1.dat") + ")>1"));
        generator.startup();
        // x1.dat was there when the watching began; the failing definition
        // does not stop the thread.
        ASSERT_TRUE(eventually([&] { return m_log.count("WKFileEventDef::checkEvent") >= 4; }));
        writeFile(file("x2.dat"), "after");
        // The list must equal x2.dat alone, so reporting x1.dat would fail here too.
        EXPECT_TRUE(eventually([&] { return published() == Files{file("x2.dat")}; }))
            << ::testing::PrintToString(published());
        generator.cleanup();
        // The thread's last message is there as soon as cleanup() returns, which shows that
        // cleanup() waits for the thread to end.
        EXPECT_TRUE(m_log.has(8, "WKFileAgent::Run ():Finished"));
    }
    // After cleanup there is no agent to hand out, and asking for one throws instead of returning
    // null.
    EXPECT_EQ(codeOf([] { (void)WKFileAgent::getFileAgent(); }), 2);
}
