// A flow instance in its archive form: written and read back whole, read
// from the forms of earlier releases, refused when damaged, made live again
// after a restart, and handed to its controller's clean-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "support/instance/ConstructionTestSupport.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::ConstructionTest;
using insttest::fixture;
using insttest::makeJob;
using insttest::thrownCode;

namespace {

// Gives the tests their round trip through a file: write() stores an instance, restartFlowCache()
// rebuilds the flow cache as a restart would, and read() builds a new instance from the file. A
// stored instance names its definition by tag, so that definition has to be saved before the file
// is read.
class FlowInstanceArchive : public ConstructionTest {
  protected:
    // Takes a bare name and puts the file in the test's work directory, while read() takes a full
    // path. Callers therefore wrap the name in m_work.file() for reading, or pass the path of a
    // fixture. Writing to a name a second time replaces what a later read() sees.
    void write(const Ref<WKFlowInstance>& instance, const std::string& name) {
        WKArchive out(m_work.file(name), WKArchive::WRITE);
        out << instance;
        out.close();
    }

    // Catches nothing: a storage exception raised while the instance is read goes on to the
    // caller, and the test of damaged archives takes its codes from that.
    Ref<WKFlowInstance> read(const std::string& path) {
        WKArchive in(path, WKArchive::READ);
        Ref<WKFlowInstance> instance;
        in >> instance;
        in.close();
        return instance;
    }

    // The daemon's restart as far as definitions go: the flow cache is
    // rebuilt from the stored definitions.
    static void restartFlowCache() {
        // The rebuilt cache is filled from storage alone, so a definition that was never saved is
        // not found afterwards. A test that compares definitions after this call asks the cache
        // for the flow again instead of using the one it held before.
        WKFlowPtrCacheManager::reset();
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->recover();
    }

    // The stored flow "payroll" under the tag the older fixtures name, with
    // the job and the sub-flow they hold.
    Ref<WKFlow> storePayroll() {
        // The names and the tag have to agree with what the older files hold, since the instance's
        // job and sub-flow are looked up by them. The owner counts too: the 5.21 form stores none,
        // and the "alice" expected there comes from this definition.
        Ref<WKFlow> flow = new WKFlow("payroll");
        flow->setOwner(WKUser("alice"));
        flow->addJob(makeJob("vyr", "payroll:extract", {{"UserName", "alice"}}));
        Ref<WKFlow> report = new WKFlow("payroll:report");
        report->addJob(makeJob("vyr", "payroll:report:sum"));
        flow->addFlow(report);
        return storeFlow("payroll%%%%%3", flow);
    }
};

// Returns the keys in the map's own order, so comparing two results compares the order as well as
// the names.
template <class Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) {
        names.push_back(entry.first);
    }
    return names;
}

// Every job and job array of the tree with its name, state and awaited
// events, one line each, nested sub-flows indented.
std::string tree(const Ref<WKFlowInstance>& instance, const std::string& indent = "") {
    // A null list and an empty one both give an empty text, so a tree comparison does not tell
    // them apart. A received event is marked: one named 3:bob:feed:load shows as "
    // 3:bob:feed:load(received)".
    auto events = [](const WKEventStateListPtr& states) {
        std::string text;
        if (states != nullptr) {
            for (const WKEventState& state : *states) {
                text +=
                    " " + state.m_eventDef->getItemName() + (state.m_received ? "(received)" : "");
            }
        }
        return text;
    };
    // The line leaves out the instance's state, status code, times and flags, so two equal trees
    // say nothing about them and a test has to check those by themselves. The same holds for the
    // elements and the state of a flow array, of which only the bounds' texts, id and owner are
    // printed.
    std::string text = indent + instance->getName() + " kind " +
                       std::to_string(instance->getKind()) + " owner " + instance->getOwner() +
                       "\n";
    for (const auto& entry : instance->getJobMap()) {
        // Both the map key and the instance's own name are printed, since they differ: the key is
        // the definition's name, such as alice:ledger:open, while the running job carries the
        // flow's id in front, as in 12:alice:ledger:open.
        text += indent + " job " + entry.first + " " + entry.second->m_jobInstance->getName() +
                " " + std::to_string(entry.second->m_jobInstance->getState()) +
                events(entry.second->m_pEvents) + " " + entry.second->m_CombineType + "\n";
    }
    for (const auto& entry : instance->getJobArrayMap()) {
        text += indent + " array " + entry.first + " " + entry.second->m_jobInstance->getName() +
                " " + entry.second->m_jobInstance->getIndexList() +
                events(entry.second->m_pEvents) + "\n";
    }
    for (const auto& entry : instance->getFlowArrayMap()) {
        const Ref<WKFlowArrayInstance>& array = entry.second->m_flowArrayInstance;
        text += indent + " flowarray " + entry.first + " " + array->getName() + " " +
                array->getFirstElementText() + ".." + array->getLastElementText() + " " +
                std::to_string(array->getInstanceId()) + " " + array->getOwner() +
                events(entry.second->m_pEvents) + "\n";
    }
    for (const auto& entry : instance->getSubFlowMap()) {
        text += indent + " sub " + entry.first + events(entry.second->m_pEvents) + "\n";
        // Each level adds two spaces. For the ledger fixture the top stands at none,
        // alice:ledger:report at two and alice:ledger:report:charts at four, so a sub-flow read
        // back under the wrong parent changes the text.
        text += tree(entry.second->m_flowInstance, indent + "  ");
    }
    for (const WKExceptionHandlerPair& pair : instance->getExceptionHandlers()) {
        text += indent + " handler " + pair.first->getItemName() + "\n";
    }
    return text;
}

}  // namespace

// Gives nearly every stored field a value of its own before writing, so that one that is lost or
// swapped with its neighbour shows. The finish time lies 3600 seconds after the start time, and
// the user "bob" differs from the owner "alice".
TEST_F(FlowInstanceArchive, TheFixtureInstanceIsWrittenAndReadBackEqual) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> instance = build(flow, 12);
    instance->setState(WKFlowState::Running);
    instance->setStatusCode(3);
    instance->setStartTime(WKDateTime(1700000000));
    instance->setFinishTime(WKDateTime(1700003600));
    instance->setUser(WKUser("bob"));
    instance->setCompleteFlag(true);
    instance->setEndMailSent(true);
    instance->setStartMailSent(true);
    instance->setDefRemoved(true);
    instance->setDraft(true);
    instance->setDefinitionUpdated(true);
    instance->setFlowWorkDir("/data/ledger");
    instance->setInputData("in.csv");
    instance->setOutputData("out.csv");
    instance->addTriggerEvents({Ref<WKEvent>(new WKJobEvent("3:bob:feed:load", 0))});
    // A reference into the instance's own map, so the changes below alter the instance that is
    // written. They cover an awaited event that has already arrived, with both its mark and the
    // event itself.
    WKJobInstanceInfo& open = *instance->getJobMap().at("alice:ledger:open");
    open.m_jobInstance->setState(WKJobState::Done);
    open.m_pEvents->front().m_received = true;
    open.m_pEvents->front().m_event = new WKJobEvent("3:bob:feed:load", 0);
    // The sub-flow's end is held for its exception handler's rerun.
    instance->getSubFlowMap()
        .at("alice:ledger:report")
        ->m_flowInstance->setPendingHandler({"rerun", "Underrun,12:alice:ledger:report,10"});
    // Taken after the last change to the instance and before it is written; a job state or
    // received mark set later would be in the file but not in this text.
    const std::string before = tree(instance);

    write(instance, "12.dat");
    restartFlowCache();
    // The local variable hides the member function of the same name, even within its own
    // initializer, so the call needs "this->".
    Ref<WKFlowInstance> read = this->read(m_work.file("12.dat"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(tree(read), before);
    // The instance has to run the definition found in the rebuilt cache under its tag, not a
    // private copy made while reading.
    EXPECT_EQ(read->getFlow(),
              WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlow(instance->getFlowTag()));
    EXPECT_EQ(read->getFlowTag(), instance->getFlowTag());
    EXPECT_EQ(read->getId(), 12);
    EXPECT_EQ(read->getName(), "12:alice:ledger");
    EXPECT_EQ(read->getOwner(), "alice");
    EXPECT_EQ(read->getState(), WKFlowState::Running);
    EXPECT_EQ(read->getStatusCode(), 3);
    EXPECT_EQ(read->getStartTime().getTime(), 1700000000);
    EXPECT_EQ(read->getFinishTime().getTime(), 1700003600);
    EXPECT_EQ(read->getUser().toString(), "bob");
    EXPECT_TRUE(read->getCompleteFlag());
    EXPECT_TRUE(read->isEndMailSent());
    EXPECT_TRUE(read->isStartMailSent());
    EXPECT_TRUE(read->isDefRemoved());
    EXPECT_TRUE(read->isDraft());
    EXPECT_TRUE(read->isDefinitionUpdated());
    EXPECT_TRUE(read->hasTerminalNode());
    EXPECT_EQ(read->getFlowWorkDir(), "/data/ledger");
    EXPECT_EQ(read->getInputData(), "in.csv");
    EXPECT_EQ(read->getOutputData(), "out.csv");
    std::list<Ref<WKEvent>> triggers;
    read->getTriggerEvents(triggers);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers.front()->getEventDef()->getItemName(), "3:bob:feed:load");
    // What is not stored starts afresh.
    EXPECT_FALSE(read->isManualRun());
    EXPECT_EQ(read->getIterationCounter(), 0);
    EXPECT_EQ(read->getUnfinishedItem(), "");
    // The nested instances rank below their parents again, and know the top.
    const Ref<WKFlowInstance>& sub =
        read->getSubFlowMap().at("alice:ledger:report")->m_flowInstance;
    // The held handler belongs to the sub-flow alone. The top instance is checked for an empty
    // action below, which shows that the value is stored for each instance and does not spread to
    // the parent.
    EXPECT_EQ(sub->getPendingHandler().m_action, "rerun");
    EXPECT_EQ(sub->getPendingHandler().m_definition, "Underrun,12:alice:ledger:report,10");
    EXPECT_EQ(read->getPendingHandler().m_action, "");
    EXPECT_EQ(sub->getNestingDepth(), 1);
    const Ref<WKFlowInstance>& charts =
        sub->getSubFlowMap().at("alice:ledger:report:charts")->m_flowInstance;
    EXPECT_EQ(charts->getNestingDepth(), 2);
    EXPECT_EQ(charts->getController()->getMainFlowInstance(), read.get());
    // Read back in the current form, written again it gives the same text.
    write(read, "again.dat");
    std::string first = m_work.read("12.dat");
    std::string second = m_work.read("again.dat");
    // Both texts are compared from their first line break on, so the archive's header line may
    // differ between the two files. All that follows has to agree character for character.
    EXPECT_EQ(first.substr(first.find('\n')), second.substr(second.find('\n')));
}

// The instance is created but not initialized, and gets only an id, a name and an owner. The rest
// has to come back as a new instance has it: state Waiting, no user, empty maps and no held
// handler.
TEST_F(FlowInstanceArchive, AnEmptyInstanceKeepsEveryStoredValue) {
    Ref<WKFlow> flow = new WKFlow("u:empty");
    flow->save(false);
    Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
    instance->setId(9);
    instance->setName("9:u:empty");
    instance->setOwner("u");
    write(instance, "9.dat");
    Ref<WKFlowInstance> read = this->read(m_work.file("9.dat"));
    EXPECT_EQ(read->getName(), "9:u:empty");
    EXPECT_EQ(read->getState(), WKFlowState::Waiting);
    EXPECT_TRUE(read->getJobMap().empty());
    EXPECT_TRUE(read->getSubFlowMap().empty());
    EXPECT_TRUE(read->getExceptionHandlers().empty());
    EXPECT_FALSE(read->hasUser());
    EXPECT_FALSE(read->getCompleteFlag());
    EXPECT_EQ(read->getPendingHandler().m_action, "");
    // With nothing waiting, the map that follows the owner is written empty,
    // as the releases before wrote it.
    std::string text = m_work.read("9.dat");
    // A text value is preceded by a line with its length: 1 for "u", 5 for "<Map>", 6 for
    // "</Map>". The 0 between the tags is the number of entries. Searching from the owner on pins
    // the place of the map as well as its content.
    EXPECT_NE(text.find("1\nu\n5\n<Map>\n0\n6\n</Map>\n"), std::string::npos) << text;
}

// A run of one item by hand is stored in the map that follows the owner, so
// that a start after a stop still knows of it; a file without it (every file
// written before) holds none.
TEST_F(FlowInstanceArchive, ARunByHandIsKeptInTheMapAfterTheOwner) {
    Ref<WKFlow> flow = new WKFlow("u:byhand");
    flow->save(false);
    Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
    instance->setId(9);
    instance->setName("9:u:byhand");
    instance->setOwner("u");
    instance->setManualRun(true);
    write(instance, "9.dat");
    const std::string text = m_work.read("9.dat");
    // One entry: the count 1, then the key with its length 9 and the value with its length 3.
    // Compared with the empty map, just the count and these four lines are new, so the map keeps
    // its place in the record.
    EXPECT_NE(text.find("5\n<Map>\n1\n9\nManualRun\n3\nyes\n6\n</Map>\n"), std::string::npos)
        << text;
    EXPECT_TRUE(this->read(m_work.file("9.dat"))->isManualRun());
    // The same instance is written again with the mark taken back, which shows that the mark
    // follows the instance at each writing and that an earlier run by hand leaves nothing behind.
    instance->setManualRun(false);
    write(instance, "9.dat");
    EXPECT_FALSE(this->read(m_work.file("9.dat"))->isManualRun());
}

TEST_F(FlowInstanceArchive, OlderFormsReadThroughTheirVersionGates) {
    // Stored before any file is read, because the 5.21 file names its definition by tag and
    // reading fails on a tag the flow cache does not know. The cache is not restarted in this
    // test, so the flow found can be compared with this one.
    Ref<WKFlow> payroll = storePayroll();
    {
        // 5.21: by tag although older than 5.4; the owner from the
        // definition; the kind a bool; no flow arrays.
        Ref<WKFlowInstance> read = this->read(fixture("flowinstance-5.21.dat"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getFlow(), payroll);
        EXPECT_EQ(read->getName(), "12:payroll");
        EXPECT_EQ(read->getOwner(), "alice");
        EXPECT_EQ(read->getState(), WKFlowState::Exit);
        EXPECT_EQ(read->getStatusCode(), 3);
        EXPECT_TRUE(read->isMainFlow());
        EXPECT_TRUE(read->isEndMailSent());
        EXPECT_FALSE(read->isStartMailSent());
        EXPECT_TRUE(read->getCompleteFlag());
        EXPECT_FALSE(read->hasUser());
        EXPECT_TRUE(read->getFlowArrayMap().empty());
        EXPECT_EQ(read->getPendingHandler().m_action, "");
        EXPECT_FALSE(read->isManualRun());
        ASSERT_EQ(keys(read->getJobMap()), std::vector<std::string>{"payroll:extract"});
        EXPECT_EQ(read->getJobMap().at("payroll:extract")->m_jobInstance->getState(),
                  WKJobState::Exit);
        const Ref<WKFlowInstance>& sub = read->getSubFlowMap().at("payroll:report")->m_flowInstance;
        EXPECT_EQ(sub->getKind(), WKFlowInstance::kSubFlow);
        // The sub-flow has no stored definition of its own: it is found by name inside the
        // definition of its parent, and the instance read back has to share that object.
        Ref<WKFlow> report = payroll->getSubFlowOrFlowArray("payroll:report");
        EXPECT_EQ(sub->getFlow(), report);
    }
    {
        // 5.3: the whole definition inside.
        Ref<WKFlowInstance> read = this->read(fixture("flowinstance-5.3.dat"));
        ASSERT_NE(read, nullptr);
        // No flow named "legacy" is stored by this test, so the name, the attribute and the owner
        // can come only from the definition carried inside the file.
        EXPECT_EQ(read->getFlow()->getName(), "legacy");
        EXPECT_EQ(read->getFlow()->getAttribute("Exclusive"), "Yes");
        EXPECT_EQ(read->getOwner(), "carol");
        EXPECT_EQ(read->getName(), "31:legacy");
        EXPECT_EQ(read->getState(), WKFlowState::Running);
    }
    {
        // 9.12: no user; the next value is the end.
        Ref<WKFlowInstance> read = this->read(fixture("flowinstance-9.12.dat"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getOwner(), "bob");
        EXPECT_EQ(read->getId(), 44);
        EXPECT_FALSE(read->hasUser());
        EXPECT_TRUE(read->isStartMailSent());
        EXPECT_FALSE(read->isDefRemoved());
        EXPECT_FALSE(read->isDraft());
        EXPECT_EQ(read->getFlowWorkDir(), "");
    }
}

TEST_F(FlowInstanceArchive, DamagedArchivesAreRefusedWithTheirCodes) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> instance = build(flow, 12);
    write(instance, "12.dat");
    const std::string text = m_work.read("12.dat");
    // Puts the text in a file and reads it the way the other tests do, giving the code of the
    // storage exception that results. Each case changes a fresh copy of the good text, so it holds
    // a single fault and the code belongs to that fault.
    auto codeOf = [this](const std::string& content) {
        m_work.write("broken.dat", content);
        return thrownCode<WKStorageException>([&] { read(m_work.file("broken.dat")); });
    };
    std::string begin = text;
    // The changed tag keeps its 16 characters, so the length line before it stays right and the
    // reader fails on the tag's text, not on its length. The first match is the top instance's
    // tag, since the nested records lie inside it.
    begin.replace(begin.find("<WKFlowInstance>"), 16, "<WKFlowInstancX>");
    EXPECT_EQ(codeOf(begin), 6034);
    std::string end = text;
    // The last match is the closing tag of the top instance, as nested records close before it.
    // Everything up to there reads well, and the error comes from the end check, with a code of
    // its own.
    end.replace(end.rfind("</WKFlowInstance>"), 17, "</WKFlowInstancX>");
    EXPECT_EQ(codeOf(end), 6035);
    // Cut off inside: the archive's end of file.
    EXPECT_EQ(codeOf(text.substr(0, text.size() / 2)), 6005);
    // A tag the flow cache does not know, and a sub-flow its definition lacks.
    std::string tag = text;
    const std::string known = instance->getFlowTag();
    tag.replace(tag.find(known), known.size(), "alice:ledgex%%%%%0");
    EXPECT_EQ(codeOf(tag), 6110);
    std::string sub = text;
    // The search starts at the sub-flow's record, so earlier mentions of the name stay as they
    // are. The line break in the pattern keeps it from matching alice:ledger:report:charts. The
    // replacement covers 19 characters, the name without that line break.
    size_t nested = sub.find("alice:ledger:report\n", sub.find("<WKSubFlowInstanceInfo>"));
    ASSERT_NE(nested, std::string::npos);
    sub.replace(nested, 19, "alice:ledger:repoXt");
    EXPECT_EQ(codeOf(sub), 6110);
    // An unknown tag and an unknown sub-flow give the same code, 6110. The log entry tells them
    // apart, because it names the sub-flow that was not found; its text is built from the message
    // number, so the wording is not repeated here.
    EXPECT_TRUE(m_log.has(
        3, "WKArchive >>(): " + [] {
            WKI18NMsg msg(26146, 3);
            msg << "alice:ledger:repoXt";
            return msg.getText();
        }()));
}

TEST_F(FlowInstanceArchive, RecoveryRebuildsTheCriteriaAndRegistersTheEventsAgain) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    // The built instance is a temporary and is gone after this line. What recovery works with
    // below comes from the file and the stored definition.
    write(build(flow, 12), "12.dat");
    restartFlowCache();
    // The controller subscribes through the switchboard, and follows job
    // arrays through the job array generator itself.
    ctltest::EngineServices services;
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    Ref<WKFlowInstance> read = this->read(m_work.file("12.dat"));
    ASSERT_NE(read, nullptr);
    read->recover(false);
    EXPECT_TRUE(read->isRecovering());
    // Checked by type: the ledger definition has a terminal node, and the criteria have to be the
    // kind that goes with it.
    EXPECT_NE(dynamic_cast<WKTerminalNodeCompletionCriteria*>(read->getCompletionCriteria().get()),
              nullptr);
    std::vector<std::string> vyr = generator("vyr").registeredNames();
    EXPECT_NE(std::find(vyr.begin(), vyr.end(), "12:alice:ledger:open"), vyr.end());
    std::vector<std::string> arrays;
    // Collects the names of all events the instance has registered, not of job arrays alone; the
    // search below picks out the job array's. The job and the sub-flow are looked up at their
    // generators instead.
    for (const Ref<WKEventDef>& registered : read->getRegisteredEvents()) {
        arrays.push_back(registered->getItemName());
    }
    EXPECT_NE(std::find(arrays.begin(), arrays.end(), "12:alice:ledger:post"), arrays.end());
    std::vector<std::string> flows = generator("flow").registeredNames();
    EXPECT_NE(std::find(flows.begin(), flows.end(), "12:alice:ledger:report"), flows.end());
}

TEST_F(FlowInstanceArchive, RecoveryKeepsOrRebuildsTheCriteriaAndDropsARemovedDefinition) {
    // The daemon stopped while an instance still ran a definition that had
    // been removed: the definition's file stayed for the instance.
    std::string tag;
    {
        Ref<WKFlow> flow = new WKFlow("u:f");
        flow->save(false);
        Ref<WKFlowInstance> instance = build(flow, 5);
        // The flow manager records the definition of every instance it runs.
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->addFlowId(5, flow);
        // Kept outside the block, since the flow and the instance go out of scope at its end and
        // the tag is then the way to find the definition's file and its cache entry.
        tag = instance->getFlowTag();
        write(instance, "5.dat");
        // The order matters: the id is recorded and the instance written while the definition
        // still stands. With an instance on record, removing the definition leaves its file, which
        // the check after this block relies on.
        flow->remove();
        WKFlowPtrCacheManager::cleanup();
    }
    const std::string stored = m_work.path() + "/storage/flow_storage/" + tag + ".dat";
    ASSERT_EQ(access(stored.c_str(), F_OK), 0) << stored;
    restartFlowCache();
    Ref<WKFlowInstance> read = this->read(m_work.file("5.dat"));
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->getFlow()->isDeleted());
    // Holding this reference keeps the old criteria alive, so new criteria cannot be placed at the
    // same address and the comparisons below tell kept from rebuilt.
    Ref<WKFlowCompletionCriteria> criteria = read->getCompletionCriteria();
    ctltest::EngineServices services;
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    auto recoverWith = [&](bool partial) { read->recover(partial); };
    // The same instance is recovered twice: with false it keeps the criteria it had after reading,
    // with true it gets new ones.
    recoverWith(false);
    EXPECT_TRUE(read->isRecovering());
    EXPECT_EQ(read->getCompletionCriteria(), criteria);
    recoverWith(true);
    EXPECT_NE(read->getCompletionCriteria(), criteria);
    // The removed definition leaves the cache, and its file goes with the
    // last instance that runs it.
    EXPECT_EQ(access(stored.c_str(), F_OK), 0);
    // The record of the id and the references held here are given up before the cache and the file
    // are checked. While the instance is still held, its definition is still in use.
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->removeFlowId(5);
    read = nullptr;
    criteria = nullptr;
    EXPECT_EQ(WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlow(tag), nullptr);
    EXPECT_NE(access(stored.c_str(), F_OK), 0);
}

TEST_F(FlowInstanceArchive, AFlowArrayKeepsItsElementsInTheArchive) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> instance = build(flow, 12);
    Ref<WKFlowArrayInstance> array =
        instance->getFlowArrayMap().at("alice:ledger:reconcile")->m_flowArrayInstance;
    std::vector<Ref<WKFlowInstance>> elements;
    for (int index = 1; index <= 2; ++index) {
        // Elements are built by hand from the array's own definition. They share the id 12 and are
        // told apart by the index, which stands both in the name and in the element mark set
        // before initialize().
        Ref<WKFlowInstance> element = WKFlowInstance::create(array->getFlow());
        element->setId(12);
        element->setOwner("alice");
        element->setName("12:alice:ledger:reconcile(" + std::to_string(index) + ")");
        element->setArrayElement(static_cast<unsigned int>(index));
        element->initialize(true, false, "");
        elements.push_back(element);
    }
    // The range has to fit the list: 1 to 2 makes two elements, and the element with index i
    // stands at position i - 1, as the comparisons below assume.
    array->setElements(1, 2, elements);
    array->setState(WKFlowState::Running);
    instance->setNestingDepth(0);
    write(instance, "12.dat");
    restartFlowCache();
    Ref<WKFlowInstance> read = this->read(m_work.file("12.dat"));
    const Ref<WKFlowArrayInstance>& readArray =
        read->getFlowArrayMap().at("alice:ledger:reconcile")->m_flowArrayInstance;
    EXPECT_EQ(readArray->getState(), WKFlowState::Running);
    EXPECT_EQ(readArray->getFirstIndex(), 1);
    EXPECT_EQ(readArray->getLastIndex(), 2);
    for (int index = 1; index <= 2; ++index) {
        Ref<WKFlowInstance> element = readArray->getElement(index);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getName(), elements[index - 1]->getName());
        EXPECT_TRUE(element->isFlowArrayElement());
        EXPECT_EQ(element->getArrayIndex(), index);
        // Each element runs the array's definition, not the whole flow.
        EXPECT_EQ(element->getFlow(), readArray->getFlow());
        EXPECT_EQ(element->getNestingDepth(), 1);
        EXPECT_EQ(keys(element->getJobMap()), keys(elements[index - 1]->getJobMap()));
    }
}

// A definition of a record that named its instance names it again once read
// back, and keeps that name when the instance is given another; one that
// named another scope keeps that one. Written again, the file is the same.
TEST_F(FlowInstanceArchive, DefinitionsThatNamedTheInstanceNameItAgainWhenReadBack) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> instance = build(flow, 12);
    WKJobInstanceInfo& open = *instance->getJobMap().at("alice:ledger:open");
    ASSERT_NE(open.m_pEvents, nullptr);
    ASSERT_FALSE(open.m_pEvents->empty());
    // Makes the awaited event of this job name the instance itself, while the second job, found
    // below, names a scope that has nothing to do with it. One file thus holds both cases.
    open.m_pEvents->front().m_eventDef->setContext(instance->getSharedName());
    const std::string opened = open.m_pEvents->front().m_eventDef->getItemName();
    WKJobInstanceInfo* named = nullptr;
    std::string namedKey;
    for (auto& entry : instance->getJobMap()) {
        // The first job is skipped by address, and the null check comes before the look into the
        // list, since a job that waits for nothing may have no list at all.
        if (entry.second.get() != &open && entry.second->m_pEvents != nullptr &&
            !entry.second->m_pEvents->empty()) {
            named = entry.second.get();
            namedKey = entry.first;
            break;
        }
    }
    ASSERT_NE(named, nullptr) << "the fixture has a second job that waits for an event";
    named->m_pEvents->front().m_eventDef->setContext("7:bob:feed");

    write(instance, "12.dat");
    restartFlowCache();
    Ref<WKFlowInstance> read = this->read(m_work.file("12.dat"));
    ASSERT_NE(read, nullptr);
    const Ref<WKEventDef>& readOpen =
        read->getJobMap().at("alice:ledger:open")->m_pEvents->front().m_eventDef;
    EXPECT_EQ(readOpen->getItemName(), opened);
    EXPECT_EQ(readOpen->getContext(), "12:alice:ledger");
    EXPECT_EQ(read->getJobMap().at(namedKey)->m_pEvents->front().m_eventDef->getContext(),
              "7:bob:feed");

    read->setName("13:alice:ledger");
    EXPECT_EQ(read->getName(), "13:alice:ledger");
    EXPECT_EQ(readOpen->getContext(), "12:alice:ledger");
    // The old name is put back before writing; otherwise the second file would hold
    // 13:alice:ledger where the first holds 12:alice:ledger, and the comparison would fail for the
    // name alone.
    read->setName("12:alice:ledger");
    write(read, "again.dat");
    std::string first = m_work.read("12.dat");
    std::string second = m_work.read("again.dat");
    EXPECT_EQ(first.substr(first.find('\n')), second.substr(second.find('\n')));
}
