// Saving, finding, removing and recovering stored flow definitions: the flow
// cache manager over the real flow storage and version histories in a
// temporary work directory.
#include "flow/WKFlowPtrCacheManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKFlowStorageBase.h"
#include "flow/WKFlow.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

namespace {

const std::string kPayroll = "alice:payroll";

Ref<WKJob> job(const std::string& name) {
    Ref<WKJob> j(new WKJob("vyr"));
    j->setName(name);
    j->setAttribute("UserName", "alice");
    return j;
}

// A definition with jobs, a dependency, a sub-flow, a flow array and a
// dynamic sub-flow, marked effective as a prepared submission is.
Ref<WKFlow> definition(const std::string& name, const std::string& version) {
    Ref<WKFlow> flow(new WKFlow(name));
    flow->addJob(job(name + ":a"));
    flow->addJob(job(name + ":b"), {testEvent("vyr", "Done(" + name + ":a)")}, "And");
    Ref<WKFlow> sub(new WKFlow(name + ":sub"));
    sub->addJob(job(name + ":sub:j"));
    flow->addFlow(sub);
    Ref<WKFlow> array(new WKFlow(name + ":arr"));
    array->addJobArray(job(name + ":arr:k"), "[1-3]");
    flow->addFlowArray(array, "1", "2");
    Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
    dynamic->setName(name + ":dyn");
    dynamic->setAttribute("TargetFlowDefName", "alice:other");
    flow->addDynamicFlow(dynamic);
    flow->setFlowVersion(WKFlowVersion(version));
    flow->setEffective(true);
    flow->setOwner(WKUser("alice"));
    return flow;
}

std::string tagOf(const Ref<WKFlow>& flow) {
    return flow != nullptr ? flow->ObservableReferable::getName() : std::string("(none)");
}

class StoredFlows : public flowtest::StoredDefinitions {
  protected:
    // A daemon's restart on the same work directory: storages and manager made
    // afresh, then the flow cache recovered.
    WKFlowPtrCacheManager* restart() {
        stop();
        start();
        cache()->recover();
        return cache();
    }
    static WKFlowPtrCacheManager* cache() {
        return WKFlowPtrCacheManager::getFlowPtrCacheManager();
    }
    static WKFlowStorageBase* storage() { return WKFlowStorageBase::getFlowStorage(); }

    std::string flowDir() const { return m_work.path() + "/storage/flow_storage/"; }
    std::string errorDir() const { return m_work.path() + "/storage/error/"; }
    static std::vector<std::string> flowNames() {
        std::list<std::string> names;
        cache()->getFlowNameList(names);
        return std::vector<std::string>(names.begin(), names.end());
    }
    std::string firstLine(const std::string& file) const {
        std::string text = readFile(flowDir() + file);
        return text.substr(0, text.find(' '));
    }
};

TEST_F(StoredFlows, TwoSavedVersionsAreStoredAndRecoveredWithTheirTags) {
    Ref<WKFlow> first = definition(kPayroll, "1.0");
    first->save(false);
    Ref<WKFlow> second = definition(kPayroll, "1.1");
    second->save(false);
    EXPECT_EQ(entryNames(flowDir()),
              (std::vector<std::string>{"alice:payroll%%%%%0.dat", "alice:payroll%%%%%1.dat",
                                        "alice:payroll.ver"}));
    EXPECT_TRUE(entryNames(errorDir()).empty());

    // The whole tree carries the tag; the dynamic item keeps its own name.
    const std::string tag = "alice:payroll%%%%%1";
    EXPECT_EQ(tagOf(second), tag);
    for (const char* name : {"alice:payroll:a", "alice:payroll:sub:j", "alice:payroll:arr:k"}) {
        Ref<WKJob> j;
        ASSERT_TRUE(second->getJob(name, j)) << name;
        EXPECT_EQ(j->getFlowTag(), tag) << name;
    }
    EXPECT_EQ(tagOf(second->getSubFlowOrFlowArray("alice:payroll:sub")), tag);
    EXPECT_EQ(tagOf(second->getSubFlowOrFlowArray("alice:payroll:arr")), tag);
    EXPECT_EQ(second->getDynamicSubFlowEventsMap().begin()->second->dynamicFlow->getName(),
              "alice:payroll:dyn");

    EXPECT_EQ(cache()->getEffectiveFlowVer(kPayroll), "1.1");
    EXPECT_EQ(cache()->getEffectiveFlow(kPayroll), second);
    EXPECT_EQ(cache()->getNewestFlowTag(kPayroll), tag);
    EXPECT_EQ(cache()->getLatestVersion(kPayroll), "1.1");
    EXPECT_EQ(cache()->getFlowByVersion(kPayroll, "1.0"), first);
    std::list<WKFlowVersion> history;
    cache()->getFlowVersionHistory(kPayroll, history);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history.back().getVersion(), "1.1");

    first = nullptr;
    second = nullptr;
    WKFlowPtrCacheManager* recovered = restart();
    EXPECT_EQ(flowNames(), std::vector<std::string>{kPayroll});
    EXPECT_EQ(recovered->getEffectiveFlowVer(kPayroll), "1.1");
    EXPECT_EQ(tagOf(recovered->getFlowByVersion(kPayroll, "1.0")), "alice:payroll%%%%%0");
    EXPECT_EQ(recovered->getNewestFlowTag(kPayroll), tag);
    Ref<WKJob> deep;
    ASSERT_TRUE(recovered->getEffectiveFlow(kPayroll)->getJob("alice:payroll:sub:j", deep));
    EXPECT_EQ(deep->getFlowTag(), tag);
    // The tags handed out next lie above the recovered ones.
    Ref<WKFlow> third = definition(kPayroll, "1.2");
    third->save(false);
    EXPECT_EQ(tagOf(third), "alice:payroll%%%%%2");
}

TEST_F(StoredFlows, RecoverySortsOutLeftoversStrangersOldFormatsAndRivals) {
    // Both versions were effective when they were saved; the later save wins,
    // although its version number is the lower one.
    Ref<WKFlow> older = definition(kPayroll, "2.0");
    older->save(false);
    Ref<WKFlow> newer = definition(kPayroll, "1.5");
    newer->save(false);
    Ref<WKFlow> report = definition("alice:report", "1.0");
    report->save(false);
    const std::string reportFile = readFile(flowDir() + "alice:report%%%%%2.dat");
    older = newer = report = nullptr;
    stop();

    writeFile(flowDir() + "alice:payroll%%%%%0.dat.update", "an interrupted update");
    writeFile(flowDir() + "bob:other%%%%%7.dat", reportFile);
    for (const flowtest::OldFormat& format :
         {flowtest::OldFormat{"5.400000", false, false, false, true, false, true, false},
          flowtest::OldFormat{"9.000000", true, false, true, true, false, true, true}}) {
        std::string file = flowDir() + (format.tag ? "u:old%%%%%3.dat" : "u:old.dat");
        {
            WKArchive ar(file, WKArchive::WRITE);
            flowtest::writeOld(ar, format);
            ar.close();
        }
        flowtest::setArchiveVersion(file, format.version);
    }

    LogCapture log;
    WKFlowPtrCacheManager* recovered = restart();
    EXPECT_EQ(entryNames(errorDir()),
              (std::vector<std::string>{"alice:payroll%%%%%0.dat.update", "bob:other%%%%%7.dat"}));
    EXPECT_EQ(flowNames(), (std::vector<std::string>{kPayroll, "alice:report", "u:old"}));

    EXPECT_EQ(recovered->getEffectiveFlowVer(kPayroll), "1.5");
    EXPECT_FALSE(recovered->getFlow("alice:payroll%%%%%0")->isEffective());
    EXPECT_TRUE(recovered->getFlow("alice:payroll%%%%%1")->isEffective());
    EXPECT_EQ(log.count("has more than one effective version"), 1);

    // The old files are in today's format now; the one without a tag has one.
    EXPECT_EQ(firstLine("u:old%%%%%3.dat"), "#10.201000");
    EXPECT_FALSE(WKFile::isRegularFile(flowDir() + "u:old.dat"));
    const std::string renamed = recovered->getFlowByVersion("u:old", "1.0") != nullptr
                                    ? tagOf(recovered->getFlowByVersion("u:old", "1.0"))
                                    : std::string();
    ASSERT_EQ(Cache<Ref<WKFlow>>::getNameFromTag(renamed), "u:old");
    EXPECT_GT(Cache<Ref<WKFlow>>::getTagNumber(renamed), 3);
    EXPECT_EQ(firstLine(renamed + ".dat"), "#10.201000");
    // The index of dependants that a format lacked is built.
    std::list<DependedItemValueType> dependants;
    EXPECT_TRUE(recovered->getFlow("u:old%%%%%3")->getDependedItems("u:old:j", dependants));
    EXPECT_EQ(recovered->getEffectiveFlowVer("u:old"), "5.1");
}

TEST_F(StoredFlows, TwoUndeletedDefinitionsOfOneVersionKeepTheHigherTag) {
    Ref<WKFlow> first = definition(kPayroll, "1.0");
    first->save(false);
    // A second definition of the same version, stored beside the first.
    Ref<WKFlow> twin = definition(kPayroll, "1.0");
    twin->ObservableReferable::setName("alice:payroll%%%%%5");
    ASSERT_TRUE(storage()->addFlow(twin));
    first = twin = nullptr;
    WKFlowPtrCacheManager* recovered = restart();
    EXPECT_EQ(tagOf(recovered->getFlowByVersion(kPayroll, "1.0")), "alice:payroll%%%%%5");
    // The loser is marked removed and goes with its file, as nothing holds it.
    EXPECT_EQ(recovered->getFlow("alice:payroll%%%%%0"), nullptr);
    EXPECT_FALSE(WKFile::isRegularFile(flowDir() + "alice:payroll%%%%%0.dat"));
}

TEST_F(StoredFlows, ARemovedDefinitionGoesWhenItsLastHolderLetsGo) {
    Ref<WKFlow> held = definition(kPayroll, "1.0");
    held->save(false);
    const std::string file = flowDir() + "alice:payroll%%%%%0.dat";
    cache()->removeFlow(held, true);
    EXPECT_TRUE(flowNames().empty());
    EXPECT_EQ(cache()->getEffectiveFlowVer(kPayroll), "Unavailable");
    EXPECT_FALSE(WKFile::isRegularFile(flowDir() + "alice:payroll.ver"));
    // Still held: the file stays, marked removed.
    ASSERT_TRUE(WKFile::isRegularFile(file));
    Ref<WKFlow> stored;
    storage()->getFlow("alice:payroll%%%%%0", stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isDeleted());
    held = nullptr;
    EXPECT_FALSE(WKFile::isRegularFile(file));
    EXPECT_EQ(cache()->getFlow("alice:payroll%%%%%0"), nullptr);

    // Nothing holds it: it goes at once.
    Ref<WKFlow> report = definition("alice:report", "1.0");
    report->save(false);
    Ref<WKFlow> byName = cache()->getEffectiveFlow("alice:report");
    report = nullptr;
    cache()->removeFlow(byName, false);
    byName = nullptr;
    EXPECT_FALSE(WKFile::isRegularFile(flowDir() + "alice:report%%%%%1.dat"));
    EXPECT_TRUE(WKFile::isRegularFile(flowDir() + "alice:report.ver"));
}

TEST_F(StoredFlows, ARemovedDefinitionThatInstancesUseOutlivesARestartUntilTheyEnd) {
    Ref<WKFlow> used = definition(kPayroll, "1.0");
    used->save(false);
    cache()->addFlowId(7, used);
    cache()->removeFlow(used, false);
    used = nullptr;
    const std::string file = flowDir() + "alice:payroll%%%%%0.dat";
    ASSERT_TRUE(WKFile::isRegularFile(file));

    WKFlowPtrCacheManager* recovered = restart();
    EXPECT_TRUE(flowNames().empty());
    EXPECT_TRUE(WKFile::isRegularFile(file));
    EXPECT_TRUE(recovered->getFlow("alice:payroll%%%%%0")->isDeleted());
    recovered->removeFlowId(7);
    EXPECT_FALSE(WKFile::isRegularFile(file));

    // A removed definition that no finished instance names waits for the
    // stored instances to be read: an active one records no id, and may run
    // it. Unclaimed once they are read, it goes.
    Ref<WKFlow> unused = definition("alice:report", "1.0");
    unused->save(false);
    unused->remove();
    const std::string unusedFile = flowDir() + "alice:report%%%%%1.dat";
    ASSERT_TRUE(WKFile::isRegularFile(unusedFile));
    stop();
    // (the manager kept no reference of its own)
    unused = nullptr;
    restart();
    EXPECT_TRUE(WKFile::isRegularFile(unusedFile));
    cache()->releaseUnclaimed();
    EXPECT_FALSE(WKFile::isRegularFile(unusedFile));
    EXPECT_EQ(cache()->getFlow("alice:report%%%%%1"), nullptr);
}

// A run-once definition (a draft marked deleted) that a running instance
// holds: its instance, read at the start, claims it as the instance's
// recovery does, and the file goes only when the instance lets it go.
TEST_F(StoredFlows, ADeletedDefinitionAnActiveInstanceRunsOutlivesARestart) {
    Ref<WKFlow> once = definition("alice:once", "1.0");
    once->save(true);
    once->remove();
    const std::string tag = tagOf(once);
    const std::string file = flowDir() + tag + ".dat";
    ASSERT_TRUE(WKFile::isRegularFile(file)) << tag;
    // The daemon stops while the instance runs it.
    stop();
    once = nullptr;
    start();
    WKFlowPtrCacheManager* recovered = cache();
    recovered->recover();
    Ref<WKFlow> running = recovered->getFlow(tag);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->isDeleted());
    recovered->deleteTag(tag);
    recovered->releaseUnclaimed();
    EXPECT_TRUE(WKFile::isRegularFile(file));
    running = nullptr;
    EXPECT_FALSE(WKFile::isRegularFile(file));
}

TEST_F(StoredFlows, FlowIdsAreStoredWithTheirDefinition) {
    Ref<WKFlow> flow = definition(kPayroll, "1.0");
    flow->save(false);
    cache()->addFlowId(3, flow);
    cache()->addFlowId(4, flow);
    cache()->removeFlowId(3);
    cache()->removeFlowId(99);
    Ref<WKFlow> stored;
    storage()->getFlow("alice:payroll%%%%%0", stored);
    std::list<int> ids;
    stored->getFlowIds(ids);
    EXPECT_EQ(ids, std::list<int>{4});
    cache()->cleanupFlowIds({});
    stored = nullptr;
    storage()->getFlow("alice:payroll%%%%%0", stored);
    ids.clear();
    stored->getFlowIds(ids);
    EXPECT_TRUE(ids.empty());
}

// An instance that ends again after a rerun is recorded for its definition
// again: the id is listed once, so its removal leaves no trace, and a record
// that changes nothing writes no file.
TEST_F(StoredFlows, AnIdRecordedAgainIsListedOnceAndNotStoredAgain) {
    Ref<WKFlow> flow = definition(kPayroll, "1.0");
    flow->save(false);
    cache()->addFlowId(5, flow);
    const std::string file = flowDir() + "alice:payroll%%%%%0.dat";
    struct stat first {};
    ASSERT_EQ(stat(file.c_str(), &first), 0);
    cache()->addFlowId(5, flow);
    struct stat second {};
    ASSERT_EQ(stat(file.c_str(), &second), 0);
    // Every store puts a new file in place.
    EXPECT_EQ(second.st_ino, first.st_ino);
    std::list<int> ids;
    flow->getFlowIds(ids);
    EXPECT_EQ(ids, std::list<int>{5});

    cache()->removeFlowId(5);
    Ref<WKFlow> stored;
    storage()->getFlow("alice:payroll%%%%%0", stored);
    ASSERT_NE(stored, nullptr);
    ids.clear();
    stored->getFlowIds(ids);
    EXPECT_TRUE(ids.empty());
    restart();
    Ref<WKFlow> recovered = cache()->getFlow("alice:payroll%%%%%0");
    ASSERT_NE(recovered, nullptr);
    ids.clear();
    recovered->getFlowIds(ids);
    EXPECT_TRUE(ids.empty());
}

// Whether an id is listed is asked of the definition, not of a copy of its
// list: one read back from its file, or copied from another, knows the ids
// it holds, and an id it holds is not listed twice.
TEST_F(StoredFlows, AnIdIsListedOnceInADefinitionReadBackOrCopied) {
    Ref<WKFlow> flow = definition(kPayroll, "1.0");
    flow->save(false);
    cache()->addFlowId(5, flow);
    cache()->addFlowId(6, flow);
    restart();
    Ref<WKFlow> recovered = cache()->getFlow("alice:payroll%%%%%0");
    ASSERT_NE(recovered, nullptr);
    cache()->addFlowId(5, recovered);
    cache()->addFlowId(7, recovered);
    std::list<int> ids;
    recovered->getFlowIds(ids);
    EXPECT_EQ(ids, (std::list<int>{5, 6, 7}));

    Ref<WKFlow> copy = WKFlow::clone(*recovered);
    EXPECT_TRUE(copy->hasFlowId(6));
    EXPECT_FALSE(copy->hasFlowId(8));
    // Listed twice, an id is known until both are gone.
    copy->addFlowId(6);
    copy->removeFlowId(6);
    EXPECT_TRUE(copy->hasFlowId(6));
    copy->removeFlowId(6);
    EXPECT_FALSE(copy->hasFlowId(6));
    EXPECT_TRUE(copy->hasFlowId(7));
}

// A pass that completes many instances of one flow stores its definition
// once, with every id, when the batch closes; without a batch each id is
// stored at once.
TEST_F(StoredFlows, ABatchStoresEachDefinitionOnceWhenItCloses) {
    Ref<WKFlow> payroll = definition(kPayroll, "1.0");
    payroll->save(false);
    Ref<WKFlow> report = definition("alice:report", "1.0");
    report->save(false);
    const std::string payrollFile = flowDir() + "alice:payroll%%%%%0.dat";
    auto storedIds = [this](const std::string& tag) {
        Ref<WKFlow> stored;
        storage()->getFlow(tag, stored);
        std::list<int> ids;
        if (stored != nullptr) {
            stored->getFlowIds(ids);
        }
        return ids;
    };
    struct stat before {};
    ASSERT_EQ(stat(payrollFile.c_str(), &before), 0);
    {
        WKFlowPtrCacheManager::StoreBatch outer;
        {
            WKFlowPtrCacheManager::StoreBatch inner;
            for (int id : {11, 12, 13}) {
                cache()->addFlowId(id, payroll);
            }
            cache()->addFlowId(21, report);
        }
        // Still held back: the outer batch is open.
        struct stat during {};
        ASSERT_EQ(stat(payrollFile.c_str(), &during), 0);
        EXPECT_EQ(during.st_ino, before.st_ino);
        EXPECT_TRUE(storedIds("alice:payroll%%%%%0").empty());
        EXPECT_EQ(cache()->getFlow("alice:payroll%%%%%0"), payroll);
    }
    EXPECT_EQ(storedIds("alice:payroll%%%%%0"), (std::list<int>{11, 12, 13}));
    EXPECT_EQ(storedIds("alice:report%%%%%1"), std::list<int>{21});

    cache()->removeFlowId(12);
    EXPECT_EQ(storedIds("alice:payroll%%%%%0"), (std::list<int>{11, 13}));
    // The ids survive a restart as stored.
    restart();
    cache()->cleanupFlowIds({11, 21});
    EXPECT_EQ(storedIds("alice:payroll%%%%%0"), std::list<int>{11});
    EXPECT_EQ(storedIds("alice:report%%%%%1"), std::list<int>{21});
}

TEST_F(StoredFlows, AVersionTheHistoryCannotTakeIsUndoneAlone) {
    Ref<WKFlow> first = definition(kPayroll, "1.0");
    first->save(false);
    // The history file cannot be appended to any more.
    const std::string history = flowDir() + "alice:payroll.ver";
    ASSERT_EQ(rename(history.c_str(), (history + ".kept").c_str()), 0);
    ASSERT_EQ(mkdir(history.c_str(), 0755), 0);
    Ref<WKFlow> second = definition(kPayroll, "1.1");
    try {
        second->save(false);
        ADD_FAILURE() << "a version without its history record";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6137);
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{kPayroll, "1.1"}));
    }
    EXPECT_EQ(flowNames(), std::vector<std::string>{kPayroll});
    EXPECT_EQ(cache()->getEffectiveFlowVer(kPayroll), "1.0");
    EXPECT_EQ(cache()->getFlowByVersion(kPayroll, "1.0"), first);
    EXPECT_EQ(cache()->getFlowByVersion(kPayroll, "1.1"), nullptr);
    const std::string secondTag = tagOf(second);
    second = nullptr;
    EXPECT_EQ(cache()->getFlow(secondTag), nullptr);
    EXPECT_EQ(entryNames(flowDir()),
              (std::vector<std::string>{"alice:payroll%%%%%0.dat", "alice:payroll.ver",
                                        "alice:payroll.ver.kept"}));
}

TEST_F(StoredFlows, ASaveTheStorageRefusesIsAFailureAndLeavesNoTrace) {
    Ref<WKFlow> first = definition(kPayroll, "1.0");
    first->save(false);
    // A file is in the way of the next tag.
    writeFile(flowDir() + "alice:payroll%%%%%1.dat", "in the way");
    Ref<WKFlow> second = definition(kPayroll, "1.1");
    try {
        second->save(false);
        ADD_FAILURE() << "a save that stored nothing";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6138);
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{"alice:payroll%%%%%1"});
    }
    EXPECT_EQ(cache()->getEffectiveFlowVer(kPayroll), "1.0");
    EXPECT_EQ(cache()->getFlowByVersion(kPayroll, "1.1"), nullptr);
    EXPECT_EQ(cache()->getNewestFlow(kPayroll), first);
    // Nor does the name's history book the version that was not stored: a
    // submission that then succeeds is listed once.
    auto versions = [&] {
        std::list<WKFlowVersion> history;
        cache()->getFlowVersionHistory(kPayroll, history);
        std::vector<std::string> texts;
        for (const WKFlowVersion& version : history) {
            texts.push_back(version.getVersion());
        }
        return texts;
    };
    EXPECT_EQ(versions(), std::vector<std::string>{"1.0"});
    ASSERT_EQ(unlink((flowDir() + "alice:payroll%%%%%1.dat").c_str()), 0);
    Ref<WKFlow> again = definition(kPayroll, "1.1");
    again->save(false);
    EXPECT_EQ(versions(), (std::vector<std::string>{"1.0", "1.1"}));
    cache()->removeFlow(again, false);
    again = nullptr;
    // A remove whose stored copy is gone says so too.
    ASSERT_TRUE(storage()->removeFlow("alice:payroll%%%%%0"));
    EXPECT_THROW(cache()->removeFlow(first, false), WKStorageException);
    EXPECT_TRUE(flowNames().empty());
}

TEST_F(StoredFlows, DraftsAndTheLookupAnswers) {
    Ref<WKFlow> draft = definition(kPayroll, "1.0");
    draft->save(true);
    EXPECT_EQ(tagOf(draft), "alice:payroll%%%%%0");
    EXPECT_TRUE(WKFile::isRegularFile(flowDir() + "alice:payroll%%%%%0.dat"));
    EXPECT_FALSE(WKFile::isRegularFile(flowDir() + "alice:payroll.ver"));
    EXPECT_TRUE(flowNames().empty());
    EXPECT_EQ(cache()->getFlow("alice:payroll%%%%%0"), draft);

    // What is not there.
    EXPECT_EQ(cache()->getEffectiveFlowVer("nobody:none"), "Unavailable");
    EXPECT_EQ(cache()->getLatestVersion("nobody:none"), "Unavailable");
    EXPECT_EQ(cache()->getEffectiveFlowTag("nobody:none"), "nobody:none");
    EXPECT_EQ(cache()->getNewestFlowTag("nobody:none"), "nobody:none");
    EXPECT_EQ(cache()->getEffectiveFlow("nobody:none"), nullptr);
    EXPECT_FALSE(cache()->updateEffectiveMap("nobody:none", "1.0"));
    // A caller that passes a tag for a name gets the definition of the tag.
    EXPECT_EQ(cache()->getEffectiveFlow("alice:payroll%%%%%0"), draft);

    // The same version text twice: the first tag stays in the version map.
    Ref<WKFlow> first = definition(kPayroll, "1.0");
    first->save(false);
    Ref<WKFlow> again = definition(kPayroll, "1.0");
    again->save(false);
    EXPECT_EQ(cache()->getFlowByVersion(kPayroll, "1.0"), first);
    EXPECT_EQ(cache()->getEffectiveFlowVer(kPayroll), "1.0");
    EXPECT_EQ(cache()->getNewestFlow(kPayroll), first);

    // The effective version is set, not checked.
    EXPECT_TRUE(cache()->updateEffectiveMap("alice:payroll%%%%%9", "7.7"));
    EXPECT_EQ(cache()->getEffectiveFlowVer(kPayroll), "7.7");
    EXPECT_EQ(cache()->getEffectiveFlowTag(kPayroll), kPayroll);
}

TEST_F(StoredFlows, VersionsCompareAsNumbersAndTheNewestIsTheLastSaved) {
    Ref<WKFlow> ten = definition(kPayroll, "1.10");
    ten->setEffective(false);
    ten->save(false);
    Ref<WKFlow> nine = definition(kPayroll, "1.9");
    nine->setEffective(false);
    nine->save(false);
    ten = nine = nullptr;
    WKFlowPtrCacheManager* recovered = restart();
    EXPECT_EQ(recovered->getEffectiveFlowVer(kPayroll), "1.10");
    EXPECT_TRUE(recovered->getEffectiveFlow(kPayroll)->isEffective());
    EXPECT_EQ(recovered->getNewestFlowTag(kPayroll), "alice:payroll%%%%%1");
    EXPECT_EQ(recovered->getLatestVersion(kPayroll), "1.9");
}

TEST_F(StoredFlows, AfterCleanupReleasedDefinitionsKeepTheirFiles) {
    Ref<WKFlow> held = definition(kPayroll, "1.0");
    held->save(false);
    cache()->removeFlow(held, false);
    WKFlowPtrCacheManager::cleanup();
    held = nullptr;
    EXPECT_TRUE(WKFile::isRegularFile(flowDir() + "alice:payroll%%%%%0.dat"));
    // Nor does a tag deleted while closing take its file, held or not.
    Ref<WKFlow> report = definition("alice:report", "1.0");
    report->save(true);
    const std::string tag = tagOf(report);
    report = nullptr;
    cache()->deleteTag(tag);
    EXPECT_TRUE(WKFile::isRegularFile(flowDir() + tag + ".dat"));
}

}  // namespace
