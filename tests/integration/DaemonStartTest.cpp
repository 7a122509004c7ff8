// The real wksrv binary: its banner, the root test, serving on a loopback port
// and refusing a port that another daemon holds; the process it runs in is the
// one its operator started, however started, with the environment it was given.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

struct CommandRun {
    int status = -1;
    std::string err;
};

// Runs the binary with the arguments and collects standard error; the
// program run may be another that runs it (the dynamic loader).
CommandRun runBinary(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& program = {DaemonRunner::binary()}) {
    TempDir dir;
    std::string errPath = dir.file("stderr");
    std::string command;
    for (const std::string& word : program) {
        command += (command.empty() ? "'" : " '") + word + "'";
    }
    for (const std::string& a : arguments) {
        command += " '" + a + "'";
    }
    command += " 2>'" + errPath + "' </dev/null";
    CommandRun run;
    run.status = system(command.c_str());
    run.err = readFile(errPath);
    return run;
}

// The program that loads the binary, as its ELF header names it (empty when
// it names none).
std::string interpreterOf(const std::string& binary) {
    std::ifstream in(binary, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return std::string();
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) {
            return std::string();
        }
        if (segment.p_type == PT_INTERP) {
            std::string path(segment.p_filesz, '\0');
            in.seekg(static_cast<std::streamoff>(segment.p_offset));
            in.read(path.data(), static_cast<std::streamsize>(path.size()));
            return path.substr(0, path.find('\0'));
        }
    }
    return std::string();
}

// A process's environment as /proc shows it: what it began with.
std::map<std::string, std::string> environmentOf(pid_t pid) {
    std::map<std::string, std::string> variables;
    std::istringstream entries(readFile("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(entries, entry, '\0');) {
        const size_t equals = entry.find('=');
        variables[entry.substr(0, equals)] =
            equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    }
    return variables;
}

}  // namespace

TEST(DaemonStart, VersionBannerGoesToStandardErrorAndExitsZero) {
    for (const char* option : {"-V", "-Vx"}) {
        CommandRun run = runBinary({option, "-d", "/nonexistent", "-3"});
        ASSERT_TRUE(WIFEXITED(run.status)) << option;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << option;
        EXPECT_NE(run.err.find("Taskweave"), std::string::npos) << option << ": " << run.err;
        EXPECT_NE(run.err.find(", "), std::string::npos) << run.err;
    }
}

TEST(DaemonStart, OrdinaryUserIsRefusedInProductionMode) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to start the daemon as another user";
    }
    for (int level : {0, 1}) {
        DaemonRunner::Options options;
        options.commandPrefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups"};
        options.debugLevel = level;
        options.waitUntilListening = false;
        // That user may not enter the folder of this checkout.
        options.copyProgramsToRunDir = true;
        if (level == 0) {
            // Level 0 has no option: it comes from the configuration.
            options.debugLevel = 1;
            options.conf["QN_DEBUG_LEVEL"] = "0";
        }
        DaemonRunner daemon(options);
        ASSERT_TRUE(daemon.start());
        int status = daemon.waitForExit(60);
        ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
        EXPECT_EQ(WEXITSTATUS(status), 203) << daemon.log();
        EXPECT_NE(daemon.log().find("Quelm: Real uid is 65534, not root"), std::string::npos)
            << daemon.log();
        EXPECT_NE(daemon.log().find("wksrv failed to start."), std::string::npos) << daemon.log();
    }
}

TEST(DaemonStart, ServesOnLoopbackAndLogsTheBatchVersion) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("Quelm server is using VYR version 10.1")) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("Finished Recovery (10 Steps in Total).")) << daemon.log();
    RawResponse answer = sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>");
    EXPECT_EQ(answer.status, 200) << answer.raw;
}

TEST(DaemonStart, RecoveryStepsAreLoggedInOrder) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog("Finished Recovery (10 Steps in Total)."));
    std::string log = daemon.log();
    size_t at = log.find("Starting Recovery (10 Steps in Total).");
    ASSERT_NE(at, std::string::npos);
    for (int step = 1; step <= 10; ++step) {
        std::string suffix = "(Step " + std::to_string(step) + " of 10).";
        size_t start = log.find("Starting ", at + 1);
        size_t finish = log.find("Finished ", start);
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(log.compare(log.find('(', start), suffix.size(), suffix), 0) << step;
        EXPECT_EQ(log.compare(log.find('(', finish), suffix.size(), suffix), 0) << step;
        at = finish;
    }
    size_t nine = log.find("Finished Event Switchboard Recovery (Step 9 of 10).");
    size_t wait = log.find("Waiting for event queue to be cleared up.", nine);
    size_t ten = log.find("Starting All Event Generator Recovery (Step 10 of 10).");
    EXPECT_LT(wait, ten);
}

TEST(DaemonStart, SecondDaemonOnTheSamePortExits203AfterTheBindFailure) {
    DaemonRunner first;
    ASSERT_TRUE(first.start()) << first.log();
    DaemonRunner::Options options;
    options.port = first.port();
    options.waitUntilListening = false;
    DaemonRunner second(options);
    ASSERT_TRUE(second.start());
    int status = second.waitForExit(60);
    ASSERT_TRUE(WIFEXITED(status)) << second.log();
    EXPECT_EQ(WEXITSTATUS(status), 203) << second.log();
    std::string log = second.log();
    size_t bind = log.find("bind()");
    size_t unable = log.find("WKSocket::WKSocket(): Unable to create socket.");
    EXPECT_NE(bind, std::string::npos) << log;
    EXPECT_NE(unable, std::string::npos) << log;
    EXPECT_LT(bind, unable);
    EXPECT_NE(log.find("wksrv failed to start."), std::string::npos);
    // The first daemon still serves.
    EXPECT_EQ(sendRequest(first.port(), "WKServerInfoService", "<WK_IsRealtime/>").status, 200);
}

TEST(DaemonStart, AConfigurationThatCannotBeReadExits203) {
    TempDir empty;
    CommandRun run =
        runBinary({"-d", empty.path(), "-p", std::to_string(DaemonRunner::freePort()), "-3"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 203) << run.err;
    EXPECT_NE(run.err.find("Error reading " + empty.path() + "//qn.conf configuration file."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("wksrv failed to start."), std::string::npos) << run.err;
}

// However the operator starts the program, it answers as itself: through the
// dynamic loader (the loader is then the program the kernel started, and the
// daemon's file its argument) and through a link of another name.
TEST(DaemonStart, VersionAnswersThroughTheLoaderAndThroughALink) {
    TempDir dir;
    const std::string link = dir.file("wk-prod");
    std::filesystem::create_symlink(DaemonRunner::binary(), link);
    const std::string loader = interpreterOf(DaemonRunner::binary());
    ASSERT_FALSE(loader.empty()) << "the daemon names no program that loads it";
    const struct {
        const char* way;
        std::vector<std::string> program;
    } ways[] = {
        {"the binary", {DaemonRunner::binary()}},
        {"the dynamic loader", {loader, DaemonRunner::binary()}},
        {"a link", {link}},
    };
    for (const auto& way : ways) {
        CommandRun run = runBinary({"-V"}, way.program);
        ASSERT_TRUE(WIFEXITED(run.status)) << way.way << ": " << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << way.way << ": " << run.err;
        EXPECT_NE(run.err.find("Taskweave"), std::string::npos) << way.way << ": " << run.err;
    }
}

// Started through a link named as its operator names the service, the daemon
// is found by that name, and its environment is the one it was given: nothing
// added, nothing taken away.
TEST(DaemonStart, StartedThroughALinkKeepsItsNameAndTheEnvironmentItWasGiven) {
    TempDir dir;
    const std::string link = dir.file("wk-prod");
    std::filesystem::create_symlink(DaemonRunner::binary(), link);
    DaemonRunner::Options options;
    options.binary = link;
    options.env = {{"WK_GIVEN_BY_THE_OPERATOR", "yes"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog("Finished Recovery (10 Steps in Total).")) << daemon.log();
    const std::string proc = "/proc/" + std::to_string(daemon.pid());
    EXPECT_EQ(readFile(proc + "/comm"), "wk-prod\n");
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/exe"),
              std::filesystem::canonical(DaemonRunner::binary()));
    const std::map<std::string, std::string> given = daemon.environment();
    ASSERT_EQ(given.count("WK_GIVEN_BY_THE_OPERATOR"), 1u);
    const std::map<std::string, std::string> seen = environmentOf(daemon.pid());
    for (const auto& [name, value] : seen) {
        auto found = given.find(name);
        EXPECT_TRUE(found != given.end() && found->second == value)
            << name << "=" << value << " was not given";
    }
    for (const auto& [name, value] : given) {
        EXPECT_EQ(seen.count(name), 1u) << name << " was given and is gone";
    }
    // It serves as the daemon it is.
    EXPECT_EQ(sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>").status, 200);
}
