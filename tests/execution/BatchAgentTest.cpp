// The batch agent in the process: the submit command lines it builds from a
// job's attributes, the job script it writes, the scripts it really runs as
// the job's user and how it judges them, and the control commands it runs
// per user. The batch commands themselves are the stand-in's; tests that
// need them run against the daemon (tests/integration).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "SubmitLine.h"
#include "batch/WKVYRSubmissionMarks.h"
#include "common/WKCfgMgr.h"
#include "common/WKFile.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKPeriodicManager.h"
#include "common/WKUtils.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobEvent.h"
#include "event/WKJobExceptionEvent.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "execution/WKExternalExecutionBase.h"
#include "execution/WKScriptExecutionAgent.h"
#include "execution/WKVYRJobExecutionAgent.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "manager/WKFlowManager.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/Descriptors.h"
#include "support/Poll.h"
#include "support/TestAccounts.h"
#include "support/instance/ControllerTestSupport.h"

using agenttest::EventRecorder;

namespace {

using Strings = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;

// Tests that run real scripts without needing root pass this account as the job's user. A uid
// without a passwd entry falls back to "root".
std::string currentUser() {
    struct passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

// Brings up the process-wide services an agent relies on and takes them down in the reverse order,
// so each test starts with its own set. The helpers below read results back from the history, the
// log and the work directory, since the agent's return values alone do not show why a job failed.
class BatchAgent : public ctltest::ControllerTest {
  protected:
    BatchAgent() : ControllerTest(1), m_events(new EventRecorder()) {
        WKSnapshotService::init();
        // Generator and raiser are registered under the same name for jobs and again for job
        // arrays. The CannotRun tests wait for the events that come out of this, so it has to be
        // done before an agent meets a job it cannot build.
        WKEventGeneratorBase::registerEventGenerator("job_except",
                                                     new WKJobExceptionEventGenerator());
        WKExecutionAgentBase::setExceptionRaiser("job_except",
                                                 WKJobExceptionEventGenerator::raiser());
        WKEventGeneratorBase::registerEventGenerator("jobarray_except",
                                                     new WKJobArrayExceptionEventGenerator());
        WKExecutionAgentBase::setExceptionRaiser("jobarray_except",
                                                 WKJobArrayExceptionEventGenerator::raiser());
        for (const WKRuntimeClass* kind :
             {&WKJobExceptionEvent::runtimeClass, &WKJobArrayExceptionEvent::runtimeClass}) {
            // A result above 0 counts as a successful subscription. EXPECT is used because the
            // ASSERT macros return from the function, which a constructor does not allow.
            EXPECT_GT(WKEventService::getEventService()->subscribe(kind, Ref<WKFilter>(),
                                                                   Ref<WKSubscriber>(m_events)),
                      0);
        }
        // temporaryFiles lists this folder, and a directory iterator throws when the folder is
        // missing, so it is made before any test body runs.
        std::filesystem::create_directories(m_work.file("tmp"));
        // Tests that want folders made for jobs say so.
        WKCfgMgr::getCfgMgr()->setParam("QN_CREATE_WORKING_DIR", "false");
        // The job's user must reach the scripts under the work directory.
        chmod(m_work.path().c_str(), 0755);
        // The folder was created under the process's umask, which may have removed bits; chmod
        // sets the mode outright.
        chmod(m_work.file("tmp").c_str(), 0755);
        WKPeriodicManager::init();
        WKFlowManager::init();
        WKFlowInstanceStorage::create();
    }
    ~BatchAgent() override {
        WKFlowInstanceStorageBase::cleanup();
        WKFlowManager::cleanup();
        WKPeriodicManager::destroy();
        WKSnapshotService::cleanup();
    }

    // The batch version the configuration reads from "vyid -V".
    void setVersion(const std::string& version) {
        // A small shell script named vyid goes to the front of PATH and prints its banner to the
        // error output, where setVYRVersion picks the number up. Called again, it rewrites the
        // script with the new version, and the folder in front of PATH is still the same one.
        const std::string bin = m_work.file("bin");
        m_work.write("bin/vyid", "#!/bin/sh\necho 'Fixture banner, VYR " + version + "' >&2\n");
        chmod((bin + "/vyid").c_str(), 0755);
        const char* path = getenv("PATH");
        setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
        WKCfgMgr::getCfgMgr()->setVYRVersion();
        // Shows that the banner was really read, so "6.2" gives 6.2 before a test relies on it. A
        // failure here leaves this helper but not the test that called it.
        ASSERT_DOUBLE_EQ(WKCfgMgr::getCfgMgr()->getVYRVersion(), std::stod(version));
    }

    // The job definition gets the name without its leading number: for "12:u:f:a" the first colon
    // is at 2, so it receives "u:f:a" while the instance keeps the full name. Without a colon,
    // npos + 1 wraps to 0 and the whole name is used.
    static Ref<WKJobInstance> job(const std::string& name, const Attributes& attributes,
                                  const std::string& owner = "alice",
                                  const std::string& type = "vyr") {
        Ref<WKJobInstance> made = new WKJobInstance(
            insttest::makeJob(type, name.substr(name.find(':') + 1), attributes), name);
        made->setOwner(owner);
        return made;
    }

    // The history records about the key: "action|data|user".
    Strings recordsOf(const std::string& key) const {
        Strings found;
        for (const auto& fields : historyRecords()) {
            // Records with fewer than six fields are passed over, because field 5 is read next.
            if (fields.size() >= 6 && fields[3] == key) {
                found.push_back(fields[4] + "|" + fields[5] + "|" + fields[1]);
            }
        }
        return found;
    }
    // The whole text has to match, so a wrong user or one more word in the data counts as no
    // record.
    bool hasRecord(const std::string& key, const std::string& record) const {
        Strings records = recordsOf(key);
        return std::find(records.begin(), records.end(), record) != records.end();
    }

    // The job scripts written, in order, as the log shows them.
    Strings scripts() const {
        // Each script is cut out of the log between the marker line and its closing exit line,
        // which is left out. The log is read from its beginning at every call, so indexes keep
        // counting through a test: after two scripts, the next one is element 2.
        Strings found;
        const std::string text = m_log.text();
        const std::string marker = "createScript: commandScript=\n";
        for (size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + 1)) {
            const size_t begin = at + marker.size();
            const size_t end = text.find("\nexit $exitvalue", begin);
            found.push_back(text.substr(begin, end - begin));
        }
        return found;
    }

    // The files left in the work directory's temporary folder.
    int temporaryFiles() const {
        // Counts what lies directly in the folder, subfolders included, without descending into
        // them. Tests compare it with 0 after a run to see that script and output file were
        // removed.
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_work.file("tmp"))) {
            (void)entry;
            ++n;
        }
        return n;
    }

    Ref<EventRecorder> m_events;
};

// Compares complete command lines, so the order of the options, their spacing and their quoting
// are all part of what is checked. Whether such a line can also be read back is the matter of the
// next test.
TEST_F(BatchAgent, CommandLinesFollowTheAttributes) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_BINDIR", "/opt/vyr/bin");
    // The expected text keeps both slashes between folder and command name. The double quotes
    // around the path appear because VYR_BINDIR is set; the tests that leave it alone get the bare
    // command name.
    const std::string vqsub = "\"/opt/vyr/bin//vqsub\" -J '12:u:f:a'";
    struct Case {
        const char* version;
        Attributes attributes;
        const char* indexList;
        const char* elementDependency;
        std::string expected;
    };
    // An unset output becomes -o '/dev/null', and -fid carries the 12 that leads the job's name.
    // Where a job has a condition of its own and an element dependency, both are put in
    // parentheses and joined with &&, so that an || inside one part could not reach into the
    // other; a lone 'E' stays bare. A -w inside OtherOption is merged the same way, and the rest
    // of that option, here -k, stays behind it.
    const Case cases[] = {
        {"10.1", {{"JobCmdLine", "echo hi"}}, "", "", vqsub + " -o '/dev/null' -fid 12 'echo hi'"},
        // Limits after -F go unquoted; run time limits after -W quoted.
        {"10.1",
         {{"JobCmdLine", "run"}, {"FileSizeLimit", "100"}, {"RunTimeLimit", "30"}},
         "",
         "",
         vqsub + " -o '/dev/null' -W '30' -F 100 -fid 12 'run'"},
        // Mail at the end replaces the discarded output.
        {"10.1",
         {{"JobCmdLine", "run"}, {"MailWhenFinish", "Yes"}},
         "",
         "",
         vqsub + " -N -fid 12 'run'"},
        {"10.1",
         {{"JobCmdLine", "run"}, {"PreSubmitJob", "Job[a],Job Array[b]"}},
         "",
         "",
         vqsub + " -o '/dev/null' -w 'done(\"12:u:f:a\")&&done(\"12:u:f:b%*\")' -fid 12 'run'"},
        // An array's element dependency joins its own condition.
        {"10.1",
         {{"JobCmdLine", "run"}, {"PreSubmitJob", "Job[p]"}},
         "[1-4:1]",
         "done(\"12:u:f:q[*]\")",
         "\"/opt/vyr/bin//vqsub\" -J '12:u:f:a[1-4:1]' -o '/dev/null' "
         "-w '(done(\"12:u:f:p\"))&&(done(\"12:u:f:q[*]\"))' -fid 12 'run'"},
        {"10.1",
         {{"JobCmdLine", "run"}},
         "[2-6:2]",
         "E",
         "\"/opt/vyr/bin//vqsub\" -J '12:u:f:a[2-6:2]' -o '/dev/null' -w 'E' -fid 12 'run'"},
        {"10.1",
         {{"JobCmdLine", "run"}, {"OtherOption", "-w \"done(x) && done(y)\" -k"}},
         "[1-2:1]",
         "E",
         "\"/opt/vyr/bin//vqsub\" -J '12:u:f:a[1-2:1]' -o '/dev/null' "
         "-w '(done(x) && done(y))&&(E)' -k -fid 12 'run'"},
        // An old batch system knows neither -cwd nor -fid: the output's
        // folder is made by the script under the user's home.
        {"6.2",
         {{"JobCmdLine", "run"},
          {"WorkingDirectory", "/srv/w"},
          {"StdoutOverride", "No"},
          {"FlowCreateStdout", "Yes"},
          {"FlowStdout", "logs/out.txt"}},
         "",
         "",
         "[ -d $HOME/'logs' ] || mkdir -p $HOME/'logs'\n" + vqsub + " -o 'logs/out.txt' 'run'"},
        // Items shorter than three characters or with nothing after " > "
        // are dropped.
        {"10.1",
         {{"JobCmdLine", "run"}, {"FileTransfer", "ab;in > out; > x;src > ;;keep"}},
         "",
         "",
         vqsub + " -f 'in > out' -f 'keep' -o '/dev/null' -fid 12 'run'"},
        // The working directory is double-quoted with \, ", $ and `
        // escaped; single quotes in values close and reopen the quoting.
        {"10.1",
         {{"JobCmdLine", "echo it's"}, {"WorkingDirectory", "/srv/a\"b$c`d\\e"}},
         "",
         "",
         vqsub + " -cwd \"/srv/a\\\"b\\$c\\`d\\\\e\" -o '/dev/null' -fid 12 'echo it'\\''s'"},
        {"10.1",
         {{"JobCmdLine", "run"},
          {"ResReqStr", "mem>1"},
          {"QueueSelect", "night"},
          {"Stdin", "in"},
          {"Stdout", "o"},
          {"Stderr", "e"},
          {"HostSelect", "h1"},
          {"BeginTime", "1:00"},
          {"ProjectName", "p"},
          {"Hold", "Yes"},
          {"Rerunable", "Yes"},
          {"SubmissionCmd", "mysub"}},
         "",
         "",
         "\"/opt/vyr/bin//mysub\" -J '12:u:f:a' -R 'mem>1' -q 'night' -i 'in' -o 'o' -e 'e' "
         "-m 'h1' -b 1:00 -P 'p' -H -r -fid 12 'run'"},
    };
    for (const Case& c : cases) {
        // The version is set anew for each case before its agent is made, so the 6.2 case loses
        // -fid and the case after it gets it back.
        setVersion(c.version);
        WKVYRJobExecutionAgent agent;
        Ref<WKJobInstance> j = job("12:u:f:a", c.attributes);
        j->setIndexList(c.indexList);
        j->setElementDependency(c.elementDependency);
        std::string command;
        std::map<std::string, std::string> environment;
        // The expected line alone would not show a refusal, so the result is checked as well. The
        // index list and element dependency must be on the job before this call, since both go
        // into the line.
        EXPECT_TRUE(agent._buildCommand("alice", command, j, environment));
        EXPECT_EQ(command, c.expected);
    }
}

// Every line the agent builds is one the submit command takes: split by the
// shell and read by the batch library's option parser, with each option
// separate from its argument and glued to it, it gives the fields its
// options name and leaves the job's command as the last word.
TEST_F(BatchAgent, CommandLinesParseBackToTheirOptions) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_BINDIR", "/opt/vyr/bin");
    setVersion("10.1");
    using submitline::Fields;
    struct Case {
        Attributes attributes;
        const char* indexList;
        const char* elementDependency;
        Fields fields;
    };
    // What a job with nothing but a command line comes to: its name, the discarded output and the
    // flow's number.
    const Fields base = {{"J", "12:u:f:a"}, {"o", "/dev/null"}, {"fid", "12"}};
    // Adds the fields of base to those given. The one call passes w, which base does not have, so
    // the two sets do not overlap.
    auto with = [&](Fields more) {
        more.insert(base.begin(), base.end());
        return more;
    };
    // Some values come back converted: a CPU limit of 1:30 is 90 minutes or 5400 seconds, a run
    // time limit of 30 minutes is 1800 seconds, and 2G of memory is 2 * 1024 * 1024 = 2097152 KB.
    // The transfer operators >, < and <> come back as 1, 2 and 3. Options compared just for being
    // there, such as the flags and the two times, read "set".
    const Case cases[] = {
        {{{"JobCmdLine", "run"}}, "", "", base},
        {{{"JobCmdLine", "run"},
          {"ResReqStr", "select[type==any] order[r15s]"},
          {"FileTransfer", "in > out;a.dat < b.dat;c <> d"},
          {"APPSelect", "app1"},
          {"SLASelect", "gold"},
          {"QueueSelect", "night"},
          {"WorkingDirectory", "/srv/w d$x"},
          {"Stdin", "in.txt"},
          {"Stdout", "o.txt"},
          {"Stderr", "e.txt"},
          {"HostSelect", "h1 h2"},
          {"MinMaxCPU", "2,4"},
          {"BeginTime", "1:00"},
          {"FinishDeadline", "2:00"},
          {"MailDestination", "bob"},
          {"UserPreExecCmd", "pre 'a b'"},
          {"CPUTimeLimit", "1:30"},
          {"RunTimeLimit", "30"},
          {"FileSizeLimit", "100"},
          {"PeakMemLimit", "2G"},
          {"DataSizeLimit", "10"},
          {"StackSizeLimit", "20"},
          {"CoreSizeLimit", "0"},
          {"LoginShell", "/bin/sh"},
          {"ProjectName", "p"},
          {"UserGroup", "ug"},
          {"JobPriority", "5"},
          {"Hold", "Yes"},
          {"ExclusiveExec", "Yes"},
          {"Rerunable", "Yes"},
          {"MailWhenStart", "Yes"},
          {"MailWhenFinish", "Yes"}},
         "",
         "",
         {{"J", "12:u:f:a"},
          {"fid", "12"},
          {"R", "select[type==any] order[r15s]"},
          {"f", "in 1 out;a.dat 2 b.dat;c 3 d"},
          {"app", "app1"},
          {"sla", "gold"},
          {"q", "night"},
          {"cwd", "/srv/w d$x"},
          {"i", "in.txt"},
          {"o", "o.txt"},
          {"e", "e.txt"},
          {"m", "h1 h2"},
          {"n", "2,4"},
          {"b", "set"},
          {"t", "set"},
          {"u", "bob"},
          {"E", "pre 'a b'"},
          {"c", "5400"},
          {"W", "1800"},
          {"F", "100"},
          {"M", "2097152"},
          {"D", "10"},
          {"S", "20"},
          {"C", "0"},
          {"L", "/bin/sh"},
          {"P", "p"},
          {"G", "ug"},
          {"H", "set"},
          {"x", "set"},
          {"r", "set"},
          {"B", "set"},
          {"N", "set"}}},
        {{{"JobCmdLine", "run"}, {"PreSubmitJob", "Job[a],Job Array[b]"}},
         "",
         "",
         with({{"w", "done(\"12:u:f:a\")&&done(\"12:u:f:b%*\")"}})},
        {{{"JobCmdLine", "run"}, {"PreSubmitJob", "Job[p]"}},
         "[1-4:1]",
         "done(\"12:u:f:q[*]\")",
         {{"J", "12:u:f:a[1-4:1]"},
          {"o", "/dev/null"},
          {"fid", "12"},
          {"w", "(done(\"12:u:f:p\"))&&(done(\"12:u:f:q[*]\"))"}}},
    };
    for (const Case& c : cases) {
        WKVYRJobExecutionAgent agent;
        Ref<WKJobInstance> j = job("12:u:f:a", c.attributes);
        j->setIndexList(c.indexList);
        j->setElementDependency(c.elementDependency);
        std::string command;
        std::map<std::string, std::string> environment;
        ASSERT_TRUE(agent._buildCommand("alice", command, j, environment));
        SCOPED_TRACE(command);
        const Strings words = submitline::shellWords(command);
        // The same words are parsed twice, once with option and argument apart and once glued
        // together, and both forms must give identical fields.
        for (const Strings& form : {words, submitline::glued(words)}) {
            const submitline::Parsed parsed = submitline::parse(form);
            EXPECT_EQ(parsed.rc, 0) << parsed.message;
            EXPECT_EQ(parsed.fields, c.fields);
            // One word is left over, the job's command. A value with a space that had lost its
            // quoting, such as "h1 h2", would leave further words here.
            EXPECT_EQ(parsed.rest, Strings{"run"});
        }
    }
}

TEST_F(BatchAgent, CommandLinesThatCannotBeBuiltRaiseCannotRun) {
    setVersion("10.1");
    // If this value reached a shell unquoted, the command inside $( ) would run. N is the harmless
    // counterpart used at the end of the test.
    setVariable("12:u:f", "X", "$(touch owned)");
    setVariable("12:u:f", "N", "7");
    WKVYRJobExecutionAgent agent;
    struct Case {
        const char* name;
        Attributes attributes;
        const char* record;
    };
    // Each case has a job name of its own, so a record or event left by one case cannot satisfy
    // the check of another. The bar after "same host as" lies inside the record's data and is not
    // one of the joints recordsOf adds.
    const Case cases[] = {
        {"12:u:f:a", {}, "Exception|CannotRun - no command line specified|alice"},
        {"12:u:f:b",
         {{"JobCmdLine", "run"}, {"HostDependent", "12:u:f:other"}},
         "Exception|CannotRun - defined to run on the same host as|12:u:f:other, which has no "
         "execution host.|alice"},
        // Variables may fill in the author's options, never add commands.
        {"12:u:f:c",
         {{"JobCmdLine", "run"}, {"OtherOption", "-k #{X}"}},
         "Exception|CannotRun - variables bring shell syntax into OtherOption|alice"},
        {"12:u:f:d",
         {{"JobCmdLine", "run"}, {"DataSizeLimit", "#{X}"}},
         "Exception|CannotRun - variables bring shell syntax into DataSizeLimit|alice"},
    };
    for (const Case& c : cases) {
        std::string command;
        std::map<std::string, std::string> environment;
        EXPECT_FALSE(agent._buildCommand("alice", command, job(c.name, c.attributes), environment))
            << c.name;
        // The record must be there as soon as _buildCommand returns, while the event may arrive
        // later and is waited for.
        EXPECT_TRUE(hasRecord(c.name, c.record)) << c.name;
        EXPECT_TRUE(m_events->waitFor(c.name, 1)) << c.name;
    }
    // A plain number from a variable is what a limit wants.
    std::string command;
    std::map<std::string, std::string> environment;
    EXPECT_TRUE(agent._buildCommand(
        "alice", command, job("12:u:f:e", {{"JobCmdLine", "run"}, {"DataSizeLimit", "#{N}"}}),
        environment));
    // The blanks on both sides matter: they show that 7 is the entire argument and stands without
    // quotes.
    EXPECT_NE(command.find(" -D 7 "), std::string::npos) << command;
}

TEST_F(BatchAgent, ConditionsAndEscapesAreRewritten) {
    WKVYRJobExecutionAgent agent;
    // Without the flow instance only the quotes change.
    EXPECT_EQ(agent.rewriteDependencyOption(99, "-w \"done(a) && ended(b)\" -x"),
              "-w 'done(a) && ended(b)' -x");
    EXPECT_EQ(agent.rewriteDependencyOption(99, "-k \"x\""), "-k 'x'");
    EXPECT_EQ(agent.rewriteDependencyOption(99, ""), "");
    // A reference into a sub-flow the instance does not hold stays as the
    // user wrote it.
    Ref<WKFlowInstance> instance = new WKFlowInstance(new WKFlow("u:f"));
    // The id and the list entry under 12 go together: with them the rewrite can look up flow 12,
    // which it could not do for 99. The flow is empty, so the sub-flow named in the condition is
    // not found in it.
    instance->setId(12);
    instance->setName("12:u:f");
    ASSERT_TRUE(WKFlowManager::getTaskweaveManager()->addToList(12, instance));
    EXPECT_EQ(agent.rewriteDependencyOption(12, "-w \"done(12:u:f:sub:x) || exit(y)\""),
              "-w 'done(12:u:f:sub:x) || exit(y)'");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case escapes[] = {{"echo \\u00e9t\\u00E9", "echo U+00e9tU+00E9"},
                            {"tail \\u12", "tail \\u12"},
                            {"\\uzzzz \\u1234", "\\uzzzz U+1234"}};
    for (const Case& c : escapes) {
        EXPECT_EQ(WKVYRJobExecutionAgent::convertUnicodeEscapes(c.in), c.out);
    }
}

TEST_F(BatchAgent, TheScriptOfAUserWithoutJob) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_CONFDIR", "/etc/vyr");
    WKVYRJobExecutionAgent agent;
    std::string script;
    std::string output;
    ASSERT_EQ(agent.createScript("ann", "vqkill 5", {}, "", Ref<WKJobInstance>(), script, output),
              0);
    // With no job and no working directory the script exports no job variables and changes to
    // $HOME. Errors of the command are appended to the output file, then the exit value as its
    // last line; createScript chooses that file's name, so it is put into the expected text. A
    // script that ends early therefore leaves no exit value behind.
    const std::string expected =
        "#!/bin/sh\n\nHOME=~ann\nexport HOME \n\nUSER=ann\nexport USER \n\n"
        ". '/etc/vyr/profile.vyr'\nVYQ_NTRIES=30\nexport VYQ_NTRIES\n"
        "cd $HOME\nvqkill 5 2>>'" +
        output + "'\nexitvalue=$?\necho $exitvalue>>'" + output + "'\nexit $exitvalue\n";
    EXPECT_EQ(readFile(script), expected);
    EXPECT_EQ(readFile(output), "");
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A job's variable files are made for it ahead only where another account
// could take their names first; in a folder of its account alone the job
// makes one when it writes a variable.
TEST_F(BatchAgent, VariableFilesAreMadeAheadOnlyWhereAnotherAccountMayWrite) {
    const std::string folder = WKVariableMgr::getVariableMgr()->getVarCommDir();
    struct stat before {};
    // The mode is remembered because the test changes a folder that is not its own and puts the
    // mode back at the end.
    ASSERT_EQ(stat(folder.c_str(), &before), 0);
    // 01777 lets every account create files in the folder, with the sticky bit as in /tmp; 0700
    // admits the owner alone.
    const struct {
        mode_t mode;
        bool made;
    } cases[] = {{01777, true}, {0700, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        WKVYRJobExecutionAgent agent;
        // The counter gives the jobs the names v0 and v1, so files made for the first case cannot
        // be taken for files of the second.
        const std::string name = "12:u:f:v" + std::to_string(n++);
        std::string script;
        std::string output;
        ASSERT_EQ(agent.createScript(currentUser(), "run", {}, "", job(name, {}, currentUser()),
                                     script, output),
                  0);
        const std::string text = readFile(script);
        for (int kind = 0; kind < 3; ++kind) {
            const std::string path = WKUtils::getVariableFilePath(name, folder, kind);
            // The script names all three variable files in both cases; what differs is whether
            // they exist yet. The closing quote and line end in the search text make sure the path
            // is complete.
            EXPECT_NE(text.find("='" + path + "'\n"), std::string::npos) << text;
            EXPECT_EQ(WKFile::isRegularFile(path), c.made) << path;
        }
        // createScript leaves both files to its caller, so a test that calls it directly and wants
        // them gone removes them itself.
        std::filesystem::remove(script);
        std::filesystem::remove(output);
    }
    // chmod takes permission, set-id and sticky bits, which 07777 keeps; the file type bits of
    // st_mode are dropped.
    ASSERT_EQ(chmod(folder.c_str(), before.st_mode & 07777), 0);
}

TEST_F(BatchAgent, TheScriptOfAJobExportsItsValuesQuoted) {
    setVariable("12:u:f", "CODES", "3 abc 256 07");
    WKVYRJobExecutionAgent agent;
    // Of "3 abc 256 07" the values 3 and 07 remain: abc is not a number and 256 does not fit an
    // exit status, which ends at 255. Each kept value is written as it stood, with a blank behind
    // it, hence '3 07 '. 1BAD starts with a digit, which no shell variable name may, and is left
    // out.
    Ref<WKJobInstance> j = job("12:u:f:a", {{"NonZeroSuccessExitCodes", "#{CODES}"},
                                            {"JobEnvVars", "GREETING=it's `id` $HOME;1BAD=x"}});
    std::string script;
    std::string output;
    ASSERT_EQ(agent.createScript("ann", "run", {}, "/srv/a b\"c", j, script, output), 0);
    const std::string text = readFile(script);
    EXPECT_NE(text.find("\nVYQ_SUCCESS_EXIT_VALUES='3 07 '\nexport VYQ_SUCCESS_EXIT_VALUES\n"),
              std::string::npos)
        << text;
    // Inside single quotes the shell expands neither the backquotes nor $HOME. The quote in "it's"
    // has to close the quoting, stand escaped and open it again.
    EXPECT_NE(text.find("\nGREETING='it'\\''s `id` $HOME'\nexport GREETING\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("1BAD"), std::string::npos) << text;
    EXPECT_NE(text.find("\nQN_FLOW_VARIABLE_FILE='"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[ -d \"/srv/a b\\\"c\" ] || mkdir -p \"/srv/a b\\\"c\"\n"
                        "if [ -d \"/srv/a b\\\"c\" ]; then\n"
                        "    cd \"/srv/a b\\\"c\"\nfi\n"),
              std::string::npos)
        << text;
    // The values really reach the command unchanged.
    std::filesystem::remove(script);
    std::filesystem::remove(output);
    // The command prints the two variables to its error output and fails on purpose, because the
    // error lines of a failed run end up in the history, where the test can read them. The line
    // end becomes a bar, so "3 07 " is followed by that bar and the joint before the user.
    EXPECT_EQ(agent._executeCommand(currentUser(),
                                    "sh -c 'printf \"%s|%s\\n\" \"$GREETING\" "
                                    "\"$VYQ_SUCCESS_EXIT_VALUES\" >&2; exit 1'",
                                    {}, "", j, 0, Ref<WKExternalExecutionBase>()),
              105);
    EXPECT_TRUE(hasRecord("12:u:f:a", "Submission failed|it's `id` $HOME|3 07 ||" + currentUser()))
        << ::testing::PrintToString(recordsOf("12:u:f:a"));
}

TEST_F(BatchAgent, ResultsOfRealScripts) {
    const std::string me = currentUser();
    struct Case {
        const char* retry;
        const char* command;
        int result;
        std::string record;  // empty: none
    };
    // A failure without a word of output is told as whom it ran and how it
    // ended; so is the job's detail, each without the last line's end.
    auto silent = [&me](int status) {
        return "The submission as the account " + me + " ended with the exit status " +
               std::to_string(status) +
               " and wrote nothing: its script did not start as that account (so su ends for an "
               "account whose shell refuses logins) or did not run to its end.";
    };
    // With the retry setting on, the plain failures give 115 in place of 105. For exit status 255
    // the error text decides: "LIM is down" leads to 114, other words to 107. sh -c 'exit 3' ends
    // a child shell, so the script goes on and stores the value, whereas a bare exit 0, or a kill
    // aimed at $$, ends the script itself before that line.
    const Case cases[] = {
        {"false", "echo ok", 124, ""},
        // The command's error lines are the failure's record.
        {"false", "sh -c 'echo one >&2; echo two >&2; exit 1'", 105, "one|two|"},
        {"true", "sh -c 'echo one >&2; exit 1'", 115, "one|"},
        {"false", "sh -c 'exit 3'", 105,
         "The submission as the account " + me +
             " ended with the exit status 3 and wrote no error output."},
        // The script ended before it could write the exit value.
        {"false", "exit 0", 105, silent(0)},
        {"true", "exit 0", 115, silent(0)},
        {"false", "sh -c 'echo LIM is down >&2; exit 255'", 114, "LIM is down|"},
        {"false", "sh -c 'echo failed >&2; exit 255'", 107, "failed|"},
        {"false", "kill -9 $$", 119, ""},
        {"false", "kill -15 $$", 105, silent(15)},
    };
    // Root's own scripts live in memory, the others' on disk: either way
    // the run leaves no file and no open descriptor behind.
    // The history log keeps its current file open from its first record on:
    // it is open before the first run.
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::FLOW, me, "12:u:f", "Started", ""));
    // So does the slot file of the submission marks, from its first use.
    WKVYRSubmissionMarks::Mark none;
    ASSERT_FALSE(WKVYRSubmissionMarks::read("12:u:f:none", none));
    const DescriptorWatch descriptors;
    int n = 0;
    for (const Case& c : cases) {
        // Set for every case, as the value of the case before would otherwise still apply.
        WKCfgMgr::getCfgMgr()->setParam("QN_JOB_SUBMISSION_RETRY", c.retry);
        WKVYRJobExecutionAgent agent;
        const std::string name = "12:u:f:j" + std::to_string(n++);
        Ref<WKJobInstance> submitted = job(name, {});
        EXPECT_EQ(agent._executeCommand(me, c.command, {}, "", submitted, 0,
                                        Ref<WKExternalExecutionBase>()),
                  c.result)
            << c.command;
        // For a case without a record the history is not looked at, but the job's detail is still
        // compared with the empty text below.
        if (!c.record.empty()) {
            EXPECT_TRUE(hasRecord(name, "Submission failed|" + c.record + "|" + me))
                << c.command << ::testing::PrintToString(recordsOf(name));
        }
        std::string detail = c.record;
        // In the detail the bar of the last line end is missing: the record "one|two|" corresponds
        // to the detail "one|two".
        while (!detail.empty() && detail.back() == '|') {
            detail.pop_back();
        }
        EXPECT_EQ(submitted->getDetail(), detail) << c.command;
        // Nothing of the run is left behind.
        EXPECT_EQ(temporaryFiles(), 0) << c.command;
        EXPECT_EQ(descriptors.leaked(), std::vector<std::string>()) << c.command;
    }
}

TEST_F(BatchAgent, AUserStillHoldingAVariableRunsNothing) {
    WKVYRJobExecutionAgent agent;
    // The first name still holds a variable that was not filled in and has a result of its own,
    // 1386. The others cannot name an account on a command line: a shell would split "a;b" into
    // two commands, "-x" reads as an option and the last is empty.
    for (const char* user : {"#{X}", "a;b", "-x", ""}) {
        const int result = agent._executeCommand(user, "touch never", {}, "", job("12:u:f:a", {}),
                                                 0, Ref<WKExternalExecutionBase>());
        EXPECT_EQ(result, std::string(user) == "#{X}" ? 1386 : 1385) << user;
        EXPECT_EQ(temporaryFiles(), 0) << user;
    }
}

TEST_F(BatchAgent, ASubmissionThatHangsIsKilledAtItsTimeLimit) {
    // The limit has to be in place before the submission starts; 1 against a sleep of 600 leaves
    // no doubt which of them ends the run.
    WKCfgMgr::getCfgMgr()->setParam("QN_JOB_SUBMISSION_TIMEOUT", "1");
    setVersion("10.1");
    WKVYRJobExecutionAgent agent;
    // The submit command sleeps far beyond the limit.
    Ref<WKJobInstance> j =
        job("12:u:f:a", {{"JobCmdLine", "run"}, {"SubmissionCmd", "sleep 600;"}}, currentUser());
    // Both flags start as true, so the checks below show that submitToAgent itself resets them.
    bool requeue = true;
    bool killed = true;
    EXPECT_FALSE(agent.submitToAgent(j, requeue, killed, Ref<WKExternalExecutionBase>()));
    EXPECT_FALSE(requeue);
    EXPECT_FALSE(killed);
    EXPECT_TRUE(hasRecord("12:u:f:a",
                          "Exception|The job submission script has been running for too long. "
                          "WKSRV will kill this script or job.|" +
                              currentUser()));
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_NE(m_log.text().find(") time out"), std::string::npos);
}

TEST_F(BatchAgent, ASubmissionLeavesItsStartRecord) {
    setVersion("10.1");
    WKVYRJobExecutionAgent agent;
    const std::string me = currentUser();
    Ref<WKJobInstance> j =
        job("12:u:f:a", {{"JobCmdLine", "echo hi"}, {"SubmissionCmd", "echo"}}, me);
    bool requeue = false;
    bool killed = false;
    EXPECT_TRUE(agent.submitToAgent(j, requeue, killed, Ref<WKExternalExecutionBase>()));
    const std::string command = "echo -J '12:u:f:a' -o '/dev/null' -fid 12 'echo hi'";
    EXPECT_TRUE(hasRecord("12:u:f:a", "Start job|Execute command=" + command + "|" + me))
        << ::testing::PrintToString(recordsOf("12:u:f:a"));
    // The job keeps the very line that its start record shows, so one expected text serves both
    // checks.
    EXPECT_EQ(j->getSubmissionCmd(), command);
    EXPECT_EQ(temporaryFiles(), 0);
}

// Script jobs run their own line, quotes and all, with their name (and an
// array element's index list) in their environment.
TEST_F(BatchAgent, ScriptJobsRunTheirLineAsWritten) {
    const std::string me = currentUser();
    WKScriptExecutionAgent agent;
    struct Case {
        const char* name;
        const char* indexList;
        const char* seen;
    };
    // ${QN_INDEX_LIST-unset} prints "unset" if the variable does not exist; an empty one would
    // print nothing. The plain job thus shows that the variable is absent and not merely blank.
    const Case cases[] = {
        {"12:u:f:plain", nullptr, "12:u:f:plain|unset|it's\n"},
        {"12:u:f:arr", "[1-5:2]", "12:u:f:arr|[1-5:2]|it's\n"},
    };
    for (const Case& c : cases) {
        // Each case writes to its own file, so the output of the first job cannot pass for that of
        // the second.
        const std::string out = m_work.file(std::string("seen.") + (c.indexList ? "arr" : "plain"));
        // The redirection is part of the job's own line, so the file gets its content just if a
        // shell ran that line in full. It is read right after submitToAgent returns, which means
        // the script must have ended by then.
        Ref<WKJobInstance> j = job(c.name,
                                   {{"JobCmdLine",
                                     "printf '%s|%s|%s\\n' \"$QN_JOB_NAME\" "
                                     "\"${QN_INDEX_LIST-unset}\" \"it's\" > " +
                                         out}},
                                   me, "script");
        if (c.indexList != nullptr) {
            j->setIndexList(c.indexList);
        }
        bool requeue = false;
        bool killed = false;
        EXPECT_TRUE(agent.submitToAgent(j, requeue, killed, Ref<WKExternalExecutionBase>()))
            << c.name << ::testing::PrintToString(recordsOf(c.name));
        EXPECT_EQ(readFile(out), std::string(c.seen)) << c.name;
    }
    EXPECT_EQ(temporaryFiles(), 0);

    // No line, or one that substitutes to nothing, runs nothing.
    setVariable("12:u:f", "NOTHING", "");
    // The first job has no JobCmdLine at all; the second has one that is empty after NOTHING is
    // filled in. Both must end in the same record and event.
    for (const Attributes& attributes : {Attributes{}, Attributes{{"JobCmdLine", "#{NOTHING}"}}}) {
        const std::string name = attributes.empty() ? "12:u:f:none" : "12:u:f:blank";
        std::string command;
        std::map<std::string, std::string> environment;
        EXPECT_FALSE(
            agent._buildCommand(me, command, job(name, attributes, me, "script"), environment));
        EXPECT_TRUE(hasRecord(name, "Exception|CannotRun - no command line specified|" + me))
            << ::testing::PrintToString(recordsOf(name));
        EXPECT_TRUE(m_events->waitFor(name, 1)) << name;
        // waitFor is content with more events than asked for, so the list itself is compared to
        // show that exactly one was raised.
        EXPECT_EQ(m_events->of(name), Strings{"CannotRun"}) << name;
    }
}

TEST_F(BatchAgent, WorkerCountsAreHeldBetweenOneAndFive) {
    struct Case {
        const char* setting;
        int workers;
    };
    // 9 is cut to the upper bound 5 and 0 raised to 1, while 3 lies in the range and stays. Text
    // that is no number ends at the lower bound.
    const Case cases[] = {{"9", 5}, {"0", 1}, {"3", 3}, {"abc", 1}};
    for (const Case& c : cases) {
        WKCfgMgr::getCfgMgr()->setParam("QN_EXECUTION_AGENT_THREADS", c.setting);
        // The agent is made after the setting has been changed, once per case, so its worker count
        // reflects the value of that case.
        WKVYRJobExecutionAgent agent;
        EXPECT_EQ(agent.getNumThreads(), c.workers) << c.setting;
        EXPECT_EQ(agent.getName(), "vyr");
    }
    // The mainframe agent's form keeps its one worker.
    WKVYRJobExecutionAgent one(1, false);
    EXPECT_EQ(one.getNumThreads(), 1);
}

// As root: scripts run through su as the job's user, on files that belong
// to that user alone.
class BatchAgentAsRoot : public BatchAgent {
  protected:
    // A skip in SetUp keeps the test body from running, though the fixture has already been
    // constructed and is still destroyed afterwards. The su command is set last, when it is known
    // that the test will run; %u marks the place of the user's name.
    void SetUp() override {
        if (getuid() != 0) {
            GTEST_SKIP() << "runs jobs as other users: needs root";
        }
        WK_REQUIRE_TEST_ACCOUNTS();
        // The test accounts have no login shell.
        WKCfgMgr::getCfgMgr()->setParam("QN_SU_COMMAND", "/bin/su -s /bin/sh %u");
    }
};

TEST_F(BatchAgentAsRoot, TheScriptRunsAsTheUserOnTheUsersFiles) {
    WKVYRJobExecutionAgent agent;
    // The command sits in double quotes, so the script's own shell replaces $0 with the script's
    // path before the inner sh starts. The three lines show who runs it, the owner and mode of the
    // script, and, with -L following /dev/stderr to its target, those of the output file.
    EXPECT_EQ(agent._executeCommand(
                  "wkuser",
                  "sh -c \"id -un >&2; stat -c '%U %a' $0 >&2; stat -L -c '%U %a' /dev/stderr "
                  ">&2; exit 1\"",
                  {}, "", job("12:u:f:a", {}, "wkuser"), 0, Ref<WKExternalExecutionBase>()),
              105);
    // Three printed lines become three parts that each end in a bar: the name, 700 for the script
    // and 600 for the output file. The joint and the job's owner follow.
    EXPECT_TRUE(hasRecord("12:u:f:a", "Submission failed|wkuser|wkuser 700|wkuser 600||wkuser"))
        << ::testing::PrintToString(recordsOf("12:u:f:a"));
    // An account that does not exist gets no script.
    EXPECT_EQ(agent._executeCommand("wknobody", "true", {}, "", job("12:u:f:b", {}), 0,
                                    Ref<WKExternalExecutionBase>()),
              1385);
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(BatchAgentAsRoot, TheSuCommandGetsTheUserInEveryPlace) {
    // %u stands in two places here, one of them inside a quoted word. The quotes group the word
    // and are then dropped, so the log shows WKWHO=wkuser without them.
    WKCfgMgr::getCfgMgr()->setParam("QN_SU_COMMAND",
                                    "/usr/bin/env \"WKWHO=%u\" /bin/su -s /bin/sh %u");
    WKVYRJobExecutionAgent agent;
    // su without a login option passes the environment on, so WKWHO set by env is still there in
    // the script. The first line printed proves the first replacement, the second line the other.
    EXPECT_EQ(
        agent._executeCommand("wkuser", "sh -c 'echo $WKWHO >&2; id -un >&2; exit 1'", {}, "",
                              job("12:u:f:a", {}, "wkuser"), 0, Ref<WKExternalExecutionBase>()),
        105);
    EXPECT_TRUE(hasRecord("12:u:f:a", "Submission failed|wkuser|wkuser||wkuser"))
        << ::testing::PrintToString(recordsOf("12:u:f:a"));
    EXPECT_NE(m_log.text().find("su command to execute </usr/bin/env WKWHO=wkuser /bin/su -s "
                                "/bin/sh wkuser -c "),
              std::string::npos);
}

TEST_F(BatchAgentAsRoot, ControlCommandsRunOncePerUser) {
    WKVYRJobExecutionAgent agent;
    // Makes a job that already has its batch id; an id of 0 stands for one that has not arrived.
    auto running = [&](const std::string& name, const std::string& owner, int id) {
        Ref<WKJobInstance> j = job(name, {{"JobCmdLine", "run"}}, owner);
        j->setJobId(id);
        return j;
    };
    // Users in byte order: wkctl's ids 11 and 12 in one command, then
    // wkuser's 13.
    agent.controlJobList({running("12:u:f:b", "wkctl", 11), running("12:u:f:c", "wkuser", 13),
                          running("12:u:f:d", "wkctl", 12)},
                         WKJobExecutionAgent::KILL);
    Strings written = scripts();
    // The elements are read next, so a wrong count has to end the test here.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].find("\nUSER=wkctl\n"), std::string::npos) << written[0];
    // The redirection right behind the last id shows that no further id is in the command: 13,
    // which belongs to the other user, would stand before it.
    EXPECT_NE(written[0].find("\nvqkill 11 12 2>>"), std::string::npos) << written[0];
    EXPECT_NE(written[1].find("\nUSER=wkuser\n"), std::string::npos) << written[1];
    EXPECT_NE(written[1].find("\nvqkill 13 2>>"), std::string::npos) << written[1];
    // Each ran through su as its user.
    EXPECT_NE(m_log.text().find("su command to execute </bin/su -s /bin/sh wkctl -c "),
              std::string::npos);
    EXPECT_NE(m_log.text().find("su command to execute </bin/su -s /bin/sh wkuser -c "),
              std::string::npos);
    // A job whose id has not arrived is named; stop and resume likewise.
    agent.controlJobList({running("12:u:f:e", "wkuser", 0)}, WKJobExecutionAgent::KILL);
    agent.controlJobList({running("12:u:f:f", "wkuser", 14)}, WKJobExecutionAgent::SUSPEND);
    agent.controlJobList({running("12:u:f:f", "wkuser", 14)}, WKJobExecutionAgent::RESUME);
    // The log still holds the first two scripts, so the three new ones are elements 2 to 4 of
    // five.
    written = scripts();
    ASSERT_EQ(written.size(), 5u);
    EXPECT_NE(written[2].find("\nvqkill -J'12:u:f:e' 2>>"), std::string::npos) << written[2];
    EXPECT_NE(written[3].find("\nvqstop 14 2>>"), std::string::npos) << written[3];
    EXPECT_NE(written[4].find("\nvqresume 14 2>>"), std::string::npos) << written[4];
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(BatchAgentAsRoot, DirectoriesForAJobAreMadeAsItsUser) {
    // The fixture turns folder creation off for the other tests; this one needs it.
    WKCfgMgr::getCfgMgr()->setParam("QN_CREATE_WORKING_DIR", "true");
    WKVYRJobExecutionAgent agent;
    const std::string open = m_work.file("open");
    std::filesystem::create_directories(open);
    // Full rights for everyone are set by chmod, because a mode given at creation would lose the
    // bits in the umask, and wkuser could then not write here.
    chmod(open.c_str(), 0777);
    Ref<WKJobInstance> j = job("12:u:f:a", {}, "wkuser");
    // Neither x nor y exists yet, so one call has to make both levels.
    EXPECT_TRUE(agent.createSubDir(j, open + "/x/y"));
    struct stat st {};
    ASSERT_EQ(stat((open + "/x/y").c_str(), &st), 0);
    // The process runs as root, so a folder made without changing the account would belong to uid
    // 0.
    EXPECT_EQ(st.st_uid, getpwnam("wkuser")->pw_uid);
    // Where the user may not write, nothing is made for the job.
    const std::string closed = m_work.file("closed");
    std::filesystem::create_directories(closed);
    // The folder belongs to root and others may not write to it. Root itself could create the
    // subfolder, so the failure shows that the rights of the job's user decide.
    chmod(closed.c_str(), 0755);
    EXPECT_FALSE(agent.createSubDir(j, closed + "/x"));
    EXPECT_FALSE(std::filesystem::exists(closed + "/x"));
    // The record has to name the folder and the system's reason, under the job's user, so that the
    // author of the flow can tell what to change.
    EXPECT_TRUE(hasRecord("12:u:f:a", "Directory creation for|Failed to create directory: " +
                                          closed + "/x: Permission denied|wkuser"))
        << ::testing::PrintToString(recordsOf("12:u:f:a"));
}

}  // namespace
