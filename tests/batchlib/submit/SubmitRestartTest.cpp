// Restarting a checkpointed job: the stand-in batch system keeps a job's
// checkpoint folder with its checkpoint log; the restart finds the job's
// folder, reads the old job's records as the real user and submits a new job
// with the old parameters, the restart's own options winning.
#include "batchlib/submit/subRestart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "SubmitFixture.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/submit/userContext.h"
#include "support/Poll.h"
#include "support/SimCluster.h"

namespace {

class SubmitRestartTest : public SubmitFixture {
  protected:
    void SetUp() override {
        SubmitFixture::SetUp();
        unsetenv("VQSUB_QUIET");
        m_chk = m_cluster.dir().file("chk");
    }
    // Submits a job through vqsub with the checkpoint folder
    // and waits until it runs and its checkpoint log is there: its id.
    std::string submitCheckpointed(const std::vector<std::string>& options,
                                   const std::vector<std::string>& folders) {
        std::vector<std::string> args = {"-k", m_chk + " 5"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"sleep", "60"});
        SimCluster::Result r = m_cluster.run("vqsub", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string id = r.out.substr(r.out.find('<') + 1);
        id = id.substr(0, id.find('>'));
        for (const std::string& folder : folders) {
            std::string log = m_chk + "/" + folder + "/chklog";
            EXPECT_TRUE(eventually([&] { return access(log.c_str(), R_OK) == 0; })) << log;
        }
        return id;
    }
    // A restart of the folder through the submission call: the new job id.
    int64_t restart(const std::string& folder, std::string* out, const char* queue = nullptr) {
        m_restart = SubmitRequest();
        m_folder = folder;
        m_restart.req.options = VYQ_SUB_RESTART;
        m_restart.req.jobName = nullptr;
        m_restart.req.command = m_folder.data();
        m_restart.req.flow_id = nullptr;
        if (queue != nullptr) {
            m_queue = queue;
            m_restart.req.options |= VYQ_SUB_QUEUE;
            m_restart.req.queue = m_queue.data();
        }
        SubmitReply reply;
        return submit(m_restart, reply, out);
    }
    // A restart of the folder that only reads and merges (mode 0) into the
    // wire request: the error number it leaves, 0 when all was well.
    static int readRestart(std::string folder, submitReq* wire) {
        SubmitRequest r;
        r.req.options = VYQ_SUB_RESTART;
        r.req.command = folder.data();
        submitReply reply{};
        vyrAuth auth{};
        vyqerrno = -1;
        int64_t result = subRestart(&r.req, wire, &reply, &auth, 0, 0);
        int error = vyqerrno;
        // The submission entry removes the esub run's folder after a call.
        removeEsubRunFiles();
        return result == -1 ? error : -2;
    }
    std::string writeLog(const std::string& folder, const std::string& content) {
        std::string dir = m_chk + "/" + folder;
        EXPECT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::ofstream(dir + "/chklog") << content;
        return dir;
    }
    SimCluster m_cluster;
    std::string m_chk;
    SubmitRequest m_restart;
    std::string m_folder;
    std::string m_queue;
};

}  // namespace

TEST_F(SubmitRestartTest, TheJobsFolderOrItsParentGiveTheOldJobsParameters) {
    std::string id = submitCheckpointed({"-J", "ckjob", "-P", "proj7"}, {});
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(
        eventually([&] { return access((m_chk + "/" + id + "/chklog").c_str(), R_OK) == 0; }));
    m_master->submitAnswers({answer(0, 501, ""), answer(0, 502, ""), answer(0, 503, "")});

    // The parent whose last entry is the job's folder is extended by it.
    std::string out;
    ASSERT_EQ(restart(m_chk, &out), 501) << vyq_sysmsg();
    EXPECT_EQ(out, "Job <501> is submitted to queue <normal>.\n");
    std::vector<VqmServer::SubmitSeen> seen = m_master->submitsSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].jobName, "ckjob");
    EXPECT_EQ(seen[0].queue, "normal");
    EXPECT_EQ(seen[0].command, "sleep 60");
    EXPECT_EQ(seen[0].projectName, "proj7");

    // The folder that ends in the job id is used as it is; -q keeps the
    // restart's own queue.
    ASSERT_EQ(restart(m_chk + "/" + id, &out, "night"), 502);
    EXPECT_EQ(out, "Job <502> is submitted to queue <night>.\n");
    EXPECT_EQ(m_master->submitsSeen().back().queue, "night");
    EXPECT_EQ(m_master->submitsSeen().back().jobName, "ckjob");

    setenv("VQSUB_QUIET", "y", 1);
    EXPECT_EQ(restart(m_chk + "/" + id + "/", &out), 503);
    unsetenv("VQSUB_QUIET");
    EXPECT_EQ(out, "") << "VQSUB_QUIET keeps the submitted line back";
}

TEST_F(SubmitRestartTest, AnArrayElementRestartsUnderItsIndex) {
    // The element's folder is named by its 64-bit id: the index above the
    // job's 32 bits.
    std::string id = submitCheckpointed({"-J", "arr[1-2]"}, {});
    ASSERT_FALSE(id.empty());
    const long long element = std::stoll(id) | (2LL << 32);
    const std::string folder = m_chk + "/" + std::to_string(element);
    ASSERT_TRUE(eventually([&] { return access((folder + "/chklog").c_str(), R_OK) == 0; }));
    m_master->submitAnswers({answer(0, 601, "")});
    std::string out;
    ASSERT_EQ(restart(folder, &out), 601) << vyq_sysmsg();
    EXPECT_EQ(m_master->submitsSeen().back().jobName, "arr[2]");
}

// Mode 0 only reads and merges: -1 with vyqerrno 0 when all was well.
TEST_F(SubmitRestartTest, AMissingOrCorruptCheckpointLogIsRefused) {
    std::string id = submitCheckpointed({"-J", "source"}, {});
    std::string log = m_chk + "/" + id + "/chklog";
    ASSERT_TRUE(eventually([&] { return access(log.c_str(), R_OK) == 0; }));
    std::vector<std::string> lines = readLines(log);
    ASSERT_EQ(lines.size(), 2u);
    std::string other = m_cluster.dir().file("other");
    for (const char* folder :
         {"", "/named", "/named/notanumber", "/empty", "/nolog", "/nolog/90"}) {
        ASSERT_EQ(mkdir((other + folder).c_str(), 0755), 0);
    }
    struct Row {
        const char* title;
        std::string folder;
        int error;
    } rows[] = {
        {"a good log", m_chk + "/" + id, 0},
        {"no numeric entry", other + "/named", 32},
        {"no entry at all", other + "/empty", 32},
        {"a folder that is not there", other + "/absent", 32},
        {"a start record first", writeLog("../third/88", lines[1] + "\n" + lines[0] + "\n"), 32},
        {"no record at all", writeLog("../fourth/89", "not a record\n"), 32},
        {"no chklog", other + "/nolog", 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        submitReq wire{};
        EXPECT_EQ(readRestart(row.folder, &wire), row.error);
        if (row.error == 0) {
            EXPECT_STREQ(wire.jobName, "source");
            EXPECT_EQ(std::string(wire.chkpntDir), m_chk + "/" + id);
        }
        freeSubmitReq_(&wire);
    }
}

// A set-user-id restart command: the real user may not read the log.
TEST_F(SubmitRestartTest, AnUnreadableCheckpointLogGives17) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a set-user-id command";
    }
    std::string id = submitCheckpointed({"-J", "private"}, {});
    std::string dir = m_chk + "/" + id;
    ASSERT_TRUE(eventually([&] { return access((dir + "/chklog").c_str(), R_OK) == 0; }));
    for (const std::string& path : {m_cluster.dir().path(), m_chk, dir}) {
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod((dir + "/chklog").c_str(), 0600), 0);
    SubmitRequest r;
    r.req.options = VYQ_SUB_RESTART;
    r.req.command = dir.data();
    submitReq wire{};
    submitReply reply{};
    vyrAuth auth{};
    ASSERT_EQ(setresgid(65534, 0, 0), 0);
    ASSERT_EQ(setresuid(65534, 0, 0), 0);
    int64_t result = subRestart(&r.req, &wire, &reply, &auth, 0, 0);
    int error = vyqerrno;
    ASSERT_EQ(setresuid(0, 0, 0), 0);
    ASSERT_EQ(setresgid(0, 0, 0), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, 17);
    EXPECT_EQ(wire.jobName, nullptr);
    freeSubmitReq_(&wire);
    removeEsubRunFiles();
}

// The esub of a restart sees the restarted job's parameters, read before it
// runs; the caller's own record is as it was after the call.
TEST_F(SubmitRestartTest, TheEsubSeesTheRestartedJob) {
    ASSERT_EQ(symlink(WK_SIM_BIN_DIR "/mesub", m_dir.file("mesub").c_str()), 0);
    const std::string seen = m_dir.file("seen");
    m_dir.write("esub", "#!/bin/sh\ncat \"$VYQ_SUB_PARM_FILE\" > '" + seen + "'\n");
    ASSERT_EQ(chmod(m_dir.file("esub").c_str(), 0755), 0);
    std::string id = submitCheckpointed({"-J", "esubseen"}, {});
    ASSERT_TRUE(
        eventually([&] { return access((m_chk + "/" + id + "/chklog").c_str(), R_OK) == 0; }));
    m_master->submitAnswers({answer(0, 701, "")});
    std::string out;
    ASSERT_EQ(restart(m_chk, &out), 701) << vyq_sysmsg();
    EXPECT_NE(readFile(seen).find("esubseen"), std::string::npos) << readFile(seen);
    EXPECT_EQ(m_restart.req.jobName, nullptr);
    EXPECT_EQ(m_restart.req.options, VYQ_SUB_RESTART);
}

// With the external scheduler on, the text of the message record after the
// start record is the restarted job's external scheduler option.
TEST_F(SubmitRestartTest, TheExternalSchedulerTextFollowsTheStartRecord) {
    std::string id = submitCheckpointed({"-J", "ext"}, {});
    const std::string log = m_chk + "/" + id + "/chklog";
    ASSERT_TRUE(eventually([&] { return access(log.c_str(), R_OK) == 0; }));
    eventRec rec{};
    snprintf(rec.version, sizeof rec.version, "10.1");
    rec.type = EVENT_JOB_EXT_MSG;
    rec.eventTime = time(nullptr);
    rec.eventLog.jobExtMsgRec.jobId = std::stoi(id);
    rec.eventLog.jobExtMsgRec.desc = const_cast<char*>("pset[ptile=2]");
    rec.eventLog.jobExtMsgRec.fileName = const_cast<char*>("");
    snprintf(rec.eventLog.jobExtMsgRec.userName, sizeof rec.eventLog.jobExtMsgRec.userName, "ann");
    FILE* line = tmpfile();
    ASSERT_EQ(vyq_puteventrec(line, &rec), 0);
    rewind(line);
    char text[4096] = "";
    ASSERT_NE(fgets(text, sizeof text, line), nullptr);
    fclose(line);
    std::ofstream(log, std::ios::app) << text;

    m_master->submitAnswers({answer(0, 801, ""), answer(0, 802, "")});
    std::string out;
    ASSERT_EQ(restart(m_chk, &out), 801) << vyq_sysmsg();
    EXPECT_EQ(m_master->submitsSeen().back().extsched, "") << "the setting is off";

    // The setting is read from the configuration file at each restart.
    std::ofstream(m_dir.file("vyr.conf"), std::ios::app) << "VYR_ENABLE_EXTSCHEDULER=y\n";
    ASSERT_EQ(restart(m_chk, &out), 802) << vyq_sysmsg();
    EXPECT_EQ(m_master->submitsSeen().back().extsched, "pset[ptile=2]");
}

namespace {

// The new-job line of a checkpoint log with its spool fields changed.
std::string withSpool(const std::string& line, const std::string& folder, const char* inSpool,
                      const char* commandSpool) {
    eventRec rec{};
    if (vyq_readeventrecord(line.c_str(), &rec) != 0) {
        return "";
    }
    jobNewRec& job = rec.eventLog.jobNewRec;
    free(job.jobSpoolDir);
    job.jobSpoolDir = strdup(folder.c_str());
    free(job.inFileSpool);
    job.inFileSpool = strdup(inSpool);
    free(job.commandSpool);
    job.commandSpool = strdup(commandSpool);
    job.options2 |= VYQ_SUB2_IN_FILE_SPOOL | VYQ_SUB2_JOB_CMD_SPOOL;
    FILE* out = tmpfile();
    std::string text;
    if (vyq_puteventrec(out, &rec) == 0) {
        rewind(out);
        char buffer[65536] = "";
        if (fgets(buffer, sizeof buffer, out) != nullptr) {
            text = buffer;
        }
    }
    fclose(out);
    freeLogRec(&rec);
    return text;
}

}  // namespace

// The old job's spooled files are found in its spool folder; a folder
// beyond the limit is refused. The edata travels from the child as bytes.
TEST_F(SubmitRestartTest, TheSpoolFolderAndTheEdataComeAlong) {
    std::string id = submitCheckpointed({"-J", "spooled"}, {});
    std::string log = m_chk + "/" + id + "/chklog";
    ASSERT_TRUE(eventually([&] { return access(log.c_str(), R_OK) == 0; }));
    std::vector<std::string> lines = readLines(log);
    ASSERT_EQ(lines.size(), 2u);

    const char edataBytes[] = {'E', 'D', '\0', 'T', 'A'};
    lenData* edata = submitEdata_();
    free(edata->data);
    edata->data = static_cast<char*>(malloc(sizeof edataBytes));
    memcpy(edata->data, edataBytes, sizeof edataBytes);
    edata->len = sizeof edataBytes;

    struct Row {
        const char* title;
        std::string folder;
        const char* inSpool;
        const char* commandSpool;
        int error;
        const char* wantIn;
        const char* wantCommand;
    } rows[] = {
        {"relative names", "/var/spool/old/", "in.1", "cmd.1", 0, "/var/spool/old/in.1",
         "/var/spool/old/cmd.1"},
        {"whole names", "/var/spool/old", "/elsewhere/in.2", "", 0, "/elsewhere/in.2", ""},
        {"a folder at its limit", "/" + std::string(4093, 's'), "/abs/in.3", "", 0, "/abs/in.3",
         ""},
        {"a folder beyond its limit", "/" + std::string(4094, 's'), "/abs/in.4", "", 32, nullptr,
         nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        std::string line = withSpool(lines[0], row.folder, row.inSpool, row.commandSpool);
        ASSERT_FALSE(line.empty());
        std::string folder = writeLog("../spool" + std::to_string(n) + "/" + std::to_string(90 + n),
                                      line + lines[1]);
        ++n;
        submitReq wire{};
        EXPECT_EQ(readRestart(folder, &wire), row.error);
        if (row.error == 0) {
            EXPECT_STREQ(wire.inFileSpool, row.wantIn);
            EXPECT_STREQ(wire.commandSpool, row.wantCommand);
        }
        freeSubmitReq_(&wire);
        // What the child sent is what the job file takes: every byte.
        ASSERT_EQ(submitEdata_()->len, static_cast<int>(sizeof edataBytes));
        EXPECT_EQ(memcmp(submitEdata_()->data, edataBytes, sizeof edataBytes), 0);
    }
}

// The restarted job's file carries the edata of the esub that ran for it.
TEST_F(SubmitRestartTest, TheRestartedJobCarriesItsEdata) {
    ASSERT_EQ(symlink(WK_SIM_BIN_DIR "/mesub", m_dir.file("mesub").c_str()), 0);
    m_dir.write("esub", "#!/bin/sh\nprintf 'EDATA'\n");
    ASSERT_EQ(chmod(m_dir.file("esub").c_str(), 0755), 0);
    std::string id = submitCheckpointed({"-J", "withedata"}, {});
    ASSERT_TRUE(
        eventually([&] { return access((m_chk + "/" + id + "/chklog").c_str(), R_OK) == 0; }));
    m_master->submitAnswers({answer(0, 901, "")});
    std::string out;
    ASSERT_EQ(restart(m_chk, &out), 901) << vyq_sysmsg();
    EXPECT_NE(m_master->submitsSeen().back().jobFile.find("# VYQATCH: edata\n5\n"),
              std::string::npos)
        << m_master->submitsSeen().back().jobFile;
}
