// The listing commands in the forms their readers parse, and the fault
// switches that make a command fail the ways a real cluster's do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "SimRecords.h"
#include "support/Poll.h"

// Each case gives a command, the exit code it must end with and pieces its answer must hold. A
// piece such as "\nnormal " pins a name to the start of a line and ends it with a blank, so
// neither the heading nor a longer name can match it.
TEST(Queries, ListingsAnswerInTheirColumns) {
    SimCluster cluster;
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> holds;
    } cases[] = {
        {"vqhosts", {"-b"}, 255, {"illegal option"}},
        {"vqhosts", {"-w"}, 0, {"HOST_NAME", "\n" + localHostName() + " "}},
        {"vqhosts", {"-l", localHostName()}, 0, {"STATUS", "ok"}},
        {"vyhosts", {"-w"}, 0, {"HOST_NAME", "\n" + localHostName() + " ", " Yes "}},
        {"vyhosts", {"-l", localHostName()}, 0, {"HOST_NAME:", "type", "RESOURCES:"}},
        {"vqqueues", {"-w"}, 0, {"QUEUE_NAME", "\nnormal "}},
        {"vqqueues", {"-l", "normal"}, 0, {"QUEUE: normal"}},
        {"vqqueues", {"-l", "other"}, 255, {"No such queue"}},
        {"vqparams", {"-l"}, 0, {"MAX_USER_PRIORITY = 100"}},
        {"vqapp", {"-w"}, 0, {"No application profile"}},
        {"vqsla", {}, 0, {"No service class"}},
        {"vyid", {"-V"}, 0, {"VYR 10.1"}},
    };
    for (const Case& c : cases) {
        SimCluster::Result r = cluster.run(c.program, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program << " " << r.err;
        // Both streams are searched together, so a case need not say whether a piece comes from
        // the listing or from an error message.
        std::string text = r.out + r.err;
        for (const std::string& piece : c.holds) {
            EXPECT_NE(text.find(piece), std::string::npos) << c.program << ": " << text;
        }
    }
}

TEST(Queries, FaultSwitchesMakeCommandsFail) {
    SimCluster cluster;
    // Each line names a command and then its fault. The second makes vqsub exit with 3 and print
    // the rest of the line, plus a newline, as its whole error text.
    cluster.setFaults("vqparams down\nvqsub exit 3 Request from a non-registered host\n");
    SimCluster::Result down = cluster.run("vqparams", {"-l"});
    EXPECT_NE(down.err.find("VYR is down"), std::string::npos) << down.err;
    EXPECT_NE(down.exitCode, 0);
    SimCluster::Result failed = cluster.run("vqsub", {"true"});
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.err, "Request from a non-registered host\n");
    // Other commands are untouched, and nothing was submitted.
    EXPECT_EQ(cluster.run("vqhosts", {"-w"}).exitCode, 0);
    EXPECT_TRUE(cluster.recordLines().empty());

    // The star covers vqsub too. The command is started without waiting for it, since a hung one
    // would never return to the test.
    cluster.setFaults("* hang\n");
    pid_t hung = cluster.start("vqsub", {"true"});
    // It neither submits nor ends by itself; a signal ends it.
    EXPECT_TRUE(eventually([&] {
        // The state letter follows the program's name in parentheses, so ") S " means the process
        // sleeps.
        std::string stat = readFile("/proc/" + std::to_string(hung) + "/stat");
        return stat.find(") S ") != std::string::npos;
    }));
    kill(hung, SIGTERM);
    int status = 0;
    // Reaping the process also yields its status, which tells an end by signal from an ordinary
    // exit.
    ASSERT_EQ(waitpid(hung, &status, 0), hung);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(cluster.recordLines().empty());

    // Empty text takes the faults away, and the same submission succeeds again.
    cluster.setFaults("");
    EXPECT_EQ(cluster.run("vqsub", {"true"}).exitCode, 0);
}
