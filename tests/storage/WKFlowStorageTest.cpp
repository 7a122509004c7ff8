// Stored flow definitions: one file per key under the work directory, written
// through temporary files, leftovers and unreadable files moved aside.
#include "storage/WKFlowStorage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "support/event/EventTestSupport.h"
#include "support/flow/TestEventModel.h"

namespace {

// A definition with a job that depends on another, as the storage writes it.
Ref<WKFlow> flowNamed(const std::string& name, const std::string& marker = "") {
    // The second job waits on the event "Done" of the first, which it names by the string name +
    // ":a", so the job names and this dependency must change together. The marker attribute
    // carries no meaning for the storage; it lets a test tell two versions of a same-named flow
    // apart after reading one back.
    Ref<WKFlow> flow(new WKFlow(name));
    Ref<WKJob> first(new WKJob("vyr"));
    first->setName(name + ":a");
    Ref<WKJob> second(new WKJob("vyr"));
    second->setName(name + ":b");
    flow->addJob(first);
    flow->addJob(second, {Ref<WKEventDef>(new eventtest::TestJobDef(name + ":a", "Done"))}, "And");
    flow->setAttribute("Marker", marker);
    return flow;
}

// Each test runs on a new fixture object and so has its own work directory. Tests construct the
// WKFlowStorage in their own bodies, because its constructor reads the parameter that SetUp puts
// in place.
class FlowStorage : public ::testing::Test {
  protected:
    void SetUp() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        // Jobs are read back only for execution types a generator follows.
        WKEventGeneratorBase::registerEventGenerator(
            "vyr", Ref<WKEventGeneratorBase>(new eventtest::IdleGenerator()));
    }
    void TearDown() override {
        WKEventGeneratorBase::cleanupAll();
        // The process's own generators, for the tests that follow.
        registerTestGenerators();
    }

    // Both paths end in a slash, so tests append a file name directly.
    std::string flowDir() const { return m_work.path() + "/storage/flow_storage/"; }
    std::string errorDir() const { return m_work.path() + "/storage/error/"; }

    TempDir m_work;
};

TEST_F(FlowStorage, AddsUpdatesAndRemovesThroughTemporaryFiles) {
    WKFlowStorage storage;
    const std::string key = "u:f%%%%%0";
    Ref<WKFlow> flow = flowNamed("u:f", "first");
    // The key goes in through the base's setName and the one-argument addFlow files the flow under
    // it, while the definition itself is still called "u:f".
    flow->ObservableReferable::setName(key);
    ASSERT_TRUE(storage.addFlow(flow));
    EXPECT_EQ(entryNames(flowDir()), std::vector<std::string>{key + ".dat"});
    std::string stored = readFile(flowDir() + key + ".dat");

    // An add of an existing key and an update of a missing one write nothing.
    EXPECT_FALSE(storage.addFlow(key, flowNamed("u:f", "second")));
    EXPECT_EQ(readFile(flowDir() + key + ".dat"), stored);
    EXPECT_FALSE(storage.updateFlow("u:f%%%%%9", flowNamed("u:f")));
    EXPECT_EQ(entryNames(flowDir()), std::vector<std::string>{key + ".dat"});

    ASSERT_TRUE(storage.updateFlow(key, flowNamed("u:f", "second")));
    EXPECT_EQ(entryNames(flowDir()), std::vector<std::string>{key + ".dat"});
    Ref<WKFlow> read;
    storage.getFlow(key, read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getAttribute("Marker"), "second");
    Ref<WKJob> job;
    WKEventsDefListType events;
    read->getJob("u:f:b", job, events);
    ASSERT_EQ(events.m_eventDefs.size(), 1u);
    EXPECT_EQ(events.m_eventDefs.front()->getItemName(), "u:f:a");

    EXPECT_TRUE(storage.removeFlow(key));
    EXPECT_FALSE(storage.removeFlow(key));
    EXPECT_TRUE(entryNames(flowDir()).empty());
    // The reference still holds the flow from the earlier load, so the null check shows that a
    // load of a missing key clears what the caller passed in.
    storage.getFlow(key, read);
    EXPECT_EQ(read, nullptr);
    // A null flow raises an exception, unlike a duplicate key, which is only answered with false.
    EXPECT_THROW((void)storage.addFlow(key, Ref<WKFlow>()), WKStorageException);
}

TEST_F(FlowStorage, LeftoversOfInterruptedWritesAreMovedAsideAtConstruction) {
    { WKFlowStorage first; }
    // The files are planted after the first storage has gone out of scope, so it is the second
    // construction that has to find and move them.
    const std::string target = flowDir() + "X%%%%%1.dat";
    writeFile(target, "the definition in force");
    writeFile(target + ".update", "half an update");
    writeFile(flowDir() + "B%%%%%2.dat.add", "half an add");
    writeFile(flowDir() + "X.ver", "a version history");
    WKFlowStorage storage;
    // Only names ending in ".add" or ".update" are swept. The definition in force and the ".ver"
    // file stay where they are.
    EXPECT_EQ(entryNames(flowDir()), (std::vector<std::string>{"X%%%%%1.dat", "X.ver"}));
    EXPECT_EQ(readFile(target), "the definition in force");
    EXPECT_EQ(entryNames(errorDir()),
              (std::vector<std::string>{"B%%%%%2.dat.add", "X%%%%%1.dat.update"}));
    EXPECT_EQ(readFile(errorDir() + "X%%%%%1.dat.update"), "half an update");
}

TEST_F(FlowStorage, AFileThatFailsToLoadIsMovedToTheErrorDirectory) {
    LogCapture log;
    WKFlowStorage storage;
    struct Case {
        const char* what;
        std::string key;
        std::string content;  // a flow of that name, or raw text
        bool loads;
    };
    // The name expected in a file is the key up to its first "%%%%%", or the whole key if there is
    // none. "A%%%%%2%%%%%3" gives "A" and accepts flow "A", while "A%%%%%1" also gives "A" and so
    // rejects flow "B".
    const Case cases[] = {
        {"another flow's name", "A%%%%%1", "B", false},
        {"a key without a tag is compared as a whole", "A", "A", true},
        {"a key without a tag, another name", "C", "A", false},
        {"the text after the first separator is not the name", "A%%%%%2%%%%%3", "A", true},
        {"not an archive", "D%%%%%4", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty content selects the raw text case, written straight to disk because addFlow could
        // only produce a readable archive.
        if (c.content.empty()) {
            writeFile(flowDir() + c.key + ".dat", "garbage\n");
        } else {
            // Adding does not compare the flow's name with the key: the mismatched cases are
            // stored with success too, and the difference shows only on loading.
            ASSERT_TRUE(storage.addFlow(c.key, flowNamed(c.content)));
        }
        Ref<WKFlow> read;
        storage.getFlow(c.key, read);
        EXPECT_EQ(read != nullptr, c.loads);
        EXPECT_EQ(WKFile::isRegularFile(errorDir() + c.key + ".dat"), !c.loads);
        if (!c.loads) {
            // The first failed load has already moved the file away, so the second finds nothing
            // and logs the flow as not existing instead of failing on the content again.
            storage.getFlow(c.key, read);
            EXPECT_EQ(read, nullptr);
            EXPECT_TRUE(
                log.has(7, "WKFlowStorage::getFlow(): flow " + c.key + " does not exist, exited"));
        }
    }
    EXPECT_TRUE(log.has(7, "WKFlowStorage::getFlow(): flow name A%%%%%1 in file name " + flowDir() +
                               "A%%%%%1.dat is not consistent to flow name B in "
                               "content"));
}

TEST_F(FlowStorage, ListingNamesOnlyStoredDefinitions) {
    WKFlowStorage storage;
    // The files are empty, so the listing has to work from file names alone. They are written
    // after construction because the constructor would otherwise move the ".add" file aside.
    writeFile(flowDir() + "A%%%%%1.dat", "");
    writeFile(flowDir() + "A.ver", "");
    writeFile(flowDir() + "B%%%%%2.dat.add", "");
    // ".dat" also occurs inside this name, so the suffix must be matched and cut at the end only:
    // "my.data%%%%%3.dat" is listed as "my.data%%%%%3".
    writeFile(flowDir() + "my.data%%%%%3.dat", "");
    // The old entry must be gone afterwards, as the listing replaces the caller's vector and does
    // not append to it.
    std::vector<std::string> names = {"left over"};
    storage.getAllFlowNames(names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A%%%%%1", "my.data%%%%%3"}));
}

TEST_F(FlowStorage, KeysThatWouldLeaveTheDirectoryAreRefused) {
    WKFlowStorage storage;
    for (const std::string key : {"../escape", "a/b", "..", ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(storage.addFlow(key, flowNamed("u:f")));
        EXPECT_FALSE(storage.removeFlow(key));
        Ref<WKFlow> read;
        storage.getFlow(key, read);
        EXPECT_EQ(read, nullptr);
    }
    // Joined to the flow directory, "../escape" would resolve to this path one level up.
    EXPECT_FALSE(WKFile::isRegularFile(m_work.path() + "/storage/escape.dat"));
    EXPECT_TRUE(entryNames(flowDir()).empty());
}

// Replaces the format version in the first line of an archive.
void setFormat(const std::string& path, const std::string& version) {
    // Everything from the first newline on is kept, so only the header line changes. The text must
    // contain a newline, or substr throws.
    std::string text = readFile(path);
    writeFile(path, "#" + version + " 1700000000     " + text.substr(text.find('\n')));
}

TEST_F(FlowStorage, FilesOfFormatsWithoutTheDependantsIndexAreRewritten) {
    WKFlowStorage storage;
    struct Case {
        const char* format;
        bool rewritten;
    };
    // The rule is not a plain "older than the current format": 9.000000 is rewritten, but the
    // lower 8.110000 is left alone.
    const Case cases[] = {{"9.000000", true}, {"8.110000", false}, {"10.201000", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Each case gets its own key, since addFlow refuses one that is already stored.
        const std::string key = "u:f%%%%%" + std::to_string(n++);
        Ref<WKFlow> flow = flowNamed("u:f");
        flow->ObservableReferable::setName(key);
        ASSERT_TRUE(storage.addFlow(flow));
        Ref<WKFlow> read;
        storage.getFlow(key, read);
        ASSERT_NE(read, nullptr);
        // Only the file's first line tells its format to the rewrite.
        const std::string path = flowDir() + key + ".dat";
        setFormat(path, c.format);
        const std::string before = readFile(path);
        storage.restructFlowData(read);
        ASSERT_NE(read, nullptr);
        if (c.rewritten) {
            // Eleven characters cover "#", the nine of "10.201000" and the space after it, so a
            // longer version number with the same beginning would not match.
            EXPECT_EQ(readFile(path).compare(0, 11, "#10.201000 "), 0) << readFile(path);
            storage.getFlow(key, read);
            EXPECT_NE(read, nullptr);
        } else {
            EXPECT_EQ(readFile(path), before);
        }
    }
    // No file was ever stored under this key, and the call then clears the caller's reference.
    Ref<WKFlow> gone = flowNamed("u:f");
    gone->ObservableReferable::setName("u:f%%%%%77");
    storage.restructFlowData(gone);
    EXPECT_EQ(gone, nullptr);
}

TEST_F(FlowStorage, WriteFailuresRaiseTheirCodesAndLeaveNoTemporaryBehind) {
    WKFlowStorage storage;
    // The temporary cannot be written: it is moved aside and 6108 names the key.
    ASSERT_EQ(mkdir((flowDir() + "K%%%%%1.dat.add").c_str(), 0755), 0);
    try {
        (void)storage.addFlow("K%%%%%1", flowNamed("K"));
        ADD_FAILURE() << "a temporary that cannot be written";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6108);
        EXPECT_EQ(e.getParameters().front(), "K%%%%%1");
    }
    EXPECT_FALSE(WKFile::isRegularFile(flowDir() + "K%%%%%1.dat"));
    // The rename over the target keeps failing: 6109 with both paths.
    ASSERT_EQ(mkdir((flowDir() + "L%%%%%1.dat").c_str(), 0755), 0);
    // An entry inside keeps the directory from being replaced by a rename or removed as an empty
    // one. The add still gets as far as the rename, so a directory at the target does not count as
    // a stored flow.
    writeFile(flowDir() + "L%%%%%1.dat/keep", "");
    try {
        (void)storage.addFlow("L%%%%%1", flowNamed("L"));
        ADD_FAILURE() << "a target that cannot be replaced";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6109);
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{flowDir() + "L%%%%%1.dat.add",
                                                               flowDir() + "L%%%%%1.dat"}));
    }
}

TEST_F(FlowStorage, TheWorkDirectoryMustBeConfigured) {
    // This discards the parameter that SetUp stored, so the constructor fails on the missing
    // setting.
    WKCfgMgr::init();
    try {
        WKFlowStorage storage;
        ADD_FAILURE() << "made without a work directory";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6101);
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{"QN_WORK_DIR"});
    }
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    // With the setting back, a plain file now occupies the place of the storage directory, which
    // makes construction fail for a different reason.
    m_work.write("storage", "not a directory");
    EXPECT_THROW(WKFlowStorage storage, WKStorageException);
}

TEST_F(FlowStorage, UpdatesAndLoadsOfOneKeyNeverMeetHalfAFile) {
    WKFlowStorage storage;
    const std::string key = "u:f%%%%%0";
    // The key must exist before the threads start, because updateFlow returns false for a missing
    // one and that would count as a failure.
    ASSERT_TRUE(storage.addFlow(key, flowNamed("u:f", "0")));
    constexpr int kWriters = 3;
    constexpr int kRounds = 40;
    // The count starts at its full value, not raised by the writers themselves, so the reader
    // cannot see zero before they have begun. Each writer lowers it once after its last round.
    std::atomic<int> writing{kWriters};
    std::atomic<int> failures{0};
    {
        // The watchdog lives in the same block as the joins, so it also covers a thread that never
        // finishes.
        Watchdog watchdog("updates and loads of one key");
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < kRounds; ++i) {
                    if (!storage.updateFlow(key, flowNamed("u:f", std::to_string(w)))) {
                        ++failures;
                    }
                }
                --writing;
            });
        }
        threads.emplace_back([&] {
            while (writing.load() > 0) {
                Ref<WKFlow> read;
                storage.getFlow(key, read);
                // The definition exists throughout, so a null result means that the reader met a
                // missing or unreadable file.
                if (read == nullptr) {
                    ++failures;
                }
            }
        });
        for (std::thread& t : threads) {
            t.join();
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(entryNames(flowDir()), std::vector<std::string>{key + ".dat"});
    // A half-written file seen by a load would have been moved here, so an empty directory
    // confirms the reader's count.
    EXPECT_TRUE(entryNames(errorDir()).empty());
}

TEST_F(FlowStorage, CreateRegistersTheOneFlowStorage) {
    WKFlowStorage::create();
    auto* registered = dynamic_cast<WKFlowStorage*>(WKFlowStorageBase::getFlowStorage());
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->getStorageDir(), m_work.path() + "/storage");
    // The registration is reached through a static call and would outlast this test, so it is
    // dropped before the fixture's work directory goes.
    WKFlowStorageBase::cleanup();
}

}  // namespace
