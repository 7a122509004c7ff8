// Data provenance of single runs: what a flow's and a job's record capture,
// the history text they give, and the tagging of output files through the
// stand-in metascripts (sim/metascripts), run by the tests' stand-in of the
// external execution program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProvenanceTestSupport.h"
#include "common/WKExternalCommandRunner.h"
#include "common/WKFile.h"
#include "common/WKHistoryLogBase.h"
#include "flow/WKVariableMgr.h"
#include "history/WKHistoryLog.h"
#include "instance/WKMetadataInfo.h"
#include "security/WKUser.h"
#include "support/instance/InstanceTestSupport.h"

using provtest::Metascripts;
using Strings = std::vector<std::string>;

namespace {

// Action text a job's tagging failure carries in the history. Tests pick failure records by this
// text, so it has to equal what the product writes; a flow's failure has a text of its own.
const char* const kJobFailure = "Failed to set extended attributes for job";

class Provenance : public insttest::InstanceTest {
  protected:
    // Every test starts with provenance off and switches it on itself where it needs tagging or
    // the file lists in the text.
    Provenance() {
        WKHistoryRecord::initCategoryNames();
        WKHistoryLog::init();
        provenance(false);
    }
    // Undoes the init() of the constructor, so that the history log does not outlive the test it
    // was made for.
    ~Provenance() override { WKHistoryLogBase::cleanup(); }

    // The setting lives in the shared configuration, not in a record. A test may therefore flip it
    // between two texts of the same captured record and see the file lists come and go.
    static void provenance(bool on) {
        WKCfgMgr::getCfgMgr()->setParam("QN_ENABLE_DATA_PROVENANCE", on ? "true" : "false");
    }
    // The definition's name is the instance name without its leading number: "12:user1:daily:load"
    // gives "user1:daily:load". In a name without a colon, npos + 1 wraps to 0 and the whole name
    // is used.
    static Ref<WKJobInstance> job(const std::string& name,
                                  const std::map<std::string, std::string>& attributes = {}) {
        Ref<WKJobInstance> made = new WKJobInstance(
            insttest::makeJob("vyr", name.substr(name.find(':') + 1), attributes), name);
        made->setOwner("user1");
        return made;
    }
    // A main flow instance of user1's definition "daily" (version 1.0).
    static Ref<WKFlowInstance> flow(const std::map<std::string, std::string>& attributes = {}) {
        Ref<WKFlow> definition = new WKFlow("user1:daily");
        for (const auto& entry : attributes) {
            definition->setAttribute(entry.first, entry.second);
        }
        Ref<WKFlowInstance> made = new WKFlowInstance(definition);
        // Id and name are set separately and have to agree on the 12. The name is also the scope
        // the tests store the flow's variables under and the key expected in its failure record.
        made->setId(12);
        made->setName("12:user1:daily");
        made->setOwner("user1");
        return made;
    }
    // A job record captured from the job, its output files tagged.
    static WKMetadataInfo tagged(const Ref<WKJobInstance>& j) {
        // The order matters: writeExtendedAttributes() gets no instance and works from what the
        // capture put into the record.
        WKMetadataInfo record(WKMetadataInfo::kJob);
        record.captureDataProvenance(j);
        record.writeExtendedAttributes();
        return record;
    }
    // Gives the path alone and creates nothing, which lets a test list an output file that does
    // not exist; dataFile() is the one that writes it.
    std::string data(const std::string& name) const { return m_work.file("data/" + name); }
    std::string dataFile(const std::string& name) const {
        return m_work.write("data/" + name, "1,2\n");
    }
    static Strings sideFile(const std::string& file) { return readLines(file + ".wqmeta"); }
    // Compares whole lines: "JOB.JobID=7" is not found in "JOB.JobID=70".
    static bool holds(const Strings& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Built from m_work, which the base class holds and which therefore exists before this member
    // does.
    Metascripts m_scripts{m_work};
};

}  // namespace

TEST_F(Provenance, TheHistoryTextOfAJob) {
    // The lists are untidy on purpose: a label, a variable reference, blanks around names and
    // empty items. With A=1, "in=/data/#{A}.csv, /b.csv" resolves to "in=/data/1.csv,/b.csv", and
    // " /out/x.csv ,, " shrinks to "/out/x.csv".
    Ref<WKJobInstance> j = job("12:user1:daily:load", {{"InputFiles", "in=/data/#{A}.csv, /b.csv"},
                                                       {"OutputFiles", " /out/x.csv ,, "}});
    WKMetadataInfo record(WKMetadataInfo::kJob);
    // A record that has captured nothing gives an empty text, not a row of empty items.
    EXPECT_EQ(record.generateMetadataHistoryLog(), "");

    j->setSubmissionCmd("vqsub -q night ./run.sh");
    j->setJobWorkDir("/home/user1");
    setVariable("12:user1:daily:load", "A", "1");
    setVariable("12:user1:daily:load", "B", "2");
    record.captureDataProvenance(j);
    // With provenance off the text has no InputFiles or OutputFiles item, yet the capture has
    // resolved both lists, as the job's own values show next.
    EXPECT_EQ(record.generateMetadataHistoryLog(),
              "|SubmissionCmd=vqsub -q night ./run.sh|JobWorkDir=/home/user1|UserVariables=A=1;"
              "B=2|EnvVariables=");
    // The job keeps its lists as resolved, labels and all.
    EXPECT_EQ(j->getInputData(), "in=/data/1.csv,/b.csv");
    EXPECT_EQ(j->getOutputData(), "/out/x.csv");

    // Nothing is captured again here: the same record now shows its file lists, since the setting
    // is looked at when the text is made. The label "in=" is gone from the text although the job
    // keeps it.
    provenance(true);
    EXPECT_EQ(record.generateMetadataHistoryLog(),
              "|SubmissionCmd=vqsub -q night ./run.sh|JobWorkDir=/home/user1|InputFiles=/data/"
              "1.csv,/b.csv|OutputFiles=/out/x.csv|UserVariables=A=1;B=2|EnvVariables=");

    // A later run reports its own values.
    setVariable("12:user1:daily:load", "A", "5");
    provenance(false);
    // Capturing into a used record replaces its values: A was 1 and is now 5, while B stays 2.
    record.captureDataProvenance(j);
    EXPECT_NE(record.generateMetadataHistoryLog().find("|UserVariables=A=5;B=2|"),
              std::string::npos);
}

TEST_F(Provenance, LongVariableListsAreCutIntoItemsOfAboutAHundredCharacters) {
    Ref<WKJobInstance> j = job("13:user1:wide:j");
    std::string expected;
    for (int n = 1; n <= 6; ++n) {
        std::string name = "V" + std::to_string(n);
        // Each value has its own letter, b to g, so a lost or swapped one shows in the comparison.
        std::string value(27, static_cast<char>('a' + n));
        setVariable("13:user1:wide:j", name, value);
        // One entry is 30 characters, "V1=" and 27 letters. Three with their separators make 92,
        // and a fourth would make 123, so the cut falls before V4. The ";" stays at the end of the
        // first item and "|" opens the next.
        expected += (n == 1 ? "" : n == 4 ? ";|" : ";") + name + "=" + value;
    }
    WKMetadataInfo record(WKMetadataInfo::kJob);
    record.captureDataProvenance(j);
    EXPECT_EQ(record.generateMetadataHistoryLog(),
              "|SubmissionCmd=|JobWorkDir=|UserVariables=" + expected + "|EnvVariables=");
}

TEST_F(Provenance, TheHistoryTextOfAFlow) {
    Ref<WKFlowInstance> f = flow({{"InputFiles", "in=/data/a.csv, /data/b.csv"}});
    f->setFlowWorkDir("/data/#{area}");
    setVariable("12:user1:daily", "area", "night");
    // A variable the system sets for a flow: it is stored like "area" but must not turn up among
    // the UserVariables.
    setVariable("12:user1:daily", "QN_FLOW_ID", "12");
    WKMetadataInfo record(WKMetadataInfo::kFlow);
    record.captureDataProvenance(f);
    EXPECT_EQ(record.generateMetadataHistoryLog(),
              "|Version=1.0|FlowWorkDir=/data/night|UserVariables=area=night");
    // The capture writes the resolved directory back to the instance, so "#{area}" has become
    // "night" there as well.
    EXPECT_EQ(f->getFlowWorkDir(), "/data/night");
    EXPECT_EQ(f->getInputData(), "in=/data/a.csv,/data/b.csv");
    provenance(true);
    // An empty OutputFiles item is still written once provenance is on; it is not dropped for
    // having no files.
    EXPECT_EQ(record.generateMetadataHistoryLog(),
              "|Version=1.0|FlowWorkDir=/data/night|InputFiles=/data/a.csv,/data/b.csv|"
              "OutputFiles=|UserVariables=area=night");
    // The server is named with the port even when none is set.
    EXPECT_EQ(record.getValue("ZQWServer"), WKUser::getLocalHostName() + ":");
}

// The nearest scope that defines a name wins: X comes from the job, Y from the subflow, Z from the
// flow and W from the global scope. The QN_ names of the flow and global scopes are left out.
TEST_F(Provenance, UserVariablesComeFromTheJobsScopesOutward) {
    const struct {
        const char* scope;
        const char* list;
    } scopes[] = {
        {"12:user1:daily:sub:load", "X=job"},
        {"12:user1:daily:sub", "X=sub;Y=sub"},
        {"12:user1:daily", "X=flow;Y=flow;Z=flow;QN_FLOW_ID=12;QN_FLOW_NAME=daily"},
        {"", "X=global;Y=global;Z=global;W=global;QN_FLOW_FULL_NAME=x;QN_FLOW_SHORT_NAME=y"},
    };
    // Stored from the innermost scope to the global one, so a result that simply took the latest
    // value would give X=global and fail.
    for (const auto& s : scopes) {
        ASSERT_TRUE(
            WKVariableMgr::getVariableMgr()->addAndStoreVariables(s.scope, s.list, WKUser()));
    }
    // E is in both lists and the job's value wins over the parent's; F comes from the job alone
    // and G from the parent alone.
    Ref<WKJobInstance> j = job("12:user1:daily:sub:load",
                               {{"JobEnvVars", "E=job;F=job"}, {"ParentEnvVars", "E=parent;G=p"}});
    WKMetadataInfo record(WKMetadataInfo::kJob);
    record.captureDataProvenance(j);
    EXPECT_EQ(record.getEnvVariables(j),
              (WKMetadataInfo::ValueMap{{"E", "job"}, {"F", "job"}, {"G", "p"}}));
    EXPECT_EQ(record.generateMetadataHistoryLog(),
              "|SubmissionCmd=|JobWorkDir=|UserVariables=W=global;X=job;Y=sub;Z=flow"
              "|EnvVariables=E=job;F=job;G=p");
}

TEST_F(Provenance, AJobsOutputFilesAreTaggedInTwoRunsEach) {
    provenance(true);
    // The negative setting is not used as it stands: the calls checked below carry a limit of 15
    // seconds.
    WKCfgMgr::getCfgMgr()->setParam("QN_SYS_SCRIPT_TIMEOUT", "-5");
    const std::string a = dataFile("a.csv");
    const std::string b = dataFile("b.csv");
    setVariable("12:user1:daily:load", "NOTE", "it's");
    // Four items, of which two are files: the empty one and the one with an unresolved reference,
    // which names no existing file, get no runs.
    Ref<WKJobInstance> j =
        job("12:user1:daily:load", {{"OutputFiles", a + ",," + b + "," + data("#{nothere}")}});
    j->setJobId(7);
    (void)tagged(j);

    // The runs go file by file, the id before the attributes, and not first both ids and then both
    // attribute sets.
    EXPECT_EQ(Metascripts::runs(), Strings({"wqsetfileid user1", "wqsetmeta user1",
                                            "wqsetfileid user1", "wqsetmeta user1"}));
    for (const wktest::CommandRunner::Call& call : wktest::CommandRunner::calls()) {
        EXPECT_EQ(call.timeoutSeconds, 15);
        // rfind() from position 0 tests for a prefix: the command starts after the interpreter
        // line and a blank line, with its first word already in single quotes.
        EXPECT_EQ(call.script.rfind("#!/bin/bash\n\n'", 0), 0U) << call.script;
        EXPECT_EQ(call.script.substr(call.script.size() - 2), "\n\n") << call.script;
    }
    // Runs come in pairs, so index 1 is the wqsetmeta run of the first file, a.csv.
    const wktest::CommandRunner::Call setMeta = wktest::CommandRunner::calls()[1];
    EXPECT_NE(setMeta.script.find("/metascripts/wqsetmeta' '-f' '" + a + "' '-s' "),
              std::string::npos)
        << setMeta.script;
    // A quote cannot stand inside single quotes in a shell. The word is closed, an escaped quote
    // added and the word opened again, so it's becomes 'it'\''s'. The side file below shows the
    // value arriving as it was.
    EXPECT_NE(setMeta.script.find(" 'JOB.NOTE=it'\\''s'"), std::string::npos) << setMeta.script;
    EXPECT_TRUE(Metascripts::commandFilesGone());

    for (const std::string& file : {a, b}) {
        Strings side = sideFile(file);
        EXPECT_TRUE(holds(side, "JOB.NOTE=it's")) << file;
        EXPECT_TRUE(holds(side, "JOB.JobName=12:user1:daily:load")) << file;
        EXPECT_TRUE(holds(side, "JOB.JobID=7")) << file;
        EXPECT_TRUE(holds(side, "JOB.SubmissionUser=user1")) << file;
        // An output file names the run's inputs, not its outputs.
        EXPECT_FALSE(holds(side, "JOB.OutputFiles=" + a + "," + b)) << file;
        EXPECT_EQ(side.front().rfind("FILEID=", 0), 0U) << file;
    }
    EXPECT_TRUE(provtest::recordsWithAction(m_work.path(), kJobFailure).empty());
}

TEST_F(Provenance, WhatAFailingMetascriptLeavesInTheHistory) {
    provenance(true);
    const std::string file = dataFile("out.csv");
    const struct {
        const char* name;
        std::map<std::string, std::string> steering;
        // The failure record's data after "JobID=7"; empty when none is written.
        std::string failure;
    } cases[] = {
        {"wqsetfileid exits 1: no failure", {{"WQSIM_WQSETFILEID_EXIT", "1"}}, ""},
        {"wqsetfileid exits 3 with a line",
         {{"WQSIM_WQSETFILEID_EXIT", "3"}, {"WQSIM_WQSETFILEID_OUTPUT", "no id"}},
         "|OutputFile=<" + file + ">|Message=<no id>"},
        {"wqsetmeta exits 1 with a line",
         {{"WQSIM_WQSETMETA_EXIT", "1"}, {"WQSIM_WQSETMETA_OUTPUT", "disk full"}},
         "|OutputFile=<" + file + ">|Message=<disk full>"},
        {"wqsetmeta exits 1 with two lines",
         {{"WQSIM_WQSETMETA_EXIT", "1"}, {"WQSIM_WQSETMETA_OUTPUT", "one\\r\\n\\ntwo"}},
         "|OutputFile=<" + file + ">|Message=<one|two>"},
        {"wqsetmeta exits 2 with two lines: the first",
         {{"WQSIM_WQSETMETA_EXIT", "2"}, {"WQSIM_WQSETMETA_OUTPUT", "first\\nsecond"}},
         "|OutputFile=<" + file + ">|Message=<first>"},
        {"wqsetmeta exits 1 silently", {{"WQSIM_WQSETMETA_EXIT", "1"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : c.steering) {
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        }
        Ref<WKJobInstance> j = job("12:user1:daily:load", {{"OutputFiles", file}});
        j->setJobId(7);
        // The history grows from case to case, so a case is judged by what it adds: one record, or
        // none.
        size_t before = provtest::recordsWithAction(m_work.path(), kJobFailure).size();
        (void)tagged(j);
        Strings failures = provtest::recordsWithAction(m_work.path(), kJobFailure);
        if (c.failure.empty()) {
            EXPECT_EQ(failures.size(), before);
        } else {
            // Stops the test here on a wrong count, as back() on an empty list would be undefined.
            ASSERT_EQ(failures.size(), before + 1);
            EXPECT_EQ(failures.back(), "JobID=7" + c.failure);
        }
        // Both metascripts ran, whatever the first answered.
        EXPECT_EQ(Metascripts::runs().size() % 2, 0U);
        // The environment belongs to the whole process; a setting left behind would steer the next
        // case too.
        for (const auto& entry : c.steering) {
            unsetenv(entry.first.c_str());
        }
    }
}

TEST_F(Provenance, AFlowsFilesAreTaggedAsTheUserTheFileNames) {
    provenance(true);
    const std::string file = dataFile("flow.csv");
    // The flow is root's, run as user1: what the file names is taken only
    // when it is one of them and an account.
    const struct {
        const char* name;
        // The scripts' answers are set through the environment here too. "daemon" is an account
        // but neither owner nor user of the flow, and "nosuchuser9" is no account, so both fall
        // back to user1; "root" is the owner and is taken.
        std::map<std::string, std::string> steering;
        const char* runAs;
    } cases[] = {
        {"wqgetmeta fails", {{"WQSIM_WQGETMETA_EXIT", "1"}}, "user1"},
        {"wqgetmeta names the owner",
         {{"WQSIM_WQGETMETA_EXIT", "0"}, {"WQSIM_WQGETMETA_OUTPUT", "root"}},
         "root"},
        {"wqgetmeta names another account",
         {{"WQSIM_WQGETMETA_EXIT", "0"}, {"WQSIM_WQGETMETA_OUTPUT", "daemon"}},
         "user1"},
        {"wqgetmeta names no account",
         {{"WQSIM_WQGETMETA_EXIT", "0"}, {"WQSIM_WQGETMETA_OUTPUT", "nosuchuser9"}},
         "user1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the list of runs afresh, as the expected list holds the three runs of this case
        // alone.
        wktest::CommandRunner::install();
        for (const auto& entry : c.steering) {
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        }
        Ref<WKFlowInstance> f = flow({{"OutputFiles", file}});
        // Owner and user must differ, or the test could not tell whom a script ran as: wqgetmeta
        // runs as the owner root, the other two as whoever was chosen.
        f->setOwner("root");
        f->setUser(WKUser("user1"));
        WKMetadataInfo record(WKMetadataInfo::kFlow);
        record.captureDataProvenance(f);
        record.writeExtendedAttributes();
        const std::string runAs = c.runAs;
        EXPECT_EQ(Metascripts::runs(),
                  Strings({"wqgetmeta root", "wqsetfileid " + runAs, "wqsetmeta " + runAs}));
        for (const auto& entry : c.steering) {
            unsetenv(entry.first.c_str());
        }
    }
    Strings side = sideFile(file);
    EXPECT_TRUE(holds(side, "FLOW.Owner=root"));
    EXPECT_TRUE(holds(side, "FLOW.DefName=user1:daily"));
    EXPECT_TRUE(holds(side, "FLOW.DefVersion=1.0"));
    EXPECT_TRUE(Metascripts::commandFilesGone());

    // A flow's failure is the flow owner's record on the instance.
    setenv("WQSIM_WQSETMETA_EXIT", "1", 1);
    setenv("WQSIM_WQSETMETA_OUTPUT", "refused", 1);
    // This flow keeps the owner user1 that flow() gives it, which is the user the failure record
    // must name.
    Ref<WKFlowInstance> f = flow({{"OutputFiles", file}});
    WKMetadataInfo record(WKMetadataInfo::kFlow);
    record.captureDataProvenance(f);
    record.writeExtendedAttributes();
    bool found = false;
    // The log is read line by line, since category, user and key are checked besides the data. A
    // line that is no record would raise an exception and fail the test.
    for (const std::string& line : readLines(m_work.path() + "/history/history.log.1")) {
        WKHistoryRecord r(line);
        if (r.getAction() == "Failed to set extended attributes for flow") {
            found = true;
            EXPECT_EQ(r.getCategory(), WKHistoryRecord::FLOW);
            EXPECT_EQ(r.getUser(), "user1");
            EXPECT_EQ(r.getKey(), "12:user1:daily");
            // The data opens with "|" because a flow has no "JobID=7" part in front; its key
            // already names the instance.
            EXPECT_EQ(r.getActionData(), "|OutputFile=<" + file + ">|Message=<refused>");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(Provenance, FileNamesReachTheMetascriptsAsTheyAre) {
    provenance(true);
    // Were the names read by a shell, the commands would make these files in
    // the directory the metascripts run in (this test's).
    const Strings made = {"wkprov-injected-1", "wkprov-injected-2"};
    // Were a shell to expand this name, the touch inside would create the first of the two files.
    // The second name does the same with backquotes and adds a single quote, which has to survive
    // the quoting.
    const std::string odd = dataFile("o$(touch " + made[0] + ")");
    const std::string quoted = dataFile("it's `touch " + made[1] + "`");
    Ref<WKJobInstance> j = job("12:user1:daily:load", {{"OutputFiles", odd + "," + quoted}});
    (void)tagged(j);
    EXPECT_EQ(Metascripts::runs().size(), 4U);
    for (const std::string& name : made) {
        // A file found here is reported and then removed, so that it cannot make a later run fail.
        EXPECT_FALSE(WKFile::isRegularFile(name)) << name;
        (void)unlink(name.c_str());
    }
    // The side file is found under the odd name only if the scripts received that name unchanged.
    EXPECT_TRUE(holds(sideFile(odd), "JOB.JobName=12:user1:daily:load"));
    EXPECT_TRUE(holds(sideFile(quoted), "JOB.JobName=12:user1:daily:load"));
}

TEST_F(Provenance, WithProvenanceOffNoScriptIsWritten) {
    const std::string file = dataFile("off.csv");
    Ref<WKJobInstance> j = job("12:user1:daily:load", {{"OutputFiles", file}});
    (void)tagged(j);
    Ref<WKFlowInstance> f = flow({{"OutputFiles", file}});
    WKMetadataInfo record(WKMetadataInfo::kFlow);
    record.captureDataProvenance(f);
    record.writeExtendedAttributes();
    EXPECT_TRUE(wktest::CommandRunner::calls().empty());
    EXPECT_FALSE(WKFile::isRegularFile(file + ".wqmeta"));
    // With an error code the iterator does not throw: if there is no tmp directory the loop simply
    // has nothing to visit, which also means no command file was left.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_work.file("tmp"), ec)) {
        ADD_FAILURE() << "a file was left: " << entry.path();
    }
}

TEST_F(Provenance, AJobInstanceIsFreeWhileItsMetascriptsRun) {
    provenance(true);
    const std::string file = dataFile("slow.csv");
    Ref<WKJobInstance> j = job("12:user1:daily:load", {{"OutputFiles", file}});
    j->captureDataProvenance();
    // Each run asks another thread to read the instance, which takes its lock,
    // and waits for the answer: a run under the lock would wait in vain.
    std::vector<std::thread> readers;
    int runs = 0;
    int answered = 0;
    // Takes the place of the recording runner, so no script is started; returning 0 lets each run
    // count as a success.
    WKExternalCommandRunner::install(
        [&](const std::string&, std::string&, int, int, const std::string&) {
            ++runs;
            // Shared by this call and the thread: when the deadline passes first, the call returns
            // while the reader may still be waiting to set the flag.
            auto done = std::make_shared<std::atomic<bool>>(false);
            readers.emplace_back([j, done] {
                (void)j->getState();
                *done = true;
            });
            // The limit turns a blocked reader into a missing answer, and so a failed count, where
            // an endless wait would hang the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!*done && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            answered += *done ? 1 : 0;
            return 0;
        });
    j->writeExtendedAttributes();
    // Joined after the writing has returned, when any lock it held is free again, so a reader that
    // was blocked can finish too. A thread destroyed unjoined would end the program.
    for (std::thread& reader : readers) {
        reader.join();
    }
    // One output file makes two runs, its id and its attributes, and the reader must have been
    // answered during each.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(answered, runs);
}
