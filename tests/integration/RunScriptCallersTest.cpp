// The callers of the daemon that scripts/run.sh starts, as a newcomer meets
// them: checked from the first start against the credential that run.sh makes
// for the account that runs it, which the request tool sends by itself; open
// to everyone only when asked for with QN_DEMO=true.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace fs = std::filesystem;

namespace {

std::string accountOf(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : "";
}

// The README's command that it says what it answers: the first of the
// section on talking to the daemon.
std::vector<std::string> firstReadmeCommand() {
    const auto commands = pageCommands("README.md", "## Talking to the daemon");
    return commands.empty() ? std::vector<std::string>{} : commands.front();
}

// What the README says the first command prints.
void expectJidAnswer(const ToolRun& r) {
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("<WK_GetJIDResponse><version>Taskweave 10.2.0.0 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("</version><server>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<return>0</return></WK_GetJIDResponse>"), std::string::npos) << r.out;
}

// The words of a README command with more options after its port.
std::vector<std::string> withOptions(std::vector<std::string> words,
                                     const std::vector<std::string>& options) {
    words.insert(words.begin() + 3, options.begin(), options.end());
    return words;
}

// The regular files below a folder, by their path below it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(fs::relative(it->path(), folder).string());
        }
    }
    return files;
}

void expectPrivateFile(const std::string& path, uid_t owner) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_uid, owner) << path;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
}

// A random credential of the account of that run, in the run folder, and the
// table of the stand-in with the account's line: both the account's alone.
void expectCredentialMade(const ReadmeRun& run, uid_t owner) {
    const std::string credential = run.credential();
    EXPECT_TRUE(std::regex_match(credential, std::regex("[0-9a-f]{48}"))) << credential;
    expectPrivateFile(run.credentialFile(), owner);
    const std::string table = run.runDir() + "/etc/eauth.users";
    expectPrivateFile(table, owner);
    const std::vector<std::string> lines = readLines(table);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), accountOf(owner) + " " + credential), 1)
        << readFile(table);
    // The banner names where they are, never the credential.
    const std::string printed = run.output();
    EXPECT_NE(printed.find("callers         checked: the users and credentials of " + table),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(accountOf(owner) + "'s credential: " + run.credentialFile()),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find(credential), std::string::npos);
    // The single-sign-on key likewise: 16 random characters, the account's
    // alone, named and never shown.
    const std::string keyFile = run.runDir() + "/etc/sso-key";
    expectPrivateFile(keyFile, owner);
    const std::string key = readFile(keyFile);
    EXPECT_TRUE(std::regex_match(key, std::regex("[A-Za-z0-9+/]{16}\n"))) << key;
    EXPECT_NE(printed.find("single-sign-on key: " + keyFile), std::string::npos) << printed;
    EXPECT_EQ(printed.find(key.substr(0, 16)), std::string::npos);
}

// Ctrl-C: the daemon stops in order.
void expectStopped(ReadmeRun& run) {
    const int status = run.interrupt();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
}

// A flow of one batch job of the user that tells who it ran as, in
// output/who.out of the run folder.
std::string submitWho(const std::string& user) {
    const std::string flow = user + ":who";
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq MainEntry=\"" +
           flow + "\"><JobDef Name=\"" + flow + ":id\" ExecutionType=\"vyr\"><UserName Value=\"" +
           user +
           "\"/><JobCmdLine Value=\"id -un\"/><Stdout Value=\"who.out\"/></JobDef>"
           "<TaskweaveDef Name=\"" +
           flow + "\"><ActivityDef Name=\"id\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":id\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>";
}

std::string triggerWho(const std::string& user) {
    return "<WK_TriggerFlow><flowName>" + user +
           ":who</flowName><variableList></variableList></WK_TriggerFlow>";
}

}  // namespace

// What the issue saw: a request that names the account running the daemon
// (root on a fresh machine) with no credential stored a flow whose job then
// ran as that account. Now it is refused and nothing is stored or run; the
// same requests with the run folder's credential are served, and the
// README's first command answers as the README says, the credential found
// by the tool itself.
TEST(RunScriptCallers, WithoutTheRunFoldersCredentialNothingIsStoredOrRun) {
    ReadmeRun run;
    ASSERT_TRUE(run.start()) << run.output();
    const std::string account = accountOf(getuid());
    expectCredentialMade(run, getuid());
    const std::string credential = run.credential();
    const std::string flows = run.runDir() + "/work/storage/flow_storage";
    const std::string who = run.runDir() + "/output/who.out";

    // Without a credential, and with another's: refused, each with the text
    // that names the user.
    const std::map<std::string, std::string> withoutOne;
    const std::map<std::string, std::string> wrongOne = {{"QN-Credentials", "0123456789abcdef"}};
    for (const auto* fields : {&withoutOne, &wrongOne}) {
        for (const std::string& body : {submitWho(account), triggerWho(account)}) {
            const RawResponse r = sendRequest(run.port(), "WKScheduler", body, *fields, account);
            EXPECT_EQ(r.status, 401) << r.raw;
            EXPECT_EQ(r.statusLine.rfind("HTTP/1.0 401 ACCESS DENIED", 0), 0u) << r.raw;
            EXPECT_EQ(r.body, "Authentication failed for user [" + account + "]") << r.raw;
        }
    }
    EXPECT_EQ(filesBelow(flows), std::vector<std::string>{});
    EXPECT_EQ(entryNames(run.runDir() + "/work/storage/flow_instance_storage/active"),
              std::vector<std::string>{});

    // The same requests with the credential: the flow is stored, its first
    // instance is the one triggered now, and its job runs once.
    const std::map<std::string, std::string> right = {{"QN-Credentials", credential}};
    RawResponse r = sendRequest(run.port(), "WKScheduler", submitWho(account), right, account);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(elementText(r.body, "return"), "0") << r.raw;
    EXPECT_TRUE(eventually([&] { return !filesBelow(flows).empty(); }));
    r = sendRequest(run.port(), "WKScheduler", triggerWho(account), right, account);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(elementText(r.body, "instanceId"), "1") << r.raw;
    const std::string query = "<WK_GetInstanceInfo><id>1</id></WK_GetInstanceInfo>";
    ASSERT_TRUE(eventually(
        [&] {
            return elementText(
                       sendRequest(run.port(), "WKInstanceManager", query, right, account).body,
                       "state") == "2";
        },
        120))
        << run.output();
    EXPECT_EQ(readFile(who), account + "\n");

    // The README's first command, as typed, by the account that started the
    // daemon: the tool sends the credential by itself.
    const std::vector<std::string> first = firstReadmeCommand();
    ASSERT_EQ(first.size(), 5u);
    expectJidAnswer(run.step(first));

    // Another user named, or a credential file of the wrong one: refused, and
    // the tool says why on one line.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string user;
        std::string says;
    };
    TempDir files;
    const Case cases[] = {
        {"another user",
         {"-u", "nobody"},
         "nobody",
         "it checks its callers, and no credential was sent for nobody"},
        {"a wrong credential",
         {"-c", files.write("wrong", "0123456789abcdef\n")},
         account,
         "it did not accept " + account + " with the credential of " + files.file("wrong")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun refused = run.step(withOptions(first, c.options));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "Authentication failed for user [" + c.user + "]\n");
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
        EXPECT_NE(refused.err.find("the daemon refused the request (status 401): " + c.says),
                  std::string::npos)
            << refused.err;
    }
    expectStopped(run);
    EXPECT_EQ(run.output().find(credential), std::string::npos);
}

// The credential is made once: a later start of the run folder keeps it and
// the table, with the user the README's way added to it; that user is served
// with his own credential at once, without a restart.
TEST(RunScriptCallers, TheCredentialAndTheUsersAddedStayForTheNextStart) {
    ReadmeRun run;
    ASSERT_TRUE(run.start()) << run.output();
    const std::string credential = run.credential();
    const std::string table = run.runDir() + "/etc/eauth.users";
    const std::string before = readFile(table);
    const std::string key = readFile(run.runDir() + "/etc/sso-key");
    writeFile(table, before + "wkuser secret-1\n");
    TempDir files;
    const std::vector<std::string> first = firstReadmeCommand();
    ASSERT_FALSE(first.empty());
    const std::vector<std::string> asWkuser =
        withOptions(first, {"-u", "wkuser", "-c", files.write("wkcred", "secret-1\n")});
    expectJidAnswer(run.step(asWkuser));

    expectStopped(run);
    ASSERT_TRUE(run.start()) << run.output();
    EXPECT_EQ(run.credential(), credential);
    EXPECT_EQ(readFile(table), before + "wkuser secret-1\n");
    EXPECT_EQ(readFile(run.runDir() + "/etc/sso-key"), key);
    expectCredentialMade(run, getuid());
    expectJidAnswer(run.step(first));
    expectJidAnswer(run.step(asWkuser));
}

// QN_DEMO=true opens the daemon, as the README says: any request is served as
// the user it names, unchecked, and the banner says so.
TEST(RunScriptCallers, QnDemoAcceptsEveryCallerAndTheBannerSaysSo) {
    ReadmeRun run({"WK_QN_CONF=QN_DEMO=true"});
    ASSERT_TRUE(run.start()) << run.output();
    EXPECT_NE(run.output().find("callers         NOT checked (QN_DEMO=true): anyone who reaches "
                                "the port acts as any user\n"),
              std::string::npos)
        << run.output();
    for (const char* user : {"root", "nobody"}) {
        const RawResponse r =
            sendRequest(run.port(), "WKServerInfoService", "<WK_GetJID/>", {}, user);
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), "0") << r.raw;
    }
}

// A plain user's run.sh: the credential is that user's, which the tool finds
// for him alone; root, named without it, and another account, which cannot
// read it, are refused.
TEST(RunScriptCallers, APlainUsersRunChecksCallersAgainstThatUsersCredential) {
    if (getuid() != 0) {
        GTEST_SKIP() << "only root can start run.sh as another account";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    const passwd* user = getpwnam("wkuser");
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    ReadmeRun run({}, "wkuser");
    ASSERT_TRUE(run.start()) << run.output();
    expectCredentialMade(run, uid);
    const std::vector<std::string> first = firstReadmeCommand();
    ASSERT_FALSE(first.empty());
    expectJidAnswer(run.step(first));

    // The same command typed by root, naming root, and by another account,
    // naming wkuser: neither sends the credential.
    std::vector<std::string> command = asRun(first, std::to_string(run.port()), "");
    command[0] = run.programs() + "/wkrequest";
    const passwd* other = getpwnam("wkadmin");
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* name;
        std::vector<std::string> prefix;
        std::string user;
    };
    const Case cases[] = {
        {"root", {}, "root"},
        {"another account",
         {"/usr/bin/setpriv", "--reuid=" + std::to_string(other->pw_uid),
          "--regid=" + std::to_string(other->pw_gid), "--init-groups", "/usr/bin/env",
          "USER=wkadmin"},
         "wkuser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.prefix;
        words.insert(words.end(), command.begin(), command.end());
        words.insert(words.end() - 2, {"-u", c.user});
        const ToolRun r = runTool(words, "", run.tree());
        EXPECT_EQ(r.status, 1) << r.err << r.out;
        EXPECT_EQ(r.out, "Authentication failed for user [" + c.user + "]\n");
        EXPECT_NE(r.err.find("no credential was sent for " + c.user), std::string::npos) << r.err;
    }
}
