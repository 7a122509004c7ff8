// The variable requests against the real daemon: scopes named directly,
// with the access rule for them, the variables of instances and of their
// items, what the variable log and the history keep, and the log's clean-up
// at a restart.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/WKArchive.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// Returns the raw answer without checking it, for tests that expect a refusal by status or need
// another user for a removal.
RawResponse variableRequest(const DaemonRunner& daemon, const std::string& request,
                            const std::string& params, const std::string& user = "root") {
    return sendRequest(daemon.port(), "WKDaemonReconfig",
                       "<" + request + ">" + params + "</" + request + ">", {}, user);
}

// Gives back the return code as text. The status must be 200 even when the list is refused, since
// errors in the list are told by the code in the body.
std::string setVars(const DaemonRunner& daemon, const std::string& params,
                    const std::string& user = "root") {
    RawResponse r = variableRequest(daemon, "WK_SetVariableValues", params, user);
    EXPECT_EQ(r.status, 200) << params << r.raw;
    return elementText(r.body, "return");
}

std::string removeVars(const DaemonRunner& daemon, const std::string& params) {
    RawResponse r = variableRequest(daemon, "WK_RemoveVariableValues", params);
    EXPECT_EQ(r.status, 200) << params << r.raw;
    return elementText(r.body, "return");
}

// The "variables" element of the answer, and its return code after "|".
std::string getVars(const DaemonRunner& daemon, const std::string& scope) {
    // An empty scope is answered by a self-closed element without an end tag, so the text is then
    // cut at the first closing bracket and the result is "<variables/>|0". Otherwise the cut
    // includes the end tag, which is 12 characters long. With no such element in the body the
    // result starts with "|".
    RawResponse r = variableRequest(daemon, "WK_GetVariableValues", "<scope>" + scope + "</scope>");
    size_t open = r.body.find("<variables");
    size_t close = r.body.find("</variables>");
    std::string variables;
    if (open != std::string::npos) {
        variables = close == std::string::npos
                        ? r.body.substr(open, r.body.find('>', open) - open + 1)
                        : r.body.substr(open, close + 12 - open);
    }
    return variables + "|" + elementText(r.body, "return");
}

// Whether the scope's answer holds the part (instances have variables of
// their own besides those a test sets).
::testing::AssertionResult holds(const DaemonRunner& daemon, const std::string& scope,
                                 const std::string& part) {
    // The part is matched as plain text, so callers pass the tags with the value, as in
    // "<W>1</W>". An opening tag alone, such as "<A>", asks whether the name is there with
    // whatever value.
    std::string answer = getVars(daemon, scope);
    if (answer.find(part) == std::string::npos) {
        return ::testing::AssertionFailure() << answer;
    }
    return ::testing::AssertionSuccess();
}

std::string scoped(const std::string& scope, const std::string& list) {
    return "<scope>" + scope + "</scope><varlist>" + list + "</varlist>";
}

std::string variableLog(const DaemonRunner& daemon) {
    return readFile(daemon.workDir() + "/variable/variable.log");
}

// The daemon's instance id counter as if the instances up to that id had
// been made before its start (none of them stored).
void instancesMadeBefore(const DaemonRunner& daemon, long last) {
    // Call this before the daemon starts, so that it reads the counter when it comes up. The
    // storage directory may not exist yet in a fresh work directory, so it is made here.
    std::filesystem::create_directories(daemon.workDir() + "/storage");
    WKArchive counter(daemon.workDir() + "/storage/persistent_counter", WKArchive::WRITE);
    counter << last;
    counter.close();
}

// Joins the log files numbered 0 to 9, so a search does not depend on which of them took the
// record.
std::string historyText(const DaemonRunner& daemon) {
    std::string all;
    for (int i = 0; i < 10; ++i) {
        all += readFile(daemon.workDir() + "/history/history.log." + std::to_string(i));
    }
    return all;
}

}  // namespace

TEST(VariableRequests, AGlobalVariableIsSetLoggedRecordedAndKeptOverARestart) {
    DaemonRunner daemon;
    // With the counter at 20, id 17 counts as already used, and no instance 17 is stored. That is
    // what lets the restart drop the scope "17:daily"; an id above the counter would be kept, as
    // 999 is in the instance test below.
    instancesMadeBefore(daemon, 20);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // The empty scope and "0" both reach the global scope, but they are logged under different
    // list names and worded differently in the history. Reading the empty scope gives both
    // variables back together.
    EXPECT_EQ(setVars(daemon, scoped("", "DAY=mon")), "0");
    EXPECT_EQ(setVars(daemon, scoped("0", "OLD=1")), "0");
    EXPECT_EQ(setVars(daemon, scoped("17:daily", "DAY=mon;RUN=2")), "0");
    std::string log = variableLog(daemon);
    EXPECT_NE(log.find("add 0 QN_GLOBAL_VARIABLE_LIST=DAY=mon\n"), std::string::npos) << log;
    EXPECT_NE(log.find("add 0 QN_FLOW_VARIABLE_LIST=OLD=1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("add 17:daily QN_FLOW_VARIABLE_LIST=DAY=mon;RUN=2\n"), std::string::npos)
        << log;
    // The history is polled, as a record may reach its file after the request has been answered.
    EXPECT_TRUE(eventually([&] {
        std::string history = historyText(daemon);
        return history.find("\"DAEMON\" \"root\" ") != std::string::npos &&
               history.find("\"daemon\" \"Add global variables DAY=mon\"") != std::string::npos &&
               history.find("\"0\" \"Add user variables OLD=1\"") != std::string::npos;
    })) << historyText(daemon);
    EXPECT_EQ(getVars(daemon, ""), "<variables><DAY>mon</DAY><OLD>1</OLD></variables>|0");

    // The daemon has to exit by itself rather than by a signal before it is started again on the
    // same work directory.
    ASSERT_TRUE(WIFEXITED(daemon.stop()));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(getVars(daemon, ""), "<variables><DAY>mon</DAY><OLD>1</OLD></variables>|0");
    // The scope "17:daily" is that of an instance made before and no longer
    // stored: the restart dropped it.
    EXPECT_EQ(getVars(daemon, "17:daily"), "<variables/>|0");
    // The scope is gone from the log file as well as from memory, so a further restart could not
    // bring it back.
    EXPECT_EQ(variableLog(daemon).find("17:daily"), std::string::npos) << variableLog(daemon);
}

TEST(VariableRequests, RequestsAnswerByTheirLists) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    struct Case {
        const char* request;
        const char* params;
        const char* answer;
    };
    // The cases run in order on one daemon and build up scope "5:f". A name starting with a digit
    // or an empty entry between two semicolons gives 51, while one trailing semicolon is accepted.
    // In "D=1;;E=2" D is stored and E is not reached. "V=a=b" splits at its first equals sign, so
    // the value is "a=b". In the answer a bracket becomes its character code in eight binary
    // digits between double underscores, since an XML name cannot hold it.
    const Case cases[] = {
        {"set", "<scope>5:f</scope><varlist>A=1;2B=3</varlist>", "51"},
        {"set", "<scope>5:f</scope><varlist>C=1;</varlist>", "0"},
        {"set", "<scope>5:f</scope><varlist>D=1;;E=2</varlist>", "51"},
        {"set", "<scope>5:f</scope><varlist>L[1]=x;V=a=b</varlist>", "0"},
        {"set", "<scope>5:f x</scope><varlist>Z=1</varlist>", "51"},
        {"remove", "<scope>5:f</scope><varlist>NONE</varlist>", "50"},
        {"remove", "<scope>5:f</scope><varlist>C</varlist>", "0"},
    };
    for (const Case& c : cases) {
        std::string answer = std::string(c.request) == "set" ? setVars(daemon, c.params)
                                                             : removeVars(daemon, c.params);
        EXPECT_EQ(answer, c.answer) << c.request << " " << c.params;
    }
    // Entries before a bad one stay; brackets come back spelled out.
    EXPECT_EQ(getVars(daemon, "5:f"),
              "<variables><A>1</A><D>1</D><L__01011011__1__01011101__>x</"
              "L__01011011__1__01011101__><V>a=b</V></variables>|0");
    EXPECT_EQ(getVars(daemon, "no:such"), "<variables/>|0");
    // Leaving out the scope element is not the same as sending it empty: without a scope or an
    // instance id the request is refused by its status with no body, so there is no return code to
    // read.
    for (const char* request : {"WK_SetVariableValues", "WK_RemoveVariableValues"}) {
        RawResponse r = variableRequest(daemon, request, "<varlist>A=1</varlist>");
        EXPECT_EQ(r.status, 407) << r.raw;
        EXPECT_TRUE(r.body.empty()) << r.raw;
    }
    EXPECT_EQ(variableRequest(daemon, "WK_GetVariableValues", "").status, 407);
}

TEST(VariableRequests, ScopesNamedDirectlyAreForAdministratorsUnlessTheSettingFreesThem) {
    WK_REQUIRE_TEST_ACCOUNTS();
    struct Case {
        const char* limit;  // QN_LIMIT_MODIFY_GLOBALVAR, or none
        // The answer for each user, in the order of kUsers.
        const char* answers[4];
    };
    const char* const kUsers[] = {"wkuser", "wkadmin", "wkctl", "guest"};
    // Leaving the setting out gives the same answers as "true": the two administrators may change
    // the global scope and wkuser may not. "false" lets wkuser in as well, but guest is still
    // refused with 7.
    const Case cases[] = {
        {nullptr, {"7", "0", "0", "7"}},
        {"false", {"0", "0", "0", "7"}},
        {"true", {"7", "0", "0", "7"}},
    };
    // Each setting gets a daemon of its own, because it is passed in the configuration the daemon
    // is started with.
    for (const Case& c : cases) {
        DaemonRunner::Options options;
        options.conf = {{"QN_ADMINS", "wkadmin"}, {"QN_CONTROL_ADMINS", "wkctl"}};
        if (c.limit != nullptr) {
            options.conf["QN_LIMIT_MODIFY_GLOBALVAR"] = c.limit;
        }
        options.runDirOwner = "wkadmin";
        DaemonRunner daemon(options);
        ASSERT_TRUE(daemon.start()) << daemon.log();
        // The bound has to match the length of kUsers and of the answers in each case.
        for (int u = 0; u < 4; ++u) {
            std::string label =
                std::string(c.limit != nullptr ? c.limit : "unset") + " " + kUsers[u];
            // Set and removal are paired per user, so an accepted user takes G away again and the
            // next one starts without it. A refused user gets 7 for the removal too, not the 50
            // for a missing name, so access is decided before the variable is looked up.
            EXPECT_EQ(setVars(daemon, scoped("", "G=1"), kUsers[u]), c.answers[u]) << label;
            RawResponse r =
                variableRequest(daemon, "WK_RemoveVariableValues", scoped("", "G"), kUsers[u]);
            // Removal is guarded alike; a refused set left nothing to remove.
            EXPECT_EQ(elementText(r.body, "return"), c.answers[u]) << label << r.raw;
        }
    }
}

// Instances.

namespace {

// A flow "fa" with a flow array "arr" of the elements 3 to 5 and a sub-flow
// "sub", each running a job the agent leaves running; and flows "good" and
// "bad" of one job each, which the agent ends Done and Exit.
std::string flowDocument() {
    return "<TaskweaveReq MainEntry=\"root:fa\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:fa:arr:first\"><UserName Value=\"root\"/>"
           "<Command Value=\"/bin/true\"/></JobDef>"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:fa:sub:step\"><UserName Value=\"root\"/>"
           "<Command Value=\"/bin/true\"/></JobDef>"
           "<TaskweaveDef Name=\"root:fa\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" "
           "ImplementRefer=\"root:fa:arr\" FirstElement=\"3\" LastElement=\"5\"/>"
           "<ActivityDef Name=\"sub\" ImplementType=\"SubFlow\" ImplementRefer=\"root:fa:sub\"/>"
           "</TaskweaveDef>"
           "<TaskweaveDef Name=\"root:fa:arr\"><ActivityDef Name=\"first\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:fa:arr:first\"/></TaskweaveDef>"
           "<TaskweaveDef Name=\"root:fa:sub\"><ActivityDef Name=\"step\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:fa:sub:step\"/></TaskweaveDef></TaskweaveReq>";
}

// The name is used for the flow, its job and the reference between them, and these must agree. For
// "bad" the job is "root:bad:step", which holds the text "bad:" that the fixture gives the agent
// for jobs to fail.
std::string oneJobFlow(const std::string& name) {
    return "<TaskweaveReq MainEntry=\"root:" + name +
           "\" Operation=\"Schedule\" Owner=\"root\"><JobDef ExecutionType=\"vyr\" Name=\"root:" +
           name +
           ":step\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>"
           "<TaskweaveDef Name=\"root:" +
           name +
           "\"><ActivityDef Name=\"step\" "
           "ImplementType=\"Job\" ImplementRefer=\"root:" +
           name +
           ":step\"/></TaskweaveDef>"
           "</TaskweaveReq>";
}

// Keeps one DaemonRunner for the whole test, so that a stop followed by another start works on the
// same directories and finds the instances and variables of the first run.
class InstanceVariables : public ::testing::Test {
  protected:
    void start(bool autoRun) {
        // The variable log is seeded on the first start alone and before the daemon runs, since
        // recovery reads it as the daemon comes up. Writing it again on a later start would wipe
        // out what the first run had logged.
        if (daemon == nullptr) {
            DaemonRunner::Options o;
            o.binary = DaemonRunner::testBinary();
            daemon = std::make_unique<DaemonRunner>(o);
            daemon->setEnv("WK_TEST_AGENT_LOG", daemon->dir().file("agent.log"));
            // A scope of an instance not made yet.
            std::filesystem::create_directories(daemon->workDir() + "/variable");
            writeFile(daemon->workDir() + "/variable/variable.log",
                      "add 999:root:gone QN_FLOW_VARIABLE_LIST=X=1;\n"
                      "add 0 QN_GLOBAL_VARIABLE_LIST=KEEP=1\n");
        }
        // Set on each start, so a test can first leave its jobs running and then restart with an
        // agent that finishes them.
        daemon->setEnv("WK_TEST_AGENT_AUTORUN", autoRun ? "1" : "0");
        daemon->setEnv("WK_TEST_AGENT_EXIT", "bad:");
        // A failed ASSERT leaves just this function, not the test that called it. The same holds
        // for submit.
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    }

    void submit(const std::string& document) const {
        RawResponse r = sendRequest(daemon->port(), "WKScheduler",
                                    "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" +
                                        document + "]]></xmlFlowDef></WK_SubmitFlow>");
        ASSERT_EQ(elementText(r.body, "return"), "0") << r.raw;
    }

    // Adds the owner, so "fa" triggers "root:fa", and returns the new instance's id as text. It
    // checks nothing itself; callers compare the id or wait on the state of that instance.
    std::string trigger(const std::string& name) const {
        RawResponse r = sendRequest(daemon->port(), "WKScheduler",
                                    "<WK_TriggerFlow><flowName>root:" + name +
                                        "</flowName><variableList></variableList>"
                                        "</WK_TriggerFlow>");
        return elementText(r.body, "instanceId");
    }

    // The state comes back as the number's text. In these tests "2" is a done instance, "3" one
    // that exited and "4" a killed one.
    std::string state(const std::string& id) const {
        RawResponse r = sendRequest(daemon->port(), "WKInstanceManager",
                                    "<WK_GetInstanceInfo><id>" + id + "</id></WK_GetInstanceInfo>");
        return elementText(r.body, "state");
    }

    std::unique_ptr<DaemonRunner> daemon;
};

// With an id given, the scope is named from the flow on, without instance and owner: id 1 and
// "fa:arr" mean the scope "1:root:fa:arr".
std::string item(const std::string& id, const std::string& scope, const std::string& list,
                 const std::string& extra = "") {
    return "<id>" + id + "</id><scope>" + scope + "</scope><varlist>" + list + "</varlist>" + extra;
}

}  // namespace

TEST_F(InstanceVariables, ItemsOfAnInstanceTakeVariablesWhileItIsNotDoneOrKilled) {
    start(false);
    // Recovery kept the scope of the instance not made yet: the one later
    // given id 999 reads it.
    std::string log = readFile(daemon->workDir() + "/variable/variable.log");
    EXPECT_NE(log.find("add 999:root:gone QN_FLOW_VARIABLE_LIST=X=1;"), std::string::npos) << log;
    EXPECT_NE(log.find("add 0 QN_GLOBAL_VARIABLE_LIST=KEEP=1"), std::string::npos) << log;

    submit(flowDocument());
    const std::string id = trigger("fa");
    ASSERT_EQ(id, "1") << daemon->log();
    // Elements 3, 4 and 5 of the array submit one job each and the sub-flow a fourth. Waiting for
    // four submits makes sure the items are there before variables are set on them.
    ASSERT_TRUE(eventually([&] {
        return countOf(readFile(daemon->dir().file("agent.log")), "submit") >= 4;
    })) << daemon->log();

    // An id without a scope means the instance's main flow, here "1:root:fa".
    EXPECT_EQ(setVars(*daemon, "<id>1</id><varlist>W=1</varlist>"), "0");
    EXPECT_TRUE(holds(*daemon, "1:root:fa", "<W>1</W>"));
    // Setting on the array stores the variable in the array's scope and in those of its elements,
    // which is why each one is read on its own below.
    EXPECT_EQ(setVars(*daemon, item(id, "fa:arr", "A=2")), "0");
    for (const char* scope :
         {"1:root:fa:arr", "1:root:fa:arr(3)", "1:root:fa:arr(4)", "1:root:fa:arr(5)"}) {
        EXPECT_TRUE(holds(*daemon, scope, "<A>2</A>")) << scope;
    }
    // The array ends at element 5, so the set made no scope for a sixth.
    EXPECT_EQ(getVars(*daemon, "1:root:fa:arr(6)"), "<variables/>|0");
    EXPECT_EQ(setVars(*daemon, item(id, "fa:sub", "S=3")), "0");
    EXPECT_TRUE(holds(*daemon, "1:root:fa:sub", "<S>3</S>"));
    // An item the flow does not have is answered with 50, and the same request marked as a
    // submission form is accepted and stored under the name as given.
    EXPECT_EQ(setVars(*daemon, item(id, "fa:none", "N=1")), "50");
    EXPECT_EQ(
        setVars(*daemon, item(id, "fa:none", "N=1", "<isSubmissionForm>true</isSubmissionForm>")),
        "0");
    EXPECT_EQ(getVars(*daemon, "1:root:fa:none"), "<variables><N>1</N></variables>|0");
    // The item exists, so it is the name starting with a digit that is refused. The next request
    // has a good list but an id that belongs to no instance, and that has a code of its own.
    EXPECT_EQ(setVars(*daemon, item(id, "fa:sub", "9X=1")), "51");
    EXPECT_EQ(setVars(*daemon, "<id>77</id><varlist>W=1</varlist>"), "8004");
    // Removal: the array's own scope, then every element.
    EXPECT_EQ(removeVars(*daemon, "<id>1</id><scope>fa:arr</scope><varlist>A</varlist>"), "0");
    EXPECT_FALSE(holds(*daemon, "1:root:fa:arr(4)", "<A>"));
    // The first removal also cleared the elements, so the repeat finds nothing and answers 50, as
    // removing an unknown name does.
    EXPECT_EQ(removeVars(*daemon, "<id>1</id><scope>fa:arr</scope><varlist>A</varlist>"), "50");
    EXPECT_EQ(removeVars(*daemon, "<id>1</id><varlist>W</varlist>"), "0");
    EXPECT_EQ(removeVars(*daemon, "<id>1</id><varlist>W</varlist>"), "50");

    // Killed: no more changes.
    RawResponse killed = sendRequest(daemon->port(), "WKInstanceManager",
                                     "<WK_KillInstance><id>1</id></WK_KillInstance>");
    ASSERT_EQ(elementText(killed.body, "return"), "0") << killed.raw;
    // The kill is answered before the instance has necessarily reached the killed state, so the
    // refusal is tested after the state shows it.
    ASSERT_TRUE(eventually([&] { return state(id) == "4"; })) << daemon->log();
    EXPECT_EQ(setVars(*daemon, "<id>1</id><varlist>W=1</varlist>"), "8009");

    // An instance that exited takes variables; a done one does not.
    ASSERT_TRUE(WIFEXITED(daemon->stop()));
    // The restart turns autorun on, so the jobs of the next two flows end by themselves.
    start(true);
    submit(oneJobFlow("good"));
    submit(oneJobFlow("bad"));
    const std::string good = trigger("good");
    const std::string bad = trigger("bad");
    // Both instances have to be finished first: while "good" is still running it would accept the
    // variable that is expected to be refused below.
    ASSERT_TRUE(eventually([&] { return state(good) == "2" && state(bad) == "3"; }))
        << state(good) << state(bad) << daemon->log();
    EXPECT_EQ(setVars(*daemon, "<id>" + bad + "</id><varlist>AFTER=1</varlist>"), "0");
    EXPECT_EQ(setVars(*daemon, "<id>" + good + "</id><varlist>AFTER=1</varlist>"), "8009");
    // Instance 1 was killed before the restart and is still refused with 8009 rather than the 8004
    // of an unknown id, so the instance and its state were kept.
    EXPECT_EQ(setVars(*daemon, "<id>1</id><varlist>W=1</varlist>"), "8009");
}

// The job's end is published as the batch system's follower would (the test
// daemon's agent plays the batch system): the variable files the job left in
// var_comm are in its flow, and the global scope, before its End is heard.
TEST_F(InstanceVariables, AJobsVariableFilesAreTakenWhenItEnds) {
    start(true);
    submit(oneJobFlow("vf"));
    // The first instance's job is "1:root:vf:step"; its files are there
    // before it runs.
    const std::string comm = daemon->workDir() + "/var_comm/";
    // The file name holds the job's full name with "@" in place of ":". A line starting with "#"
    // is skipped, a plain line is one assignment, and a quoted line may hold several, so three
    // variables come out of this file. The files are written before the trigger because the job
    // may end right after it, which is also why the id has to be known beforehand.
    writeFile(comm + "flowvar.1@root@vf@step", "# results\nCOUNT=12\n\"STATE=done;SIZE=3\"\n");
    writeFile(comm + "globalvar.1@root@vf@step", "FROM_JOB=1\n");
    const std::string id = trigger("vf");
    ASSERT_EQ(id, "1") << daemon->log();
    // Once the instance is done the end of its job has been handled, so the variables are read
    // below without polling.
    ASSERT_TRUE(eventually([&] { return state(id) == "2"; })) << daemon->log();
    for (const char* part : {"<COUNT>12</COUNT>", "<STATE>done</STATE>", "<SIZE>3</SIZE>"}) {
        EXPECT_TRUE(holds(*daemon, "1:root:vf", part)) << part;
    }
    EXPECT_TRUE(holds(*daemon, "", "<FROM_JOB>1</FROM_JOB>"));
    // Taking the files also removes them, so they cannot be read a second time.
    EXPECT_FALSE(std::filesystem::exists(comm + "flowvar.1@root@vf@step"));
    EXPECT_FALSE(std::filesystem::exists(comm + "globalvar.1@root@vf@step"));
    std::string log = readFile(daemon->workDir() + "/variable/variable.log");
    // The quoted line is logged as a single record with its quotes gone, not as one record for
    // each assignment.
    EXPECT_NE(log.find("add 1:root:vf QN_FLOW_VARIABLE_LIST=STATE=done;SIZE=3\n"),
              std::string::npos)
        << log;
}
