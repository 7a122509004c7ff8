/*
 * Starts the engine's services for a test, builds trees of instances by hand and collects what the
 * engine reports. A tree grows from the top: instance makes the root, and the add helpers put
 * jobs, sub-flows and flow arrays into the maps of the owner they are given. Events arrive on the
 * service's threads, so a test calls drain before it looks at the recorder or the history.
 * LockOrderCheck turns reports of wrong lock order into test failures while it is alive.
 */
#include "support/instance/ControllerTestSupport.h"

#include <fstream>

#include "common/LockRank.h"
#include "common/WKCfgMgr.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKUpdateManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "exception/WKFlowArrayExceptionHandlerManager.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKJobArrayExceptionHandlerManager.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "history/WKHistoryLog.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "support/Watchdog.h"

namespace ctltest {

namespace {
WKEventRouter<FlowEventRecorder, WKFlowEvent> g_flowRouter(&FlowEventRecorder::onFlowEvent);
// The table is passed on without a length, so the null pair has to remain its last entry.
const WKEventRoutingEntry g_entries[] = {{&WKFlowEvent::runtimeClass, &g_flowRouter},
                                         {nullptr, nullptr}};

// Every report of the lock order check fails the test that caused it.
void failOnReport(const std::string& text) {
    // ADD_FAILURE records the failure without leaving the function or throwing, so the thread that
    // caused the report carries on.
    ADD_FAILURE() << "lock order: " << text;
}
}  // namespace

// The link to the subscriber's own table keeps the base class's routes beside the one added here.
const WKEventRoutingTable FlowEventRecorder::routingTable = {&WKSubscriber::routingTable,
                                                             g_entries};

void FlowEventRecorder::onFlowEvent(WKFlowEvent* event) {
    std::lock_guard<std::mutex> lock(m_lock);
    // An event of type 3 for a flow named "f" is kept as "f/3", in order of arrival. With several
    // workers that order may differ from the order of sending.
    m_received.push_back(event->getFlowName() + "/" + std::to_string(event->getEventType()));
}

std::vector<std::string> FlowEventRecorder::received() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

EngineServices::EngineServices(int workers) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    // The worker count has to be in the configuration before the event service is initialized on
    // the next line.
    WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", std::to_string(workers));
    WKEventService::init();
    WKHistoryRecord::initCategoryNames();
    WKHistoryLog::init();
    WKUpdateManager::init();
    WKJobExceptionHandlerManager::init();
    WKJobArrayExceptionHandlerManager::init();
    WKFlowExceptionHandlerManager::init();
    WKFlowArrayExceptionHandlerManager::init();
}

EngineServices::~EngineServices() {
    // The event service goes first, while the handler managers, the update manager and the history
    // log its events may need still exist. The rest follow in the reverse order of their start.
    WKEventService::cleanup();
    WKFlowArrayExceptionHandlerManager::cleanup();
    WKFlowExceptionHandlerManager::cleanup();
    WKJobArrayExceptionHandlerManager::cleanup();
    WKJobExceptionHandlerManager::cleanup();
    WKUpdateManager::cleanup();
    WKHistoryLogBase::cleanup();
}

LockOrderCheck::LockOrderCheck() {
    LockRank::setHandler(&failOnReport);
}

LockOrderCheck::~LockOrderCheck() {
    // No earlier handler is put back, so two checks should not be alive at the same time.
    LockRank::setHandler(nullptr);
}

// As a member, m_engine has started the services before this body registers the generator.
ControllerTest::ControllerTest(int workers) : m_engine(workers) {
    WKEventGeneratorBase::registerEventGenerator("flow_except",
                                                 new WKFlowExceptionEventGenerator());
}

ControllerTest::~ControllerTest() = default;

Ref<WKFlowInstance> ControllerTest::instance(const std::string& name, int kind,
                                             const std::map<std::string, std::string>& attributes) {
    // The flow takes the last segment of the name and the instance the number at its front:
    // "12:f:s" gives a flow "s" and id 12, since atoi stops at the first colon. Without a colon
    // rfind gives npos, npos + 1 is 0, and the whole name is used. A name with no leading number
    // gives id 0.
    Ref<WKFlow> flow = new WKFlow(name.substr(name.rfind(':') + 1));
    for (const auto& entry : attributes) {
        flow->setAttribute(entry.first, entry.second);
    }
    Ref<WKFlowInstance> made = new WKFlowInstance(flow);
    made->setId(atoi(name.c_str()));
    made->setName(name);
    made->setKind(kind);
    made->setOwner("alice");
    return made;
}

Ref<WKJobInstance> ControllerTest::addJob(const Ref<WKFlowInstance>& owner, const std::string& key,
                                          const std::string& type) {
    // The key must hold the path below the id: owner 12 and key "f:j" make the job "12:f:j". A key
    // used before has its entry replaced.
    std::string full = std::to_string(owner->getId()) + ":" + key;
    Ref<WKJobInstance> job = new WKJobInstance(insttest::makeJob(type, key), full);
    job->setOwner(owner->getOwner());
    owner->getJobMap()[key] = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
    return job;
}

Ref<WKFlowInstance> ControllerTest::addSubFlow(const Ref<WKFlowInstance>& owner,
                                               const std::string& segment) {
    // The sub-flow's name begins with the owner's, so it gets the same leading number as its id:
    // "s" under "12:f" becomes "12:f:s" with id 12. Jobs added to it are therefore also named from
    // 12.
    Ref<WKFlowInstance> sub = instance(owner->getName() + ":" + segment, WKFlowInstance::kSubFlow);
    sub->setNestingDepth(owner->getNestingDepth() + 1);
    std::string key = WKFlowInstanceController::getShortName(owner->getName()) + ":" + segment;
    owner->getSubFlowMap()[key] = std::make_unique<WKSubFlowInstanceInfo>(sub, nullptr, "And");
    return sub;
}

Ref<WKFlowArrayInstance> ControllerTest::addFlowArray(const Ref<WKFlowInstance>& owner,
                                                      const std::string& segment, int first,
                                                      int last) {
    std::string name = owner->getName() + ":" + segment;
    // The array is made with the owner's flow as its definition, while each element below gets a
    // small flow of its own.
    Ref<WKFlowArrayInstance> array =
        new WKFlowArrayInstance(owner->getFlow(), std::to_string(first), std::to_string(last));
    array->setName(name);
    std::vector<Ref<WKFlowInstance>> elements;
    // Both ends are included: 1 to 3 under "12:f:a" makes "12:f:a(1)", "12:f:a(2)" and
    // "12:f:a(3)". With first above last there are no elements. Indexes are stored unsigned, so
    // they must not be negative.
    for (int index = first; index <= last; ++index) {
        Ref<WKFlowInstance> element = instance(name + "(" + std::to_string(index) + ")");
        element->setArrayElement(static_cast<unsigned int>(index));
        element->setNestingDepth(owner->getNestingDepth() + 1);
        elements.push_back(element);
    }
    array->setElements(first, last, elements);
    std::string key = WKFlowInstanceController::getShortName(name);
    owner->getFlowArrayMap()[key] =
        std::make_unique<WKFlowArrayInstanceInfo>(array, nullptr, "And");
    return array;
}

void drain(const char* what) {
    // Declared before the wait so that it is alive until the queue has emptied.
    Watchdog watchdog(what);
    WKEventService::getEventService()->waitUntilQueueIsEmpty();
}

std::vector<std::string> historyLines(const std::string& workDirectory) {
    std::vector<std::string> lines;
    std::ifstream in(workDirectory + "/history/history.log.1");
    std::string line;
    // If the file cannot be opened, the first getline fails and the result is empty, just as for
    // an empty log.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::vector<std::string>> ControllerTest::historyRecords() const {
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : ctltest::historyLines(m_work.path())) {
        std::vector<std::string> fields;
        // Collects the quoted parts of a line and drops what lies between them: "A" 5 "b c" gives
        // the fields A and b c. A quote without a partner ends the line's fields.
        for (size_t open = line.find('"'); open != std::string::npos;) {
            size_t close = line.find('"', open + 1);
            if (close == std::string::npos) {
                break;
            }
            fields.push_back(line.substr(open + 1, close - open - 1));
            // The search goes on behind the closing quote, which would otherwise be taken for the
            // next opening one.
            open = line.find('"', close + 1);
        }
        // A line without quotes still adds an empty record, so records and log lines keep the same
        // index.
        records.push_back(fields);
    }
    return records;
}

}  // namespace ctltest
