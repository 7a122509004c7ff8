// The stand-in batch system runs what vqsub is given and writes the job's
// life into the event log, every line read back by the library's reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "SimRecords.h"
#include "batchlib/events/eventRec.h"
#include "support/Poll.h"

// A plain job leaves five records in a fixed order: new, start, status 0x4 while it runs, status
// 0x40 when it is done, and finish. The other tests that index into a job's records rely on this
// order.
TEST(Vqsub, AJobRunsAndItsWholeLifeIsLogged) {
    SimCluster cluster;
    SimCluster::Result r =
        cluster.run("vqsub", {"-J", "12:flow:n1", "-fid", "12", "-o", "f", "echo hi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int id = submittedId(r.out);
    ASSERT_GT(id, 0) << r.out;
    // vqsub answers before the job has ended. The finish record is the last of the five, so once
    // it is there the list is complete.
    ASSERT_TRUE(waitForFinish(cluster, id));
    bool ok = false;
    std::vector<SimRecord> records = jobRecords(readRecords(cluster, &ok), id);
    ASSERT_TRUE(ok);
    // The size is asserted, not just expected, because the lines below index up to records[4].
    ASSERT_EQ(records.size(), 5U) << describe(records);
    const SimRecord& created = records[0];
    EXPECT_EQ(created.type, EVENT_JOB_NEW);
    EXPECT_EQ(created.jobName, "12:flow:n1");
    EXPECT_EQ(created.flowId, "12");
    EXPECT_FALSE(created.userName.empty());
    EXPECT_EQ(created.queue, "normal");
    EXPECT_EQ(created.fromHost, localHostName());
    EXPECT_EQ(created.command, "echo hi");
    EXPECT_EQ(records[1].type, EVENT_JOB_START);
    EXPECT_EQ(records[1].firstHost, localHostName());
    EXPECT_EQ(records[2].type, EVENT_JOB_STATUS);
    EXPECT_EQ(records[2].jStatus, 0x4);
    EXPECT_EQ(records[3].type, EVENT_JOB_STATUS);
    EXPECT_EQ(records[3].jStatus, 0x40);
    EXPECT_EQ(records[3].exitStatus, 0);
    EXPECT_EQ(records[4].type, EVENT_JOB_FINISH);
    EXPECT_EQ(records[4].jobName, "12:flow:n1");
    // The output file is the job's, relative to the submission folder.
    EXPECT_EQ(cluster.dir().read("f"), "hi\n");
}

// The exit status is in the form wait() gives: exit 3 is 3 shifted left by 8 bits, 0x300, while
// death by signal 9 is plain 9. Listing 3 as a success value turns the end from 0x20 into 0x40 but
// leaves 0x300 as it is. Exit 0 counts as done even when the list names only 3.
TEST(Vqsub, ExitCodesEndAsDoneOrExitWithTheRawWaitStatus) {
    struct Case {
        std::string command;
        std::string successValues;
        int endBits;
        int waitStatus;
    } cases[] = {
        {"exit 3", "", 0x20, 0x300}, {"exit 3", "3 ", 0x40, 0x300}, {"exit 4", "3 ", 0x20, 0x400},
        {"true", "3 ", 0x40, 0},     {"kill -9 $$", "", 0x20, 9},
    };
    SimCluster cluster;
    for (const Case& c : cases) {
        std::map<std::string, std::string> env;
        // Without success values the variable is left out of the environment altogether, not set
        // to empty text.
        if (!c.successValues.empty()) {
            env["VYQ_SUCCESS_EXIT_VALUES"] = c.successValues;
        }
        SimCluster::Result r = cluster.run("vqsub", {c.command}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int id = submittedId(r.out);
        ASSERT_TRUE(waitForFinish(cluster, id)) << c.command;
        std::vector<SimRecord> records = jobRecords(readRecords(cluster), id);
        ASSERT_EQ(records.size(), 5U) << describe(records);
        // The end bits must agree in the last status record and in the finish record.
        EXPECT_EQ(records[3].jStatus, c.endBits) << c.command << " " << c.successValues;
        EXPECT_EQ(records[3].exitStatus, c.waitStatus) << c.command;
        EXPECT_EQ(records[4].jStatus, c.endBits) << c.command;
    }
}

// The job is submitted from one folder and told to run in another. The relative names given to -i,
// -o and -e must resolve in the -cwd folder, "work", and %J in a file name becomes the job id.
TEST(Vqsub, TheJobRunsInItsFolderWithItsFilesAndVariables) {
    SimCluster cluster;
    cluster.dir().write("work/in.txt", "from stdin\n");
    // This file makes the folder exist, so that there is a place to submit from.
    cluster.dir().write("elsewhere/.keep", "");
    SimCluster::Result r = cluster.run(
        "vqsub",
        {"-Jnamed", "-cwd", cluster.dir().file("work"), "-i", "in.txt", "-o", "out.%J", "-eerr.%J",
         "cat; echo \"$VYQ_JOBID $VYQ_JOBINDEX $VYQ_JOBNAME $CALLER\"; echo oops >&2"},
        {{"CALLER", "kept"}}, cluster.dir().file("elsewhere"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int id = submittedId(r.out);
    ASSERT_TRUE(waitForFinish(cluster, id));
    std::string sid = std::to_string(id);
    // The first line is the input passed on by cat. The second shows the variables: the job id,
    // index 0 because this is no array, the name, and CALLER carried over from the submitter's
    // environment.
    EXPECT_EQ(cluster.dir().read("work/out." + sid), "from stdin\n" + sid + " 0 named kept\n");
    EXPECT_EQ(cluster.dir().read("work/err." + sid), "oops\n");
}

// The cases run from no command at all, a missing value, an unknown option and an unknown queue to
// an impossible hour, malformed dependencies and array ranges out of bounds. Each must end with
// 255, say something on the error stream and name no job id.
TEST(Vqsub, BadSubmissionsAreRefusedAndLogNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-J"},
        {"-Z", "true"},
        {"-q", "nosuchqueue", "true"},
        {"-b", "25:00", "true"},
        {"-w", "done(\"a\"", "true"},
        {"-w", "finished(a)", "true"},
        {"-J", "arr[0-2]", "true"},
        {"-J", "arr[1-5000]", "true"},
    };
    SimCluster cluster;
    for (const auto& args : cases) {
        SimCluster::Result r = cluster.run("vqsub", args);
        // The arguments are quoted one by one for the failure message, so that blanks inside them
        // can be told from the gaps between them.
        std::string shown;
        for (const std::string& a : args) {
            shown += "'" + a + "' ";
        }
        EXPECT_EQ(r.exitCode, 255) << shown;
        EXPECT_FALSE(r.err.empty()) << shown;
        EXPECT_EQ(submittedId(r.out), -1) << shown;
    }
    // Looked at once after all the cases: a record logged by any of them would still be there.
    EXPECT_TRUE(cluster.recordLines().empty());
}

// Both forms must yield the same name, flow id and successful end. The glued one is the harder to
// read, because option names share beginnings: "-fid7" has to be taken as -fid with 7 and not as
// -f with "id7", which the flow id check would show.
TEST(Vqsub, OptionsAreTakenSeparateOrGlued) {
    SimCluster cluster;
    const std::vector<std::vector<std::string>> forms = {
        {"-J",   "n",     "-q",  "normal",  "-R",   "select[linux]",
         "-P",   "p",     "-G",  "g",       "-app", "a",
         "-sla", "s",     "-sp", "5",       "-n",   "1",
         "-m",   "h",     "-u",  "u@x",     "-E",   "true",
         "-c",   "10",    "-W",  "10",      "-F",   "100",
         "-M",   "100",   "-D",  "100",     "-S",   "100",
         "-C",   "0",     "-L",  "/bin/sh", "-t",   "23:59",
         "-f",   "a > b", "-x",  "-r",      "-B",   "-N",
         "-fid", "7",     "true"},
        {"-Jn",     "-qnormal",  "-Rselect[linux]",
         "-Pp",     "-Gg",       "-appa",
         "-slas",   "-sp5",      "-n1",
         "-mh",     "-uu@x",     "-Etrue",
         "-c10",    "-W10",      "-F100",
         "-M100",   "-D100",     "-S100",
         "-C0",     "-L/bin/sh", "-t23:59",
         "-fa > b", "-fid7",     "true"},
    };
    for (const auto& args : forms) {
        SimCluster::Result r = cluster.run("vqsub", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int id = submittedId(r.out);
        ASSERT_TRUE(waitForFinish(cluster, id));
        std::vector<SimRecord> records = jobRecords(readRecords(cluster), id);
        EXPECT_EQ(records.front().jobName, "n");
        EXPECT_EQ(records.front().flowId, "7");
        // A value mistaken for the start of the command would keep "true" from running as given,
        // so the job's end is checked as well.
        EXPECT_EQ(records.back().jStatus, 0x40) << describe(records);
    }
}

TEST(Vqkill, KillsRunningJobsByIdAndAHeldOneByNameBeforeItStarts) {
    SimCluster cluster;
    // vqsub answers at once, while its jobs go on running.
    int first = submittedId(cluster.run("vqsub", {"sleep 600"}).out);
    int second = submittedId(cluster.run("vqsub", {"sleep 600"}).out);
    // -H submits the job held, so it is still waiting when the kill comes.
    int held = submittedId(cluster.run("vqsub", {"-H", "-J", "3:f:held", "true"}).out);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_GT(held, 0);
    // Both jobs must be running before they are killed, or the start records expected below might
    // be missing. The group id is read from the job's entry only after this point.
    ASSERT_TRUE(waitForStatus(cluster, first, 0x4));
    ASSERT_TRUE(waitForStatus(cluster, second, 0x4));
    pid_t group = atoi(cluster.entryValue(std::to_string(first), "pgid").c_str());
    // This check matters beyond the value itself: atoi gives 0 for missing text, and killpg with 0
    // would address the test's own process group.
    ASSERT_GT(group, 0);

    // One vqkill takes several job ids and ends them all.
    SimCluster::Result k = cluster.run("vqkill", {std::to_string(first), std::to_string(second)});
    EXPECT_EQ(k.exitCode, 0) << k.err;
    SimCluster::Result byName = cluster.run("vqkill", {"-J'3:f:held'"});
    EXPECT_EQ(byName.exitCode, 255) << "quotes are the caller's shell's, not part of the name";
    byName = cluster.run("vqkill", {"-J3:f:held"});
    EXPECT_EQ(byName.exitCode, 0) << byName.err;

    for (int id : {first, second, held}) {
        ASSERT_TRUE(waitForFinish(cluster, id)) << id;
        std::vector<SimRecord> records = jobRecords(readRecords(cluster), id);
        EXPECT_EQ(records.back().type, EVENT_JOB_FINISH);
        EXPECT_EQ(records.back().jStatus, 0x20) << describe(records);
        bool started = false;
        for (const SimRecord& r : records) {
            started = started || r.type == EVENT_JOB_START;
        }
        // The two sleeping jobs have a start record; the held one goes to its end without any.
        EXPECT_EQ(started, id != held) << describe(records);
    }
    // The killed job's processes are gone, its whole group with them.
    EXPECT_TRUE(eventually([&] { return killpg(group, 0) != 0; }));
    // A second kill finds the jobs ended.
    SimCluster::Result again = cluster.run("vqkill", {std::to_string(first)});
    EXPECT_EQ(again.exitCode, 255);
    EXPECT_NE(again.err.find("already finished"), std::string::npos) << again.err;
}

// The job's process is made outside the table's lock, and a kill may come
// while it is being made: jobs killed as soon as they are taken all end
// killed, the started ones with their processes gone and none started after
// its kill; the jobs beside them each run once and end done.
TEST(Vqkill, AJobKilledWhileItsProcessIsMadeNeverRunsAndItsNeighboursEachRunOnce) {
    SimCluster cluster;
    // The process id makes the token differ from that of another run on the same host, whose jobs
    // the search of /proc would otherwise find too.
    const std::string token = "left-" + std::to_string(getpid());
    // Killed while their processes log in: they never start.
    cluster.setFaults("vqmaster slowstart 1\n");
    std::vector<int> unstarted;
    for (int n = 0; n < 3; ++n) {
        // The colon command ignores its arguments, so the token changes nothing in what the job
        // does and serves only to recognise its processes.
        SimCluster::Result r = cluster.run("vqsub", {"sleep 600 || true; : " + token});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        unstarted.push_back(submittedId(r.out));
    }
    // All three are killed by one command while the slow start is still in force.
    SimCluster::Result k = cluster.run(
        "vqkill", {std::to_string(unstarted[0]), std::to_string(unstarted[1]),
                   std::to_string(unstarted[2])});
    EXPECT_EQ(k.exitCode, 0) << k.err;
    cluster.setFaults("");
    // Killed as soon as they are taken, beside jobs that run.
    std::vector<int> killed = unstarted;
    // The killed list begins with the three slowed jobs, so with the eight from the loop the
    // checks below cover eleven. The done list takes the jobs that must be left alone.
    std::vector<int> done;
    for (int n = 0; n < 8; ++n) {
        SimCluster::Result r = cluster.run("vqsub", {"sleep 600 || true; : " + token});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        killed.push_back(submittedId(r.out));
        // There is deliberately no wait between the submission and the kill, so the kill may come
        // before, during or after the making of the process. The next job is submitted right
        // behind it.
        SimCluster::Result k = cluster.run("vqkill", {std::to_string(killed.back())});
        EXPECT_EQ(k.exitCode, 0) << k.err;
        r = cluster.run("vqsub", {"true"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        done.push_back(submittedId(r.out));
    }
    for (int id : killed) {
        ASSERT_TRUE(waitForFinish(cluster, id)) << id;
    }
    for (int id : done) {
        ASSERT_TRUE(waitForFinish(cluster, id)) << id;
    }
    // The log is read once, after every job has finished, and each check below filters this same
    // list.
    const std::vector<SimRecord> all = readRecords(cluster);
    for (int id : killed) {
        std::vector<SimRecord> records = jobRecords(all, id);
        EXPECT_EQ(records.back().type, EVENT_JOB_FINISH) << describe(records);
        EXPECT_EQ(records.back().jStatus, 0x20) << describe(records);
        // The job's entry holds the status in decimal: 32 is the 0x20 of the log.
        EXPECT_EQ(cluster.entryValue(std::to_string(id), "state"), "32") << id;
        bool started = false;
        for (const SimRecord& record : records) {
            started = started || record.type == EVENT_JOB_START;
        }
        // For the eight jobs of the loop both outcomes are right, started or not, since the kill
        // races with the start. Only the three slowed ones must have no start record.
        EXPECT_TRUE(!started || std::find(unstarted.begin(), unstarted.end(), id) == unstarted.end())
            << describe(records);
    }
    for (int id : done) {
        std::vector<SimRecord> records = jobRecords(all, id);
        // Exactly five records also rules out a second start, which would add to the count.
        ASSERT_EQ(records.size(), 5U) << describe(records);
        EXPECT_EQ(records[1].type, EVENT_JOB_START);
        EXPECT_EQ(records[4].jStatus, 0x40) << describe(records);
        // 64 is 0x40, done.
        EXPECT_EQ(cluster.entryValue(std::to_string(id), "state"), "64") << id;
    }
    // No shell of a killed job lives on: every process's command line is
    // looked at for the jobs' token.
    auto leftOver = [&] {
        for (const std::string& pid : entryNames("/proc")) {
            // Only the entries of /proc made up of digits are processes.
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            // A process may end between the listing and this open. The stream then yields nothing,
            // the line is empty and the process counts as gone.
            std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
            std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (line.find(token) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // Killed processes may take a moment to disappear, so the search is repeated until it finds
    // none.
    EXPECT_TRUE(eventually([&] { return !leftOver(); }, 10));
    // The id counter names the last job taken.
    EXPECT_EQ(cluster.dir().read("work/vyq/wkcluster/sim/jobid"), std::to_string(done.back()) + "\n");
}

// The runner is killed with SIGKILL, which it cannot catch, so it has no chance to log the job's
// end. vqkill must notice that the runner is gone and end the job itself.
TEST(Vqkill, ARunnerThatDiedIsFoundByItsStartTimeAndTheJobEnds) {
    SimCluster cluster;
    int id = submittedId(cluster.run("vqsub", {"-H", "true"}).out);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForStatus(cluster, id, 0x2));
    pid_t runner = atoi(cluster.entryValue(std::to_string(id), "runner").c_str());
    // A missing entry would read as 0, and kill with 0 signals the caller's whole process group.
    ASSERT_GT(runner, 0);
    ASSERT_EQ(kill(runner, SIGKILL), 0);
    // Signal 0 only asks whether the process exists. One that has died but is not yet reaped still
    // exists, so the test waits until the id is really free.
    ASSERT_TRUE(eventually([&] { return kill(runner, 0) != 0; }));
    SimCluster::Result k = cluster.run("vqkill", {std::to_string(id)});
    EXPECT_EQ(k.exitCode, 0) << k.err;
    // Nothing is waited for here: the finish record must be in the log by the time vqkill returns.
    std::vector<SimRecord> records = jobRecords(readRecords(cluster), id);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().type, EVENT_JOB_FINISH) << describe(records);
    EXPECT_EQ(records.back().jStatus, 0x20);
}

TEST(Vqkill, OnlyTheJobsOwnUserMayControlIt) {
    // Taking on another user id with setpriv needs root, so the test is skipped for anyone else.
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    SimCluster cluster;
    int id = submittedId(cluster.run("vqsub", {"-H", "true"}).out);
    ASSERT_GT(id, 0);
    // The same command as another user, from a copy that user can reach: the
    // build tree may lie in a folder only root can enter.
    const std::string vqkill = cluster.dir().file("vqkill");
    // The program is copied under the name vqkill, and mode 755 lets the other user run it.
    ASSERT_EQ(system(("cp '" + SimCluster::simDir() + "/vyr' '" + vqkill + "' && chmod 755 '" +
                      vqkill + "'")
                         .c_str()),
              0);
    // Clearing the groups matters because root's supplementary groups would otherwise stay with
    // the process. The error stream is joined to the output, as popen reads only the latter.
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups env VYR_ENVDIR='" +
                          cluster.etcDir() + "' '" + vqkill + "' " + std::to_string(id) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    int status = pclose(p);
    std::string out(buffer, n);
    EXPECT_NE(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("User permission denied"), std::string::npos) << out;
    // State 2 is the held status, so the refused kill has changed nothing.
    EXPECT_EQ(cluster.entryValue(std::to_string(id), "state"), "2") << out;
}

// Another account's commands cannot write the cluster's state, root's alone:
// its vqsub, vqresume, vqstop and vqkill reach the master, which runs the job
// as that account and controls it for that account.
TEST(Vqkill, AnotherAccountControlsItsOwnJobThroughTheMaster) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    SimCluster cluster;
    // Copies that the account reaches, the build tree may lie in a folder
    // only root can enter; each command is the stand-in's program by its name.
    const std::string bin = cluster.dir().file("bin");
    // vqsub is a program of its own here, while the three control commands are links to the one
    // copy of vyr. The links are relative and resolve inside the bin folder.
    ASSERT_EQ(system(("mkdir -m 755 '" + bin + "' && cp '" + SimCluster::simDir() + "/vqsub' '" +
                      SimCluster::simDir() + "/vyr' '" + bin + "' && cd '" + bin +
                      "' && ln -s vyr vqresume && ln -s vyr vqstop && ln -s vyr vqkill")
                         .c_str()),
              0);
    // Runs one command as user 65534 from the cluster's folder and gives back its exit code with
    // everything it printed. The code is -1 when the command could not be started or was ended by
    // a signal.
    auto asNobody = [&](const std::string& program, const std::string& args) {
        const std::string command = "cd '" + cluster.dir().path() +
                                    "' && setpriv --reuid=65534 --regid=65534 --clear-groups "
                                    "env VYR_ENVDIR='" +
                                    cluster.etcDir() + "' '" + bin + "/" + program + "' " + args +
                                    " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        size_t n = 0;
        // The output is read to its end before pclose, so the command cannot block on a full pipe
        // while the test waits for it.
        while (p != nullptr && (n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        const int status = p != nullptr ? pclose(p) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    // The job is submitted held so that vqresume has something to release. Output to /dev/null
    // spares the account from having to create a file.
    auto [submitted, said] = asNobody("vqsub", "-H -o /dev/null 'sleep 600'");
    ASSERT_EQ(submitted, 0) << said;
    const int id = submittedId(said);
    ASSERT_GT(id, 0) << said;
    const std::string job = std::to_string(id);
    EXPECT_EQ(cluster.entryValue(job, "uid"), "65534");
    ASSERT_TRUE(waitForStatus(cluster, id, 0x2));
    // The state is root's: nobody's commands cannot have written it.
    const std::string lock = cluster.dir().file("work/vyq/wkcluster/sim/lock");
    // The check runs under the account's own id, because root passes permission checks whatever
    // the file's mode.
    EXPECT_NE(
        system(
            ("setpriv --reuid=65534 --regid=65534 --clear-groups test -w '" + lock + "'").c_str()),
        0);
    struct Step {
        const char* program;
        std::string says;
        int status;  // the status bits the log then holds
    } steps[] = {
        {"vqresume", "Job <" + job + "> is being resumed\n", 0x4},
        {"vqstop", "Job <" + job + "> is being stopped\n", 0x10},
        {"vqkill", "Job <" + job + "> is being terminated\n", 0x20},
    };
    // The order of the steps matters, as each needs the state the one before has left: held 0x2,
    // running 0x4, stopped 0x10, ended 0x20. Waiting for the status within each step keeps the
    // next command from overtaking it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.program);
        auto [status, out] = asNobody(step.program, job);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, step.says);
        EXPECT_TRUE(waitForStatus(cluster, id, step.status))
            << describe(jobRecords(readRecords(cluster), id));
    }
    ASSERT_TRUE(waitForFinish(cluster, id));
    EXPECT_EQ(cluster.entryValue(job, "state"), "32");
}

// Besides its standard three, the job's shell holds only the script it reads,
// its own file.
TEST(Vqsub, TheJobHoldsNoDescriptorOfItsCaller) {
    SimCluster cluster;
    // A descriptor the caller left open across exec.
    int leaked = open("/dev/null", O_RDONLY);
    // A number below 3 would be one of the standard descriptors, and the check could not tell it
    // from those the job rightly has.
    ASSERT_GE(leaked, 3);
    // $$ is the id of the job's shell even though ls is a process of its own, so the listing shows
    // the shell's descriptors.
    SimCluster::Result r = cluster.run("vqsub", {"-o", "fds", "ls -l /proc/$$/fd"});
    close(leaked);
    int id = submittedId(r.out);
    ASSERT_TRUE(waitForFinish(cluster, id));
    const std::string listed = cluster.dir().read("fds");
    std::istringstream lines(listed);
    std::vector<std::string> standard;
    std::string line;
    while (std::getline(lines, line)) {
        // ... FD -> TARGET
        const size_t arrow = line.find(" -> ");
        // The "total" line that ls prints first has no arrow and is passed over.
        if (arrow == std::string::npos) {
            continue;
        }
        // For a line ending in "12:00 1 -> /tmp/x" the search goes back from just before the arrow
        // to the blank in front of the 1, and one past it starts the number. The target begins 4
        // characters after the arrow's position, the length of " -> ".
        const size_t name = line.rfind(' ', arrow - 1) + 1;
        const std::string fd = line.substr(name, arrow - name);
        const std::string target = line.substr(arrow + 4);
        if (fd == "0" || fd == "1" || fd == "2") {
            standard.push_back(fd);
        } else {
            // Anything beyond the standard three must point into the job's own files. The leaked
            // descriptor would show /dev/null here and fail.
            EXPECT_NE(target.find("/jobfiles/" + std::to_string(id)), std::string::npos) << listed;
        }
    }
    // ls sorts by name, so the three come in this order. The comparison also fails if one of them
    // is missing.
    EXPECT_EQ(standard, (std::vector<std::string>{"0", "1", "2"})) << listed;
}

// env -i empties the environment except for the sanitizer's options, so vqsub can be found by its
// bare name only through what profile.vyr sets. The steps are joined by &&, so a failure in any of
// them becomes the exit status checked below.
TEST(Vqsub, AJobScriptReachesTheCommandsThroughTheProfile) {
    SimCluster cluster;
    // The way the daemon's job scripts come in: a bare environment that
    // sources profile.vyr from the configuration folder.
    std::string script = "env -i ASAN_OPTIONS=\"$ASAN_OPTIONS\" /bin/sh -c \". '" +
                         cluster.etcDir() + "/profile.vyr' && cd '" + cluster.dir().path() +
                         "' && vqsub -J viaProfile -o p.out 'echo from profile'\" 2>&1";
    FILE* p = popen(script.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    int status = pclose(p);
    std::string out(buffer, n);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    int id = submittedId(out);
    ASSERT_TRUE(waitForFinish(cluster, id));
    // The relative output name resolves in the folder the script changed to before it submitted.
    EXPECT_EQ(cluster.dir().read("p.out"), "from profile\n");
}
