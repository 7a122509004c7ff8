/*
 * Exercises what commands use for tracing and trouble: splitting colon lists, reading a process's
 * command line, binding to CPUs, dumping a stack into the crash log, and setting up the command
 * log. The file calls myopen_, mystat_, mychdir_ and their relatives share one scheme: given a
 * host, they can reach a path through that host's "/net/" form. Everything runs in one process, so
 * tests that change the network prefix, the CPU binding or VYR_ENVDIR put them back. The stack
 * dump ends its process with a signal and therefore runs in a forked child.
 */
#include "batchlib/base/cmdDebug.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

// Fields count from 1, and 0 stands for the whole text. A number past the last field or below zero
// gives null, as does an empty text. A field that is found is allocated for the caller.
TEST(CmdDebug, ColonFields) {
    struct Case {
        int n;
        const char* field;  // null: no field
    } cases[] = {{1, "a"}, {2, "b"}, {3, "c"}, {0, "a:b:c"}, {4, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        char* field = getColonField_("a:b:c", c.n);
        if (c.field == nullptr) {
            EXPECT_EQ(field, nullptr) << c.n;
        } else {
            ASSERT_NE(field, nullptr) << c.n;
            EXPECT_STREQ(field, c.field);
        }
        free(field);
    }
    EXPECT_EQ(getColonField_("", 1), nullptr);
}

// The test looks for its own program name in its own command line. The second number is above the
// largest process number Linux hands out, so that process cannot exist and the marker text comes
// back instead of null.
TEST(CmdDebug, CommandLineOfAProcess) {
    std::string line = procCmdline_(getpid());
    EXPECT_NE(line.find(program_invocation_short_name), std::string::npos) << line;
    EXPECT_STREQ(procCmdline_(999999999), "#error_open#");
}

TEST(CmdDebug, AutomountFormsOfAPath) {
    // A "/net/" folder of the test's own holding host h's /data/f.
    TempDir net;
    net.write("h/data/f", "remote copy");
    // Puts the test's folder in place of "/net/". The trailing slash is needed because the host
    // name is appended directly.
    setNetPrefix_((net.path() + "/").c_str());
    struct hostent host {};
    // Only the part before the first dot goes into the path: /data/f on h.example.com becomes the
    // prefix, then h, then /data/f.
    char name[] = "h.example.com";
    host.h_name = name;
    struct Case {
        const char* options;
        const char* path;
        bool withHost;
        bool opens;
        std::string chosen;
    } cases[] = {
        {"AMFIRST", "/data/f", true, true, net.path() + "/h/data/f"},
        {nullptr, "/data/f", true, true, net.path() + "/h/data/f"},
        {"AMNEVER", "/data/f", true, false, "/data/f"},
        {nullptr, "/data/f", false, false, "/data/f"},
        {nullptr, "data/f", true, false, "data/f"},
    };
    for (const Case& c : cases) {
        // The library's row owns a malloc'd string, so the old value is freed and the new one is a
        // strdup.
        free(genParams_[GP_VYR_AM_OPTIONS].paramValue);
        genParams_[GP_VYR_AM_OPTIONS].paramValue =
            c.options != nullptr ? strdup(c.options) : nullptr;
        int fd = myopen_(c.path, O_RDONLY, 0, c.withHost ? &host : nullptr);
        EXPECT_EQ(fd >= 0, c.opens) << c.path << " " << (c.options ? c.options : "");
        // chosenPath is set even when the open fails; it then holds the path as given.
        EXPECT_EQ(std::string(chosenPath), c.chosen);
        if (fd >= 0) {
            close(fd);
        }
    }
    free(genParams_[GP_VYR_AM_OPTIONS].paramValue);
    genParams_[GP_VYR_AM_OPTIONS].paramValue = nullptr;
    struct stat st {};
    EXPECT_EQ(mystat_("/data/f", &st, &host), 0);
    // 11 is the length of "remote copy", which shows that the file under the "/net/" form was the
    // one examined.
    EXPECT_EQ(st.st_size, 11);
    char here[4096];
    // mychdir_ moves the whole process into a folder that is deleted at the end of the test, so
    // the old working folder is kept and restored below.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(mychdir_("/data", &host), 0);
    EXPECT_EQ(std::string(chosenPath), net.path() + "/h/data");
    ASSERT_EQ(chdir(here), 0);
    setNetPrefix_(nullptr);
}

// Bad entries in a list are logged and skipped, and the call succeeds as long as one usable CPU
// remains. With CPU 0 the list is "0 x 5000": the word x is reported as CPU -1, 5000 is out of
// range, and the process ends up bound to CPU 0 alone. "x y" leaves nothing to bind to and gives
// -1.
TEST(CmdDebug, CpuListsBindTheProcess) {
    LibLog log;
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // A CPU this process may run on (a container may leave out CPU 0).
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before)) {
        ++cpu;
    }
    // The search stops at CPU_SETSIZE, which is 1024 in glibc, when no CPU is found.
    ASSERT_LT(cpu, 1024);
    std::string list = std::to_string(cpu) + " x 5000";
    EXPECT_EQ(setCpuAffinity(list.c_str(), "VQ_CPUS"), 0);
    cpu_set_t now;
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_EQ(CPU_COUNT(&now), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &now));
    EXPECT_TRUE(log.has("setCpuAffinity: CPU <-1> from list <" + list + "> is not valid"));
    EXPECT_TRUE(log.has("setCpuAffinity: CPU <5000> from list <" + list + "> is not valid"));
    EXPECT_EQ(setCpuAffinity("x y", "VQ_CPUS"), -1);
    // An empty list gives CPUs 0 to 63 (those of them the process may use).
    if (cpu < 64) {
        EXPECT_EQ(setCpuAffinity("", "VQ_CPUS"), 0);
        ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
        EXPECT_TRUE(CPU_ISSET(cpu, &now));
    }
    // Without this the tests that follow would stay on the narrowed set of CPUs.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    // The log thread's own binding never logs.
    std::string text = log.text();
    EXPECT_EQ(setThreadCpuAffinity("x", "VQ_CPUS", "_vy_logthread()"), -1);
    EXPECT_EQ(log.text(), text);
}

// Runs the dump twice, each time in a child that must die of the very signal it reports. In the
// first round a link sits where the log belongs and its target has to stay untouched; in the
// second the link is gone and the log's content and mode are checked.
TEST(CmdDebug, StackDumpIntoTheCrashLog) {
    TempDir dir;
    // A stand-in debugger on the path that says how it was run.
    dir.write("bin/gdb", "#!/bin/sh\necho \"debugger $*\"\n");
    ASSERT_EQ(chmod(dir.file("bin/gdb").c_str(), 0755), 0);
    // The log's name depends on the effective user, so the test works both for root and for other
    // users.
    std::string logName =
        geteuid() == 0 ? "vyr_root_daemons_crash.log" : "vyr_admin_daemons_crash.log";
    // A link planted under the log's name is not followed.
    dir.write("victim", "untouched");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file(logName).c_str()), 0);
    for (int round = 0; round < 2; ++round) {
        pid_t child = fork();
        if (child == 0) {
            // The debugger is looked up through PATH. Changing PATH after the fork keeps the test
            // process's own environment as it was.
            setenv("PATH", (dir.path() + "/bin:/usr/bin:/bin").c_str(), 1);
            setCrashDir_(dir.path().c_str());
            debugLogStackInfo("/opt/vyr/vqmaster", SIGUSR1);
            _exit(0);  // not reached: the pending signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1);
        if (round == 0) {
            EXPECT_EQ(readFile(dir.file("victim")), "untouched");
            ASSERT_EQ(unlink(dir.file(logName).c_str()), 0);
        } else {
            std::string log = readFile(dir.file(logName));
            EXPECT_NE(
                log.find("/opt/vyr/vqmaster pid=" + std::to_string(child) + " caught signal " +
                         std::to_string(SIGUSR1) + "\nBegin dumping stack data...\n"),
                std::string::npos)
                << log;
            // The debugger gets its commands from a file in the crash folder whose name starts
            // with .debug. The rest of the name is left open here; the loop at the end looks for
            // the same prefix.
            EXPECT_NE(log.find("debugger -x " + dir.path() + "/.debug"), std::string::npos) << log;
            EXPECT_NE(log.find(" -batch /opt/vyr/vqmaster " + std::to_string(child) + "\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("**** End of stack tracing ****\n"), std::string::npos);
            struct stat st {};
            ASSERT_EQ(stat(dir.file(logName).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
    // The debugger's command file is gone.
    for (const std::string& name : entryNames(dir.path())) {
        EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    }
}

// VYR_CMD_LOG_MASK goes before VYR_LOG_MASK, and without either the limit is LOG_WARNING. Syslog
// levels grow as they get less severe, LOG_ERR being 3 and LOG_WARNING 4, so checking that mask
// passes and mask + 1 does not fixes the exact limit.
TEST(CmdDebug, CommandLogFromTheDebugSettings) {
    struct Case {
        const char* conf;
        int mask;  // the highest level let through
    } cases[] = {
        {"VYR_CMD_LOG_MASK=LOG_DEBUG\nVYR_LOG_MASK=LOG_ERR\n", LOG_DEBUG},
        {"VYR_LOG_MASK=LOG_ERR\n", LOG_ERR},
        {"", LOG_WARNING},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("vyr.conf", std::string("VYR_ENABLE_UXT=N\nVYR_CONFDIR=/c\nVYR_SERVERDIR=/s\n") +
                                  c.conf + "VYR_DEBUG_CMD=\"LC_TRACE LC_EXEC\"\n");
        // vy_initdebug gets just the program's name, so the folder has to come from the
        // environment. The reset makes the library look for the file again in each round.
        setenv("VYR_ENVDIR", dir.path().c_str(), 1);
        resetConfEnv_();
        ASSERT_EQ(vy_initdebug("/usr/bin/vqjobs"), 0) << c.conf << " " << vyerrno;
        // Without VYR_CMD_LOGDIR the command logs on standard error.
        EXPECT_EQ(getLogDest_(), 2);
        EXPECT_TRUE(logMaskHas_(c.mask)) << c.conf;
        EXPECT_FALSE(logMaskHas_(c.mask + 1)) << c.conf;
        EXPECT_EQ(logclass & (LC_TRACE | LC_EXEC), LC_TRACE | LC_EXEC);
    }
    // A folder without vyr.conf makes the setup fail with -1.
    TempDir empty;
    setenv("VYR_ENVDIR", empty.path().c_str(), 1);
    resetConfEnv_();
    EXPECT_EQ(vy_initdebug("vqjobs"), -1);
    unsetenv("VYR_ENVDIR");
    resetConfEnv_();
}

// The calls that change files follow the same host mapping as myopen_: /data/old on host h is
// h/data/old under the prefix. Results are checked through the real paths in the test's folder, so
// a change made elsewhere would be noticed.
TEST(CmdDebug, UnlinkRenameAndMkdirUnderTheNetForm) {
    TempDir net;
    net.write("h/data/old", "x");
    net.write("h/data/gone", "x");
    setNetPrefix_((net.path() + "/").c_str());
    struct hostent host {};
    char name[] = "h";
    host.h_name = name;
    // Only the "/net/" form holds the files.
    EXPECT_EQ(myrename_("/data/old", "/data/new", &host), 0);
    EXPECT_EQ(readFile(net.file("h/data/new")), "x");
    EXPECT_EQ(myunlink_("/data/gone", &host, 1), 0);
    EXPECT_EQ(readFile(net.file("h/data/gone")), "");
    EXPECT_EQ(myunlink_("/data/gone", &host, 0), -1);
    EXPECT_EQ(mymkdir_("/data/sub", 0755, &host), 0);
    struct stat st {};
    EXPECT_EQ(stat(net.file("h/data/sub").c_str(), &st), 0);
    EXPECT_EQ(mychmod_("/data/new", 0600, &host), 0);
    ASSERT_EQ(stat(net.file("h/data/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FILE* f = myfopen_("/data/new", "r", &host);
    ASSERT_NE(f, nullptr);
    fclose(f);
    setNetPrefix_(nullptr);
}
