// What a job instance records of the variables, the references it resolves
// in its submission options, and its description in the failure mail.
#include <gtest/gtest.h>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;
using insttest::makeJob;
using Variables = WKJobInstance::VariableMap;

namespace {

class JobVariables : public InstanceTest {
  protected:
    std::string line(int message, const std::string& value) {
        return "\n" + WKI18NMsg(message, 0).getText() + " " + value;
    }
};

}  // namespace

TEST_F(JobVariables, ARangeTakesItsScopesInOrderAndTheFirstOccurrenceWins) {
    // Every scope sets X, and one name of its own.
    setVariable("12", "X", "flow");
    setVariable("12", "F", "f");
    setVariable("12:arr", "X", "array");
    setVariable("12:arr", "A", "a");
    setVariable("12:arr[4]", "X", "e4");
    setVariable("12:arr[4]", "E", "four");
    setVariable("12:arr[6]", "E", "six");
    setVariable("12:arr[6]", "S", "6");
    setVariable("12:arr[8]", "S", "8");
    setVariable("12:arr[8]", "L", "last");
    setVariable("12:arr[5]", "N", "not an index of the range");
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "arr"), "12:arr%2");
    job->setIndexList("[4-8:2]");
    job->recordVariables();
    EXPECT_EQ(
        job->getUserVariables(),
        (Variables{
            {"A", "a"}, {"E", "four"}, {"F", "f"}, {"L", "last"}, {"S", "6"}, {"X", "flow"}}));
    EXPECT_TRUE(m_log.has(8, "Record variables for 12:arr%2"));
}

TEST_F(JobVariables, AStepOfZeroOrLessGathersNoElementScopes) {
    setVariable("12:arr", "A", "a");
    setVariable("12:arr[4]", "E", "four");
    for (const char* list : {"[4-8:0]", "[4-8:-2]", "[8-4:2]", "[4]"}) {
        Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "arr"), "12:arr%2");
        job->setIndexList(list);
        job->recordVariables();
        EXPECT_EQ(job->getUserVariables(), (Variables{{"A", "a"}})) << list;
    }
    // No step is a step of 1.
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "arr"), "12:arr%2");
    job->setIndexList("[4-8]");
    job->recordVariables();
    EXPECT_EQ(job->getUserVariables(), (Variables{{"A", "a"}, {"E", "four"}}));
}

TEST_F(JobVariables, FlowValuesAreSubstitutedAndJobValuesTakenAsStored) {
    // The flow instance's scope is the job's name before its last ":".
    setVariable("12:f", "X", "1");
    setVariable("12:f", "P", "#{X}/p");
    setVariable("12:f:j", "X", "2");
    setVariable("12:f:j", "Y", "#{X}5");
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:j"), "12:f:j");
    job->recordVariables();
    EXPECT_EQ(job->getUserVariables(), (Variables{{"P", "1/p"}, {"X", "1"}, {"Y", "#{X}5"}}));
    // A name without ":" is its own flow scope.
    setVariable("solo", "Z", "z");
    Ref<WKJobInstance> solo = new WKJobInstance(makeJob("vyr", "solo"), "solo");
    solo->recordVariables();
    EXPECT_EQ(solo->getUserVariables(), (Variables{{"Z", "z"}}));
}

TEST_F(JobVariables, TheJobsEnvironmentWinsOverItsParentsAndTheFlows) {
    setVariable("12:f:j", "b", "looked-up");
    setVariable("", "G", "global");
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:j",
                                                       {{"JobEnvVars", "a=1;b"},
                                                        {"ParentEnvVars", "a=2;c=3"},
                                                        {"FlowEnvVars", ";c=4;;d=#{b}"}}),
                                               "12:f:j");
    job->recordVariables();
    EXPECT_EQ(job->getEnvVariables(),
              (Variables{{"a", "1"}, {"b", "looked-up"}, {"c", "3"}, {"d", "#{b}"}}));
    EXPECT_EQ(job->getGlobalVariables(), (Variables{{"G", "global"}}));
    // Recording again starts afresh.
    setVariable("", "G", "changed");
    job->recordVariables();
    EXPECT_EQ(job->getGlobalVariables(), (Variables{{"G", "changed"}}));
}

TEST_F(JobVariables, ACircularGlobalNameInTheJobListIsReported) {
    setVariable("", "LOOP", "#{LOOP}x");
    Ref<WKJobInstance> job =
        new WKJobInstance(makeJob("vyr", "f:j", {{"JobEnvVars", "LOOP"}}), "12:f:j");
    job->recordVariables();
    EXPECT_EQ(m_log.count((WKI18NMsg(26291, 3) << "LOOP").getText()), 1);
    EXPECT_EQ(job->getEnvVariables().count("LOOP"), 1u);
}

TEST_F(JobVariables, TheDependencyOptionMovesToTheEndResolved) {
    setVariable("12", "prev", "12");
    struct Case {
        const char* options;
        const char* expected;
    };
    const Case cases[] = {
        {"-q night -w done(#{prev}) -n 2", "-q night -n 2 -w done(12)"},
        {"-w done(#{prev})", "-w done(12)"},
        {"-q x -wdone(#{prev})", "-q x -wdone(12)"},
        {"-w done(#{prev}) -q x -n 3", "-q x -n 3 -w done(12)"},
        // Without "-w" nothing is stored and the definition's text stays.
        {"-q night -n 2", "-q night -n 2"},
    };
    for (const Case& c : cases) {
        Ref<WKJobInstance> job =
            new WKJobInstance(makeJob("vyr", "f:j", {{"OtherOption", c.options}}), "12:f:j");
        job->substitutePreSubmitOptions();
        EXPECT_EQ(job->getOtherOption(), c.expected) << c.options;
    }
}

TEST_F(JobVariables, PreSubmitTextIsResolvedAndUnresolvedNamesAreLogged) {
    setVariable("12:f", "up", "7");
    Ref<WKJobInstance> job = new WKJobInstance(
        makeJob("vyr", "f:j", {{"PreSubmitJob", "done(#{up}) && ended(#{nothing})"}}), "12:f:j");
    job->substitutePreSubmitOptions();
    EXPECT_EQ(job->getPreSubmitJob(), "done(7) && ended(#{nothing})");
    EXPECT_TRUE(
        m_log.has(3, "Failed to subsitute done(#{up}) && ended(#{nothing}) in pre-submit options"));
    Ref<WKJobInstance> none = new WKJobInstance(makeJob("vyr", "f:k"), "12:f:k");
    none->substitutePreSubmitOptions();
    EXPECT_EQ(none->getPreSubmitJob(), "");
}

TEST_F(JobVariables, ValuesAreKeptRawAndStayOutOfTheLogBelowTheDebugLevels) {
    // Values are data, not commands: shell text and paths are kept as given.
    const std::string secret = "s3cr3t$(rm -rf /)`id`;|&";
    setVariable("12:f", "TOKEN", "s3cr3t$(rm -rf /)`id`");
    setVariable("12:f", "REF", "#{TOKEN}");
    setVariable("12:f", "SELF", "#{SELF}#{TOKEN}");
    Ref<WKJobInstance> job = new WKJobInstance(
        makeJob("vyr", "f:j",
                {{"JobEnvVars", "PATHX=/opt/a b/bin;TOKEN"}, {"OtherOption", "-w done(#{REF})"}}),
        "12:f:j");
    job->recordVariables();
    job->substitutePreSubmitOptions();
    EXPECT_EQ(job->getUserVariables().at("REF"), "s3cr3t$(rm -rf /)`id`");
    EXPECT_EQ(job->getEnvVariables().at("PATHX"), "/opt/a b/bin");
    EXPECT_EQ(job->getEnvVariables().at("TOKEN"), "s3cr3t$(rm -rf /)`id`");
    EXPECT_EQ(job->getOtherOption(), "-w done(s3cr3t$(rm -rf /)`id`)");
    // A refused list names its variables only.
    EXPECT_FALSE(WKVariableMgr::getVariableMgr()->addAndStoreVariables(
        "12", std::string("OK=") + "s3cr3t;BAD NAME=s3cr3t", WKUser()));
    std::string value;
    EXPECT_EQ(
        WKVariableMgr::getVariableMgr()->getVariableValue("12:f", "SELF", value, "SELF", false),
        WKVariableMgr::kSelfAndOthers);
    for (const std::string& logged : linesBelowDebug()) {
        EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;
    }
    EXPECT_GT(m_log.count("s3cr3t"), 0);
}

TEST_F(JobVariables, TheFailureReportHasItsLinesInOrder) {
    setVariable("12:f:arr", "CMD", "/bin/run");
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:arr",
                                                       {{"JobCmdLine", "#{CMD} --all"},
                                                        {"JobEnvVars", "A=1;B"},
                                                        {"Stdin", "in.txt"},
                                                        {"Stdout", "#{CMD}.out"},
                                                        {"Stderr", "err.txt"}}),
                                               "12:f:arr");
    job->setJobId(42);
    job->setOwner("alice");
    job->setState(WKJobState::Done);
    job->setStatusCode(3);
    job->setCPUUsage(1.5);
    job->setStartTime(WKDateTime(1000));
    job->setFinishTime(WKDateTime(2000));
    std::string text = "head";
    job->appendReport(text, "2,4");
    time_t start = 1000;
    time_t finish = 2000;
    std::string expected =
        "head" + line(26309, "12:f:arr") + line(26310, "42") + line(26311, "alice") +
        line(26312, "/bin/run --all") + line(26301, WKJobInstance::getLocalizedStateName(7)) +
        line(26313, "2,4") + line(26314, "A=1;B") + line(26315, "in.txt") +
        line(26316, "#{CMD}.out") + line(26317, "err.txt") + line(26302, "3") +
        line(26318, "1.500000 " + WKI18NMsg(26319, 0).getText()) +
        line(26303, WKUtils::ctimeText(&start)) + line(26304, WKUtils::ctimeText(&finish)) + "\n";
    EXPECT_EQ(text, expected);

    // A waiting job: no status code and CPU lines; no streams without
    // their attributes; message 26308 without elements.
    Ref<WKJobInstance> waiting = new WKJobInstance(makeJob("vyr", "f:w"), "12:f:w");
    std::string other;
    waiting->appendReport(other);
    EXPECT_EQ(other.find(WKI18NMsg(26302, 0).getText()), std::string::npos);
    EXPECT_EQ(other.find(WKI18NMsg(26318, 0).getText()), std::string::npos);
    EXPECT_EQ(other.find(WKI18NMsg(26315, 0).getText()), std::string::npos);
    EXPECT_EQ(other.find(WKI18NMsg(26313, 0).getText()), std::string::npos);
    EXPECT_EQ(other.rfind(line(26308, "12:f:w"), 0), 0u);
}
