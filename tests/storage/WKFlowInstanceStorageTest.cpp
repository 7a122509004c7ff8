// Stored flow instances: one file per id, in the active directory until the
// instance is complete and in the finished one afterwards, written through
// temporary files; leftovers, duplicates and files that do not load moved
// aside.
#include "storage/WKFlowInstanceStorage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"
#include "support/flow/FlowTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;
using Ids = std::vector<int>;

// The stored definitions and the instance storage in one work directory.
class InstanceStorage : public flowtest::StoredDefinitions {
  protected:
    void SetUp() override {
        flowtest::StoredDefinitions::SetUp();
        Ref<WKJob> job(new WKJob("vyr"));
        job->setName("u:f:a");
        m_flow = new WKFlow("u:f");
        m_flow->addJob(job);
        m_flow->save(false);
    }
    void TearDown() override {
        m_flow = nullptr;
        flowtest::StoredDefinitions::TearDown();
    }

    // A built instance of the stored definition.
    Ref<WKFlowInstance> instance(int id) {
        Ref<WKFlowInstance> made = WKFlowInstance::create(m_flow);
        made->setId(id);
        made->setName(std::to_string(id) + ":u:f");
        made->setOwner("u");
        made->initialize(true, true, "");
        return made;
    }

    std::string dir(const char* name) const { return m_work.path() + "/storage/" + name + "/"; }
    std::string active() const { return dir("flow_instance_storage/active"); }
    std::string finished() const { return dir("flow_instance_storage/finished"); }
    std::string error() const { return dir("error"); }

    static Ids sorted(Ids ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    LogCapture m_log;
    Ref<WKFlow> m_flow;
};

}  // namespace

TEST_F(InstanceStorage, AddWritesTheActiveFileAndUpdateReplacesIt) {
    WKFlowInstanceStorage storage;
    EXPECT_EQ(entries(m_work.path() + "/storage/flow_instance_storage"),
              (Names{"active", "finished", "previous"}));
    Ref<WKFlowInstance> twelve = instance(12);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    // The file is in place and no temporary is left anywhere.
    EXPECT_EQ(entries(active()), Names{"12.dat"});
    EXPECT_TRUE(entries(finished()).empty());
    EXPECT_TRUE(entries(error()).empty());
    // A second add of the id writes nothing.
    const std::string first = m_work.read("storage/flow_instance_storage/active/12.dat");
    twelve->setStatusCode(4);
    EXPECT_FALSE(storage.addFlowInstance(twelve));
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/active/12.dat"), first);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceStorage::_addOrUpdateFlowInstance(): flow instance "
                          "12 already exists, exited"));

    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    EXPECT_EQ(entries(active()), Names{"12.dat"});
    Ref<WKFlowInstance> read;
    storage.getFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getName(), "12:u:f");
    EXPECT_EQ(read->getStatusCode(), 4);
    EXPECT_EQ(read->getJobMap().at("u:f:a")->m_jobInstance->getName(), "12:u:f:a");

    // An update of an id without a file writes nothing.
    EXPECT_FALSE(storage.updateFlowInstance(instance(13)));
    EXPECT_EQ(entries(active()), Names{"12.dat"});
    Ref<WKFlowInstance> none;
    storage.getFlowInstance(13, none);
    EXPECT_EQ(none, nullptr);
    EXPECT_THROW((void)storage.addFlowInstance(Ref<WKFlowInstance>()), WKStorageException);
}

// A write of the state the active file already holds leaves the file as it
// is (a snapshot of many instances that did not change costs no file
// operation); a changed state, or a file changed by other hands since, is
// written again; a storage started anew knows the files it loads.
TEST_F(InstanceStorage, AWriteOfTheStateTheFileHoldsLeavesTheFile) {
    auto inode = [this] {
        struct stat st {};
        return stat((active() + "12.dat").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    auto stored = [this] {
        WKFlowInstanceStorage reader;
        Ref<WKFlowInstance> read;
        reader.getFlowInstance(12, read);
        return read == nullptr ? -1 : read->getStatusCode();
    };
    Ref<WKFlowInstance> twelve = instance(12);
    {
        WKFlowInstanceStorage storage;
        ASSERT_TRUE(storage.addFlowInstance(twelve));
        const ino_t added = inode();
        ASSERT_TRUE(storage.updateFlowInstance(twelve));
        EXPECT_EQ(inode(), added);
        EXPECT_TRUE(entries(dir("flow_instance_storage/previous")).empty());

        twelve->setStatusCode(4);
        ASSERT_TRUE(storage.updateFlowInstance(twelve));
        const ino_t changed = inode();
        EXPECT_NE(changed, added);
        EXPECT_EQ(stored(), 4);
        ASSERT_TRUE(storage.updateFlowInstance(twelve));
        EXPECT_EQ(inode(), changed);

        m_work.write("storage/flow_instance_storage/active/12.dat", "torn");
        ASSERT_TRUE(storage.updateFlowInstance(twelve));
        EXPECT_EQ(stored(), 4);
    }
    WKFlowInstanceStorage again;
    Ref<WKFlowInstance> read;
    again.getFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    const ino_t loaded = inode();
    ASSERT_TRUE(again.updateFlowInstance(read));
    EXPECT_EQ(inode(), loaded);
    read->setStatusCode(5);
    ASSERT_TRUE(again.updateFlowInstance(read));
    EXPECT_NE(inode(), loaded);
    EXPECT_EQ(stored(), 5);
    EXPECT_TRUE(entries(error()).empty());
}

TEST_F(InstanceStorage, CompletingMovesTheFileToFinished) {
    WKFlowInstanceStorage storage;
    Ref<WKFlowInstance> twelve = instance(12);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    ASSERT_TRUE(storage.addFlowInstance(instance(7)));
    twelve->setCompleteFlag(true);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    EXPECT_EQ(entries(active()), Names{"7.dat"});
    EXPECT_EQ(entries(finished()), Names{"12.dat"});
    Ids ids;
    storage.getAllActiveInstanceIds(ids);
    EXPECT_EQ(ids, Ids{7});
    storage.getAllFinishedInstanceIds(ids);
    EXPECT_EQ(ids, Ids{12});
    Ref<WKFlowInstance> read;
    storage.getFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->getCompleteFlag());
    // The finished file counts for an add, complete or not.
    EXPECT_FALSE(storage.addFlowInstance(instance(12)));
    // Removed twice: there, then gone.
    EXPECT_TRUE(storage.removeFlowInstance(12));
    EXPECT_FALSE(storage.removeFlowInstance(12));
    EXPECT_TRUE(entries(finished()).empty());
}

// A thread keeps the room of its last write for its next one only as large
// as an ordinary instance needs: each writing thread held the room of the
// largest instance it had written, hundreds of megabytes once a flow array of
// a hundred thousand elements had ended and left.
TEST_F(InstanceStorage, AWriterKeepsNoRoomOfALargeInstanceOnceItIsWritten) {
    Ref<WKFlow> wide(new WKFlow("u:wide"));
    for (int n = 0; n < 1200; ++n) {
        Ref<WKJob> job(new WKJob("vyr"));
        job->setName("u:wide:job" + std::to_string(n));
        wide->addJob(job);
    }
    wide->save(false);
    Ref<WKFlowInstance> large = WKFlowInstance::create(wide);
    large->setId(13);
    large->setName("13:u:wide");
    large->setOwner("u");
    large->initialize(true, true, "");

    WKFlowInstanceStorage storage;
    auto size = [](const std::string& path) {
        std::error_code error;
        const auto bytes = fs::file_size(path, error);
        return error ? 0 : static_cast<size_t>(bytes);
    };
    // On a thread of its own, as the daemon's writers are.
    std::thread([&] {
        ASSERT_TRUE(storage.addFlowInstance(instance(12)));
        const size_t ordinary = size(active() + "12.dat");
        ASSERT_GT(ordinary, 0U);
        // An ordinary instance's room is kept for the next write.
        EXPECT_GE(WKFlowInstanceStorage::writeRoomKept(), ordinary);

        ASSERT_TRUE(storage.addFlowInstance(large));
        const size_t active13 = size(active() + "13.dat");
        ASSERT_GT(active13, 512U * 1024U);
        EXPECT_LT(WKFlowInstanceStorage::writeRoomKept(), active13);
        // Its finished form, as the completion pass writes it at its end.
        large->setCompleteFlag(true);
        ASSERT_TRUE(storage.updateFlowInstance(large));
        const size_t finished13 = size(finished() + "13.dat");
        ASSERT_GT(finished13, 512U * 1024U);
        EXPECT_LT(WKFlowInstanceStorage::writeRoomKept(), finished13);
    }).join();
    Ref<WKFlowInstance> read;
    storage.getFlowInstance(13, read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getJobMap().size(), 1200U);
}

TEST_F(InstanceStorage, ListingsGiveTheIdsOfTheirDirectories) {
    WKFlowInstanceStorage storage;
    for (int id : {7, 9}) {
        ASSERT_TRUE(storage.addFlowInstance(instance(id)));
    }
    Ref<WKFlowInstance> eight = instance(8);
    eight->setCompleteFlag(true);
    ASSERT_TRUE(storage.addFlowInstance(eight));
    for (const char* other : {"0.dat", "abc.dat", "12abc.dat", "5.dat.txt"}) {
        m_work.write(std::string("storage/flow_instance_storage/active/") + other, "x");
    }
    Ids ids;
    storage.getAllInstanceIds(ids);
    ASSERT_EQ(ids.size(), 4u);
    // The finished ones first, then the active ones in directory order.
    EXPECT_EQ(ids.front(), 8);
    EXPECT_EQ(sorted(Ids(ids.begin() + 1, ids.end())), (Ids{7, 9, 12}));
    storage.getAllActiveInstanceIds(ids);
    EXPECT_EQ(sorted(ids), (Ids{7, 9, 12}));
}

TEST_F(InstanceStorage, AFileHoldingAnotherIdGoesToTheErrorDirectory) {
    WKFlowInstanceStorage storage;
    ASSERT_TRUE(storage.addFlowInstance(instance(5)));
    fs::rename(active() + "5.dat", active() + "6.dat");
    Ref<WKFlowInstance> read;
    storage.getFlowInstance(6, read);
    EXPECT_EQ(read, nullptr);
    EXPECT_TRUE(entries(active()).empty());
    EXPECT_EQ(entries(error()), Names{"6.dat.lost"});
    EXPECT_TRUE(m_log.has(8,
                          "WKFlowInstanceStorage::getFlowInstance(): the flow instance data "
                          "file <" +
                              active() +
                              "6.dat> and the recovered flow instance id <5> miss "
                              "match, exited"));
}

TEST_F(InstanceStorage, AnUnreadableFileIsReplacedByItsPreviousCopy) {
    WKFlowInstanceStorage storage;
    Ref<WKFlowInstance> twelve = instance(12);
    twelve->setStatusCode(3);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    const std::string earlier = m_work.read("storage/flow_instance_storage/active/12.dat");
    twelve->setStatusCode(4);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    // The file the update replaced stays beside it, and only it.
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/previous/12.dat"), earlier);
    const std::string later = m_work.read("storage/flow_instance_storage/active/12.dat");
    m_work.write("storage/flow_instance_storage/active/12.dat", later.substr(0, later.size() / 2));

    Ref<WKFlowInstance> read;
    storage.getFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getStatusCode(), 3);
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/active/12.dat"), earlier);
    EXPECT_EQ(entries(error()), Names{"12.dat"});
    EXPECT_EQ(m_work.read("storage/error/12.dat"), later.substr(0, later.size() / 2));
    const std::string said = m_log.text();
    EXPECT_NE(said.find(" 3 WKFlowInstanceStorage::getFlowInstance(): The flow instance 12 could "
                        "not be read from " +
                        active() + "12.dat ("),
              std::string::npos)
        << said;
    std::string kept;
    EXPECT_FALSE(storage.isLost(12, kept));

    // The next write of a completed instance keeps the recovered file as its
    // previous copy, and a removal takes both away.
    read->setCompleteFlag(true);
    ASSERT_TRUE(storage.updateFlowInstance(read));
    EXPECT_EQ(entries(finished()), Names{"12.dat"});
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/previous/12.dat"), earlier);
    ASSERT_TRUE(storage.removeFlowInstance(12));
    EXPECT_TRUE(entries(dir("flow_instance_storage/previous")).empty());
}

namespace {

// While it lives, this process cannot open one more file: its descriptor limit
// is lowered and what is left under it taken. Works as root too, for whom no
// file's mode is ever in the way.
class DescriptorsTaken {
  public:
    DescriptorsTaken() {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &m_limit), 0);
        struct rlimit lowered = m_limit;
        lowered.rlim_cur = 256;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (int fd = dup(STDERR_FILENO); fd >= 0; fd = dup(STDERR_FILENO)) {
            m_taken.push_back(fd);
        }
        EXPECT_EQ(errno, EMFILE);
    }
    ~DescriptorsTaken() {
        for (int fd : m_taken) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

  private:
    struct rlimit m_limit {};
    std::vector<int> m_taken;
};

// The file's mode lets nobody read it, and this thread reads as its account
// does, without the capabilities that let root read whatever a mode says.
class ModeRefused {
  public:
    explicit ModeRefused(std::string path) : m_path(std::move(path)) {
        EXPECT_EQ(syscall(SYS_capget, &m_header, m_saved), 0);
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        const unsigned reading = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
        lowered[0].effective &= ~reading;
        EXPECT_EQ(syscall(SYS_capset, &m_header, lowered), 0);
        EXPECT_EQ(chmod(m_path.c_str(), 0), 0);
    }
    ~ModeRefused() {
        chmod(m_path.c_str(), 0644);
        syscall(SYS_capset, &m_header, m_saved);
    }

  private:
    std::string m_path;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
};

}  // namespace

// A file the system will not hand over just now says nothing of its
// content: it is not replaced by its previous copy, however often it is
// asked for, nothing is moved, the answer says why, and once the system
// hands it over again it is read as it was.
TEST_F(InstanceStorage, AFileTheSystemWillNotHandOverIsLeftAsItIsAndReadOnceItWill) {
    struct Way {
        const char* name;
        bool byMode;
        const char* said;
    };
    // The way by the mode comes first: it takes the code paths that the one
    // without descriptors takes, whose sanitizer checks need descriptors of
    // their own the first time round.
    const Way ways[] = {
        {"no right to read", true, strerror(EACCES)},
        {"no descriptor free", false, strerror(EMFILE)},
    };
    WKFlowInstanceStorage storage;
    int id = 11;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ++id;
        const std::string name = std::to_string(id) + ".dat";
        Ref<WKFlowInstance> stored = instance(id);
        stored->setStatusCode(3);
        ASSERT_TRUE(storage.addFlowInstance(stored));
        stored->setStatusCode(4);
        ASSERT_TRUE(storage.updateFlowInstance(stored));
        const std::string later = m_work.read("storage/flow_instance_storage/active/" + name);
        const std::string earlier = m_work.read("storage/flow_instance_storage/previous/" + name);
        ASSERT_NE(later, earlier);
        std::string path;
        std::string cause;
        {
            std::unique_ptr<DescriptorsTaken> descriptors;
            std::unique_ptr<ModeRefused> mode;
            if (way.byMode) {
                mode = std::make_unique<ModeRefused>(active() + name);
            } else {
                descriptors = std::make_unique<DescriptorsTaken>();
            }
            for (int attempt = 0; attempt < 3; ++attempt) {
                Ref<WKFlowInstance> read;
                storage.getFlowInstance(id, read);
                EXPECT_EQ(read, nullptr);
                storage.readFlowInstance(id, read);
                EXPECT_EQ(read, nullptr);
            }
            EXPECT_TRUE(storage.isUnavailable(id, path, cause));
        }
        EXPECT_EQ(path, active() + name);
        EXPECT_NE(cause.find(way.said), std::string::npos) << cause;
        EXPECT_EQ(m_work.read("storage/flow_instance_storage/active/" + name), later);
        EXPECT_EQ(m_work.read("storage/flow_instance_storage/previous/" + name), earlier);
        EXPECT_TRUE(entries(error()).empty());
        EXPECT_TRUE(entries(finished()).empty());
        std::string kept;
        EXPECT_FALSE(storage.isLost(id, kept));
        // The log's own file needs a descriptor too: with none free its line
        // may be lost, while the answer still says why.
        const std::string said = m_log.text();
        EXPECT_TRUE(!way.byMode ||
                    said.find(" 3 WKFlowInstanceStorage::getFlowInstance(): The flow instance " +
                              std::to_string(id) + " cannot be read from " + active() + name +
                              " at the moment (") != std::string::npos)
            << said;
        EXPECT_EQ(said.find("could not be read from"), std::string::npos) << said;

        Ref<WKFlowInstance> read;
        storage.getFlowInstance(id, read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getStatusCode(), 4);
        EXPECT_FALSE(storage.isUnavailable(id, path, cause));
    }
}

// The file written at an instance's completion cannot be read back; the
// copy it replaced is of the instance still running: that copy goes back
// among the active instances, which a start resumes, not into the finished
// folder, where nothing would ever run it again.
TEST_F(InstanceStorage, AnUnreadableFinishedFileGivesWayToItsActiveCopyAmongTheActiveOnes) {
    WKFlowInstanceStorage storage;
    Ref<WKFlowInstance> twelve = instance(12);
    twelve->setStatusCode(3);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    const std::string running = m_work.read("storage/flow_instance_storage/active/12.dat");
    twelve->setCompleteFlag(true);
    twelve->setStatusCode(4);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    ASSERT_EQ(entries(finished()), Names{"12.dat"});
    ASSERT_TRUE(entries(active()).empty());
    const std::string done = m_work.read("storage/flow_instance_storage/finished/12.dat");
    m_work.write("storage/flow_instance_storage/finished/12.dat", done.substr(0, done.size() / 2));

    Ref<WKFlowInstance> read;
    storage.readFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->getCompleteFlag());
    EXPECT_EQ(read->getStatusCode(), 3);
    EXPECT_TRUE(entries(finished()).empty());
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/active/12.dat"), running);
    EXPECT_TRUE(entries(dir("flow_instance_storage/previous")).empty());
    EXPECT_EQ(m_work.read("storage/error/12.dat"), done.substr(0, done.size() / 2));
    Ids ids;
    storage.getAllActiveInstanceIds(ids);
    EXPECT_EQ(ids, Ids{12});
    storage.getAllFinishedInstanceIds(ids);
    EXPECT_TRUE(ids.empty());
    const std::string said = m_log.text();
    EXPECT_NE(
        said.find("The flow instance 12 could not be read from " + finished() + "12.dat (error "),
        std::string::npos)
        << said;
    EXPECT_NE(
        said.find("its previous copy, of the instance not yet complete, was put in its "
                  "place as " +
                  active() + "12.dat, and the unreadable file is kept as " + error() + "12.dat."),
        std::string::npos)
        << said;
    // A later start reads it from there.
    WKFlowInstanceStorage started;
    started.getFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->getCompleteFlag());
}

TEST_F(InstanceStorage, AnInstanceWithoutAReadableCopyIsLostAndItsFilesAreKept) {
    WKFlowInstanceStorage storage;
    Ref<WKFlowInstance> twelve = instance(12);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    // An earlier loss of the id left its file; it is not overwritten.
    m_work.write("storage/error/12.dat.lost", "earlier evidence");
    m_work.write("storage/flow_instance_storage/active/12.dat", "torn");
    m_work.write("storage/flow_instance_storage/previous/12.dat", "torn too");

    Ref<WKFlowInstance> read;
    storage.readFlowInstance(12, read);
    EXPECT_EQ(read, nullptr);
    EXPECT_TRUE(entries(active()).empty());
    EXPECT_EQ(entries(error()), (Names{"12.dat.lost", "12.dat.lost.1", "12.dat.prev"}));
    EXPECT_EQ(m_work.read("storage/error/12.dat.lost"), "earlier evidence");
    EXPECT_EQ(m_work.read("storage/error/12.dat.lost.1"), "torn");
    EXPECT_EQ(m_work.read("storage/error/12.dat.prev"), "torn too");
    const std::string said = m_log.text();
    EXPECT_NE(said.find(" 3 WKFlowInstanceStorage::getFlowInstance(): The flow instance 12 is "
                        "lost: neither " +
                        active() + "12.dat nor a previous copy could be read"),
              std::string::npos)
        << said;
    std::string kept;
    EXPECT_TRUE(storage.isLost(12, kept));
    EXPECT_EQ(kept, error() + "12.dat.lost.1");
    // Without any copy at all the file is kept the same way.
    ASSERT_TRUE(storage.addFlowInstance(instance(13)));
    m_work.write("storage/flow_instance_storage/active/13.dat", "torn");
    storage.getFlowInstance(13, read);
    EXPECT_EQ(read, nullptr);
    EXPECT_TRUE(storage.isLost(13, kept));
    EXPECT_EQ(m_work.read("storage/error/13.dat.lost"), "torn");
}

TEST_F(InstanceStorage, StartUpMovesLeftoversAsideAndLoadingSetsBrokenFilesApart) {
    {
        WKFlowInstanceStorage storage;
        for (int id : {3, 4, 5}) {
            ASSERT_TRUE(storage.addFlowInstance(instance(id)));
        }
        Ref<WKFlowInstance> done = instance(8);
        done->setCompleteFlag(true);
        ASSERT_TRUE(storage.addFlowInstance(done));
    }
    // What a stop in the middle of writes leaves behind: temporaries, an
    // instance whose move to finished was not completed, and a file cut off.
    fs::copy_file(active() + "3.dat", active() + "3.dat.update");
    fs::copy_file(active() + "3.dat", active() + "3.17.dat.add");
    fs::copy_file(finished() + "8.dat", active() + "8.dat");
    const std::string whole = m_work.read("storage/flow_instance_storage/active/4.dat");
    m_work.write("storage/flow_instance_storage/active/4.dat", whole.substr(0, whole.size() - 20));

    // The daemon's start creates the storage.
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(new WKFlowInstanceStorage());
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    EXPECT_EQ(entries(error()), (Names{"3.17.dat.add", "3.dat.update"}));
    EXPECT_EQ(entries(active()), (Names{"3.dat", "4.dat", "5.dat"}));
    EXPECT_EQ(entries(finished()), Names{"8.dat"});

    // Loading them all, as recovery does: the one cut off goes aside, the
    // others load.
    Ids ids;
    storage->getAllInstanceIds(ids);
    std::vector<int> loaded;
    for (int id : ids) {
        Ref<WKFlowInstance> read;
        storage->getFlowInstance(id, read);
        if (read != nullptr) {
            loaded.push_back(read->getId());
        }
    }
    EXPECT_EQ(sorted(loaded), (Ids{3, 5, 8}));
    EXPECT_EQ(entries(error()), (Names{"3.17.dat.add", "3.dat.update", "4.dat.lost"}));
    EXPECT_EQ(entries(active()), (Names{"3.dat", "5.dat"}));
    WKFlowInstanceStorageBase::cleanup();
}

TEST_F(InstanceStorage, FailedWritesAndRenamesRaiseTheirStorageErrors) {
    WKFlowInstanceStorage storage;
    // A target the new file cannot take the place of: the stored state is
    // kept aside, nothing is left in the directory.
    m_work.write("storage/flow_instance_storage/active/12.dat/keep", "x");
    try {
        (void)storage.addFlowInstance(instance(12));
        ADD_FAILURE() << "stored";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6109);
    }
    EXPECT_EQ(entries(active()), Names{"12.dat"});
    ASSERT_EQ(entries(error()).size(), 1u);
    EXPECT_NE(entries(error()).front().find(".dat.add"), std::string::npos);

    // A temporary that cannot be written.
    fs::remove_all(finished());
    Ref<WKFlowInstance> done = instance(13);
    done->setCompleteFlag(true);
    try {
        (void)storage.addFlowInstance(done);
        ADD_FAILURE() << "stored";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6104);
        EXPECT_EQ(e.getParameters().front(), "13");
    }
}

TEST_F(InstanceStorage, WritersOfOneIdNeverShareATemporary) {
    Watchdog watchdog("writers of one id");
    WKFlowInstanceStorage storage;
    ASSERT_TRUE(storage.addFlowInstance(instance(12)));
    std::vector<Ref<WKFlowInstance>> states;
    for (int code = 0; code < 4; ++code) {
        states.push_back(instance(12));
        states.back()->setStatusCode(code);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                try {
                    if (!storage.updateFlowInstance(states[t])) {
                        ++failures;
                    }
                    Ref<WKFlowInstance> read;
                    storage.getFlowInstance(12, read);
                    if (read == nullptr) {
                        ++failures;
                    }
                } catch (const WKException&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(entries(active()), Names{"12.dat"});
    EXPECT_TRUE(entries(error()).empty());
}

// Readers of a finished instance share the copy loaded first while its file
// stays as it was; a file written anew, one changed in place, one moved back
// to the active directory or removed is read again or found gone. A file
// changed a moment ago is read each time: a change within the same tick of
// the file system's clock would not show in its times.
TEST_F(InstanceStorage, ReadersShareAFinishedCopyOnlyWhileItsFileIsUnchanged) {
    WKFlowInstanceStorage storage;
    const std::string path = finished() + "12.dat";
    // The file's times an hour back, as an instance that ended long ago.
    auto age = [&path] {
        struct timespec past[2] = {};
        clock_gettime(CLOCK_REALTIME, &past[0]);
        past[0].tv_sec -= 3600;
        past[1] = past[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    };
    auto read = [&storage] {
        Ref<WKFlowInstance> one;
        storage.readFlowInstance(12, one);
        return one;
    };
    Ref<WKFlowInstance> twelve = instance(12);
    twelve->setCompleteFlag(true);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    ASSERT_EQ(entries(finished()), Names{"12.dat"});

    Ref<WKFlowInstance> fresh = read();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(read().get(), fresh.get());
    age();
    Ref<WKFlowInstance> first = read();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(read().get(), first.get());
    // A caller that may change what it gets has a copy of its own.
    Ref<WKFlowInstance> own;
    storage.getFlowInstance(12, own);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), first.get());

    // Written anew through the storage: the new content.
    twelve->setStatusCode(5);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    age();
    Ref<WKFlowInstance> updated = read();
    ASSERT_NE(updated, nullptr);
    EXPECT_NE(updated.get(), first.get());
    EXPECT_EQ(updated->getStatusCode(), 5);
    EXPECT_EQ(first->getStatusCode(), 0);
    EXPECT_EQ(read().get(), updated.get());

    // Changed in place by something else: the same file, the same size.
    twelve->setStatusCode(6);
    {
        WKArchive out(m_work.path() + "/twelve", WKArchive::WRITE);
        out << twelve;
        out.close();
    }
    const std::string text = m_work.read("twelve");
    ASSERT_EQ(text.size(), m_work.read("storage/flow_instance_storage/finished/12.dat").size());
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
    Ref<WKFlowInstance> inPlace = read();
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->getStatusCode(), 6);

    // Active again: read from the active file each time.
    twelve->setCompleteFlag(false);
    twelve->setStatusCode(7);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    ASSERT_EQ(entries(active()), Names{"12.dat"});
    Ref<WKFlowInstance> active1 = read();
    ASSERT_NE(active1, nullptr);
    EXPECT_EQ(active1->getStatusCode(), 7);
    EXPECT_NE(read().get(), active1.get());

    // Finished and removed: gone for readers too.
    twelve->setCompleteFlag(true);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    age();
    ASSERT_NE(read(), nullptr);
    ASSERT_TRUE(storage.removeFlowInstance(12));
    EXPECT_EQ(read(), nullptr);
}

// Many finished instances read in turn: each reader gets the instance of its
// id, and the storage keeps only a few of them.
TEST_F(InstanceStorage, ReadCopiesAreFewAndEachIsOfItsId) {
    WKFlowInstanceStorage storage;
    struct timespec past[2] = {};
    clock_gettime(CLOCK_REALTIME, &past[0]);
    past[0].tv_sec -= 3600;
    past[1] = past[0];
    for (int id = 20; id < 30; ++id) {
        Ref<WKFlowInstance> made = instance(id);
        made->setCompleteFlag(true);
        ASSERT_TRUE(storage.addFlowInstance(made));
        ASSERT_TRUE(storage.updateFlowInstance(made));
        const std::string path = finished() + std::to_string(id) + ".dat";
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    }
    std::vector<Ref<WKFlowInstance>> read;
    for (int round = 0; round < 2; ++round) {
        for (int id = 20; id < 30; ++id) {
            Ref<WKFlowInstance> one;
            storage.readFlowInstance(id, one);
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(one->getId(), id);
            read.push_back(one);
        }
    }
    // Read again after nine others: loaded again, not kept all along.
    EXPECT_NE(read[0].get(), read[10].get());
    // The last read is still kept.
    Ref<WKFlowInstance> last;
    storage.readFlowInstance(29, last);
    EXPECT_EQ(last.get(), read[19].get());
}

// An instance just stored finished and kept for readers is what they get at
// once, its file fresh as it is, without a load; a write or removal of its id
// since, or a keep of another instance of the id, leaves them the file.
TEST_F(InstanceStorage, AFinishedInstanceKeptForReadersIsTheirsUntilItsIdIsWritten) {
    WKFlowInstanceStorage storage;
    auto read = [&storage](int id) {
        Ref<WKFlowInstance> one;
        storage.readFlowInstance(id, one);
        return one;
    };
    auto finish = [&](int id) {
        Ref<WKFlowInstance> made = instance(id);
        EXPECT_TRUE(storage.addFlowInstance(made));
        made->setCompleteFlag(true);
        EXPECT_TRUE(storage.updateFlowInstance(made));
        return made;
    };

    Ref<WKFlowInstance> forty = finish(40);
    storage.keepForReaders(forty);
    EXPECT_EQ(read(40).get(), forty.get());
    EXPECT_EQ(read(40).get(), forty.get());
    // A caller that may change what it gets still has a copy of its own.
    Ref<WKFlowInstance> own;
    storage.getFlowInstance(40, own);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), forty.get());

    // Written again: the file's content, whoever wrote it.
    own->setStatusCode(4);
    ASSERT_TRUE(storage.updateFlowInstance(own));
    Ref<WKFlowInstance> rewritten = read(40);
    ASSERT_NE(rewritten, nullptr);
    EXPECT_NE(rewritten.get(), forty.get());
    EXPECT_EQ(rewritten->getStatusCode(), 4);
    // A keep after another write of the id keeps nothing of the first.
    storage.keepForReaders(forty);
    EXPECT_NE(read(40).get(), forty.get());

    // Moved back to the active directory: loaded each time.
    Ref<WKFlowInstance> again = finish(41);
    storage.keepForReaders(again);
    again->setCompleteFlag(false);
    ASSERT_TRUE(storage.updateFlowInstance(again));
    Ref<WKFlowInstance> active1 = read(41);
    ASSERT_NE(active1, nullptr);
    EXPECT_NE(active1.get(), again.get());
    EXPECT_NE(read(41).get(), active1.get());

    // Removed: gone for readers too.
    Ref<WKFlowInstance> gone = finish(42);
    storage.keepForReaders(gone);
    ASSERT_TRUE(storage.removeFlowInstance(42));
    EXPECT_EQ(read(42), nullptr);

    // Changed on disk by something else: its times and size tell.
    Ref<WKFlowInstance> changed = finish(43);
    storage.keepForReaders(changed);
    changed->setStatusCode(1234567);
    {
        WKArchive out(m_work.path() + "/changed", WKArchive::WRITE);
        out << changed;
        out.close();
    }
    fs::rename(m_work.path() + "/changed", finished() + "43.dat");
    Ref<WKFlowInstance> fromDisk = read(43);
    ASSERT_NE(fromDisk, nullptr);
    EXPECT_NE(fromDisk.get(), changed.get());
    EXPECT_EQ(fromDisk->getStatusCode(), 1234567);

    // An instance that was never written finished is not kept.
    Ref<WKFlowInstance> active2 = instance(44);
    ASSERT_TRUE(storage.addFlowInstance(active2));
    storage.keepForReaders(active2);
    EXPECT_NE(read(44).get(), active2.get());
}

namespace {

// The inode of a file, 0 when there is none.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// After an instance's first two writes (its file and its spare), a write
// makes no file and frees none, its completion included: the two files
// trade places, and the spare holds the state the last write replaced.
TEST_F(InstanceStorage, WritesAfterTheFirstTwoTradeTwoFilesAndMakeNone) {
    WKFlowInstanceStorage storage;
    const std::string file = active() + "12.dat";
    const std::string spare = dir("flow_instance_storage/previous") + "12.dat";
    Ref<WKFlowInstance> twelve = instance(12);
    twelve->setStatusCode(1);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    twelve->setStatusCode(2);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    const std::set<ino_t> two{inodeOf(file), inodeOf(spare)};
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(two.count(0), 0u);
    // Two long states in the middle: the spare written for 4 held the first
    // of them, and the write over it leaves none of its longer text behind.
    size_t shortLength = 0;
    for (int code : {3, 123456789, 987654321, 4, 5, 6}) {
        const std::string before = m_work.read("storage/flow_instance_storage/active/12.dat");
        twelve->setStatusCode(code);
        ASSERT_TRUE(storage.updateFlowInstance(twelve));
        EXPECT_EQ((std::set<ino_t>{inodeOf(file), inodeOf(spare)}), two) << code;
        EXPECT_EQ(m_work.read("storage/flow_instance_storage/previous/12.dat"), before) << code;
        Ref<WKFlowInstance> read;
        storage.getFlowInstance(12, read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getStatusCode(), code);
        if (code < 10) {
            const size_t length = m_work.read("storage/flow_instance_storage/active/12.dat").size();
            EXPECT_EQ(length, shortLength == 0 ? length : shortLength) << code;
            shortLength = length;
        }
    }
    const std::string running = m_work.read("storage/flow_instance_storage/active/12.dat");
    twelve->setCompleteFlag(true);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    EXPECT_TRUE(entries(active()).empty());
    EXPECT_EQ((std::set<ino_t>{inodeOf(finished() + "12.dat"), inodeOf(spare)}), two);
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/previous/12.dat"), running);
    twelve->setStatusCode(7);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    EXPECT_EQ((std::set<ino_t>{inodeOf(finished() + "12.dat"), inodeOf(spare)}), two);
    EXPECT_TRUE(entries(error()).empty());
}

// A spare that shares its file with the file in place (a link an earlier
// version's crash left between its two names) is not written over, which
// would tear the file in place: it is set apart and made anew.
TEST_F(InstanceStorage, ASpareSharingTheFileInPlaceIsNotWrittenOver) {
    WKFlowInstanceStorage storage;
    Ref<WKFlowInstance> twelve = instance(12);
    twelve->setStatusCode(3);
    ASSERT_TRUE(storage.addFlowInstance(twelve));
    const std::string earlier = m_work.read("storage/flow_instance_storage/active/12.dat");
    const std::string spare = dir("flow_instance_storage/previous") + "12.dat";
    ASSERT_EQ(link((active() + "12.dat").c_str(), spare.c_str()), 0);
    twelve->setStatusCode(4);
    ASSERT_TRUE(storage.updateFlowInstance(twelve));
    EXPECT_EQ(m_work.read("storage/flow_instance_storage/previous/12.dat"), earlier);
    WKFlowInstanceStorage started;
    Ref<WKFlowInstance> read;
    started.getFlowInstance(12, read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getStatusCode(), 4);
}

// A daemon killed (SIGKILL, in a child process) at each step of a write
// over an instance's spare, in its folder and into the finished one: the
// next start reads the instance as it was before the write or as the write
// made it, from one folder only, never lost or torn, and writes it again as
// usual.
TEST_F(InstanceStorage, AWriteKilledAtAnyStepLeavesTheInstanceBeforeOrAfterIt) {
    struct Case {
        const char* step;
        bool completes;
        // Whether the killed write's state is the one read afterwards.
        bool after;
    };
    const Case cases[] = {
        {"spare opened", false, false}, {"spare written", false, false},
        {"spare synced", false, false},  {"placed", false, true},
        {"spare opened", true, false},  {"spare written", true, false},
        {"spare synced", true, false},   {"placed", true, true},
        {"moved", true, true},
    };
    int id = 20;
    for (const Case& c : cases) {
        ++id;
        SCOPED_TRACE(std::string(c.step) + (c.completes ? ", completing" : ", in place"));
        {
            WKFlowInstanceStorage storage;
            Ref<WKFlowInstance> made = instance(id);
            made->setStatusCode(3);
            ASSERT_TRUE(storage.addFlowInstance(made));
            made->setStatusCode(4);
            ASSERT_TRUE(storage.updateFlowInstance(made));
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WKFlowInstanceStorage storage;
            storage.setWriteObserver([&c](const char* step) {
                if (strcmp(step, c.step) == 0) {
                    raise(SIGKILL);
                }
            });
            Ref<WKFlowInstance> made = instance(id);
            made->setStatusCode(5);
            made->setCompleteFlag(c.completes);
            try {
                (void)storage.updateFlowInstance(made);
            } catch (...) {
            }
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        WKFlowInstanceStorage started;
        const std::string name = std::to_string(id) + ".dat";
        const bool inFinished = fs::exists(finished() + name);
        EXPECT_NE(inFinished, fs::exists(active() + name));
        Ref<WKFlowInstance> read;
        started.getFlowInstance(id, read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getStatusCode(), c.after ? 5 : 4);
        EXPECT_EQ(read->getCompleteFlag(), c.after && c.completes);
        EXPECT_EQ(inFinished, c.after && c.completes);
        std::string kept;
        EXPECT_FALSE(started.isLost(id, kept));

        read->setStatusCode(6);
        ASSERT_TRUE(started.updateFlowInstance(read));
        Ref<WKFlowInstance> again;
        started.getFlowInstance(id, again);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getStatusCode(), 6);
    }
    EXPECT_TRUE(entries(error()).empty());
}
