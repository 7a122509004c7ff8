/*
 * Checks the audit trail of the batch library: snapshots of changed configuration files, audit log
 * lines, and the helpers that copy files and create owned paths. An AuditedCluster first builds a
 * small cluster on disk, loads it through initenv_ and then fills the audit rows, so it has to
 * exist before auditInit_ runs. auditInit_ lays out the audit folder, snapshotChangedConfig_
 * copies what changed since its last call, and auditLog_ adds text lines. The library keeps its
 * settings in process-wide tables, so the fixture's destructor empties the audit rows again for
 * the next test.
 */
#include "batchlib/comm/auditLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/timeSource.h"
#include "support/TempDir.h"

namespace {

// Follows the contract of time(): the value is returned and also stored when out is not null.
// 1700000000 is 14 November 2023, 22:13:20 UTC, which the snapshot names and log lines below are
// compared with.
time_t frozenClock(time_t* out) {
    const time_t now = 1700000000;
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

// Eight files, which together with vyr.conf, vyr.shared and vyr.cluster.c1 make the 11 entries
// expected in the first snapshot.
const char* const kBatchFiles[] = {"vyq.hosts",          "vyq.modules", "vyq.nqsmaps",
                                   "vyq.params",         "vyq.queues",  "vyq.resources",
                                   "vyq.serviceclasses", "vyq.users"};

// A cluster c1 whose only host is this one (h1, a virtual node: no name
// server is asked), its configuration files,
// and an audit folder of the test's own, on a clock that stands still.
class AuditedCluster {
  public:
    explicit AuditedCluster(bool enable = true) {
        setenv("VIRTUAL_HOSTNAME", "h1", 1);
        setTimeSource(frozenClock);
        setTimeMode(1);
        conf.write("vyr.conf", "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" + conf.path() + "\nVYR_SERVERDIR=" +
                                   conf.path() + "\nVYQ_CONFDIR=" + conf.file("batch") + "\n");
        conf.write("vyr.shared",
                   "Begin Cluster\nCLUSTERNAME\nc1\nEnd Cluster\n"
                   "Begin HostType\nTYPENAME\nLINUX64\nEnd HostType\n"
                   "Begin HostModel\nMODELNAME CPUFACTOR\nX86_64 1.0\nEnd HostModel\n");
        conf.write(
            "vyr.cluster.c1",
            "Begin Host\nHOSTNAME MODEL TYPE RESOURCES\nh1 X86_64 LINUX64 (vnode)\nEnd Host\n");
        for (const char* name : kBatchFiles) {
            // The path is VYQ_CONFDIR, then the cluster name c1 from vyr.shared, then configdir.
            // Each file holds its own name, so a copy can be told from the others by its text.
            conf.write(std::string("batch/c1/configdir/") + name, std::string("# ") + name + "\n");
        }
        setenv("UXT_ENVDIR", conf.path().c_str(), 1);
        resetConfEnv_();
        setSudoersDir_(conf.path().c_str());
        // One row is enough to make initenv_ load the library's own tables. The value it stores in
        // the row is allocated for the caller, hence the free below.
        paramRow first[] = {{"VYQ_CONFDIR", nullptr}, {nullptr, nullptr}};
        (void)initenv_(first, conf.path().c_str());
        free(first[0].paramValue);
        // Set after initenv_, so the rows hold the test's values whatever the load put there.
        setSudo(SP_VYR_AUDIT_ENABLE, enable ? "y" : nullptr);
        setSudo(SP_VYR_AUDIT_DIR, audit.path().c_str());
        resetAudit_();
    }
    // This body runs before the TempDir members are destroyed, so the audit row stops naming the
    // folder while the folder still exists.
    ~AuditedCluster() {
        setSudo(SP_VYR_AUDIT_ENABLE, nullptr);
        setSudo(SP_VYR_AUDIT_DIR, nullptr);
        setTimeMode(0);
        unsetenv("UXT_ENVDIR");
    }
    std::vector<std::string> snapshots() const { return entryNames(audit.file("config_snapshot")); }
    TempDir conf;
    TempDir audit;

  private:
    // The row owns a malloc'd string: the old one is freed and the new one is a strdup, so that
    // the next call can free it in turn. A null value leaves the row unset.
    static void setSudo(int row, const char* value) {
        free(sudoParams_[row].paramValue);
        sudoParams_[row].paramValue = value != nullptr ? strdup(value) : nullptr;
    }
};

}  // namespace

TEST(AuditLog, SnapshotsOfChangedFilesInAHookedFolder) {
    AuditedCluster cluster;
    ASSERT_EQ(auditInit_(), 1);
    struct stat st {};
    ASSERT_EQ(stat(cluster.audit.file(".auditts").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 88);
    // A fresh timestamp file is all zeros, and the first snapshot after it takes all 11 files.
    EXPECT_EQ(readFile(cluster.audit.file(".auditts")), std::string(88, '\0'));
    ASSERT_EQ(stat(cluster.audit.file("config_snapshot").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    ASSERT_EQ(snapshotChangedConfig_(), 0);
    std::vector<std::string> snapshots = cluster.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // The last digit of the day is left out of the prefix, since the frozen moment falls on the
    // 14th or the 15th depending on the time zone.
    EXPECT_EQ(snapshots[0].rfind("snapshot_2023111", 0), 0u) << snapshots[0];
    std::string first = cluster.audit.file("config_snapshot/" + snapshots[0]);
    // The files come from two folders, conf and batch/c1/configdir, but lie side by side in the
    // snapshot.
    EXPECT_EQ(entryNames(first).size(), 11u);
    EXPECT_EQ(readFile(first + "/vyq.users"), "# vyq.users\n");

    // Nothing changed: no new snapshot.
    ASSERT_EQ(snapshotChangedConfig_(), 0);
    EXPECT_EQ(cluster.snapshots().size(), 1u);

    // vyr.conf changes within the same second: a second folder with ".1",
    // holding only that file.
    cluster.conf.write("vyr.conf", readFile(cluster.conf.file("vyr.conf")) + "# changed\n");
    // Sets the file's time back to 2020, before the time it had at the first snapshot. It still
    // counts as changed, so a test for "newer than" would not do. Setting the time by hand also
    // keeps the two writes apart when they fall in the same second.
    struct utimbuf later {};
    later.modtime = 1600000000;
    later.actime = later.modtime;
    ASSERT_EQ(utime(cluster.conf.file("vyr.conf").c_str(), &later), 0);
    ASSERT_EQ(snapshotChangedConfig_(), 0);
    snapshots = cluster.snapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    // The clock has not moved, so the plain name is already taken. Comparing by index relies on
    // the names being listed in sorted order.
    EXPECT_EQ(snapshots[1], snapshots[0] + ".1");
    std::vector<std::string> copied =
        entryNames(cluster.audit.file("config_snapshot/" + snapshots[1]));
    EXPECT_EQ(copied, std::vector<std::string>{"vyr.conf"});

    // Audit lines.
    EXPECT_EQ(auditLog_(0, "%s", "vqadmin"), -1);
    // The name between the format and its arguments picks the log file. The file name ends in h1,
    // the host name set by the fixture.
    EXPECT_EQ(auditLog_(4, "host %s closed by %d", "vqadmin", "h2", 0), 0);
    std::string line = readFile(cluster.audit.file("vqadmin.audit.log.h1"));
    EXPECT_NE(line.find(" host h2 closed by 0\n"), std::string::npos) << line;
    EXPECT_EQ(line.find("Nov 14 "), 0u) << line;
}

// A file of 80 bytes instead of 88 is not padded: the old bytes are gone and the result is 88
// zeros, the same as a fresh start.
TEST(AuditLog, WrongSizedTimestampFileIsRebuilt) {
    AuditedCluster cluster;
    cluster.audit.write(".auditts", std::string(80, 'x'));
    ASSERT_EQ(auditInit_(), 1);
    EXPECT_EQ(readFile(cluster.audit.file(".auditts")), std::string(88, '\0'));
}

// With the setting off, auditInit_ answers 2 instead of 1, while the other two calls still report
// 0. The folder stays empty, without even .auditts, so callers need not check the setting
// themselves.
TEST(AuditLog, OffWithoutTheSetting) {
    AuditedCluster cluster(false);
    EXPECT_EQ(auditInit_(), 2);
    EXPECT_EQ(auditLog_(1, "%s", "vqadmin"), 0);
    EXPECT_EQ(snapshotChangedConfig_(), 0);
    EXPECT_TRUE(entryNames(cluster.audit.path()).empty());
}

TEST(AuditLog, CopyAndOwnedPaths) {
    TempDir dir;
    std::string source = dir.write("a", std::string(1300, 'q'));
    // Source and target are the same file. Opening the target for writing would empty the source
    // before it was read, so the copy has to be refused first; the next line checks that the text
    // survived.
    EXPECT_EQ(copyFile_(source.c_str(), source.c_str()), -1);
    EXPECT_EQ(readFile(source), std::string(1300, 'q'));
    EXPECT_EQ(copyFile_(source.c_str(), dir.file("b").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("b")), std::string(1300, 'q'));
    // A missing source must not leave an empty target behind: the listing below shows a and b but
    // no c.
    EXPECT_EQ(copyFile_(dir.file("none").c_str(), dir.file("c").c_str()), -1);
    EXPECT_EQ(entryNames(dir.path()), (std::vector<std::string>{"a", "b"}));
    // Each refusal has its own result: -1 for a null path, -2 for the unaccepted last argument 4,
    // and -3 when the parent folder is missing, as parents are not created on the way. Asking
    // twice for the same path d succeeds both times.
    EXPECT_EQ(makePathOwned_(nullptr, 0, 0, 0755, 2), -1);
    EXPECT_EQ(makePathOwned_(dir.file("x").c_str(), getuid(), getgid(), 0755, 4), -2);
    EXPECT_EQ(makePathOwned_(dir.file("d").c_str(), getuid(), getgid(), 0755, 2), 0);
    EXPECT_EQ(makePathOwned_(dir.file("d").c_str(), getuid(), getgid(), 0755, 2), 0);
    EXPECT_EQ(makePathOwned_(dir.file("none/f").c_str(), getuid(), getgid(), 0644, 1), -3);
}
