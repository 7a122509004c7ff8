// The runs of the site's submission programs through the stand-in mesub:
// the parameter file they see, their answers, a refusal and the private
// folder of each run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EsubFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/submit/esubAnswers.h"
#include "batchlib/submit/esubMethods.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

// Runs small shell scripts through the copied mesub and checks what they were shown and what the
// library makes of their answers. esubRun() prepares and starts a run; after a success the run's
// folder stays until applyEsubAnswers has read it, and then the temporary directory must be empty.
// The directories, parameters, environment and vyqerrno belong to the whole process, so a test
// builds an EsubSite before it runs anything and leaves the directories and parameters to its
// destructor. Request holds one job name, which keeps the expected parameter file to a single
// line.
struct Request {
    jobSubReq req{};
    Request() {
        for (int& limit : req.rLimits) {
            limit = -1;
        }
        req.options = VYQ_SUB_JOB_NAME;
        req.jobName = const_cast<char*>("j1");
    }
    ~Request() { freeValuePairs(&req.submitExt); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

// An esub run as the submission makes it; the run's output text.
int esubRun(Request& r, std::string* output = nullptr) {
    makeCleanToRunEsub();
    esubOutput out{0, nullptr};
    // Cleared so that a value found afterwards comes from this run.
    vyqerrno = 0;
    int rc = runBatchEsub(&out, &r.req, 0);
    // data is null when there is no output text, and a std::string must not be built from null.
    if (output != nullptr) {
        *output = out.data != nullptr ? out.data : "";
    }
    // The output belongs to the caller, after a failed run as well.
    free(out.data);
    return rc;
}

TEST(EsubRun, TheProgramsSeeTheRequestInAPrivateFile) {
    EsubSite site;
    // The record lies in the server directory, so it outlasts the run's folder and does not count
    // in leftInTmp().
    std::string seen = site.server().file("seen");
    // The script copies the parameter file while it exists, then notes the mode and owner of the
    // file and of its folder, in that order. The echoed text goes to the run's output.
    site.program("esub", "cp \"$VYQ_SUB_PARM_FILE\" " + seen +
                             "\nstat -c '%a %U' \"$VYQ_SUB_PARM_FILE\" \"$(dirname "
                             "\"$VYQ_SUB_PARM_FILE\")\" >> " +
                             seen + ".modes\necho hello from esub");
    Request r;
    std::string output;
    ASSERT_EQ(esubRun(r, &output), 0);
    EXPECT_EQ(output, "hello from esub\n");
    EXPECT_EQ(readFile(seen), "VYQ_SUB_JOB_NAME=\"j1\"\n");
    std::string modes = readFile(seen + ".modes");
    EXPECT_EQ(modes.substr(0, 4), "600 ") << modes;
    // The folder is the second line stat prints, so its mode follows a line break: 700, against
    // 600 for the file.
    EXPECT_NE(modes.find("\n700 "), std::string::npos) << modes;
    // The parameter file went with the run; the answers' folder stays until
    // they are read.
    applyEsubAnswers(&r.req);
    EXPECT_TRUE(site.leftInTmp().empty());
}

TEST(EsubRun, TheConfigurationChoosesSingleQuotes) {
    for (const char* setting : {"Y", "y", "N"}) {
        SCOPED_TRACE(setting);
        // One site per setting: its destructor takes the parameter back before the next round sets
        // it.
        EsubSite site;
        site.param(VYQ_ESUB_SINGLE_QUOTE, setting);
        std::string seen = site.server().file("seen");
        site.program("esub", "cp \"$VYQ_SUB_PARM_FILE\" " + seen);
        Request r;
        r.req.options |= VYQ_SUB_PROJECT_NAME;
        r.req.projectName = const_cast<char*>("x\"y");
        ASSERT_EQ(esubRun(r), 0);
        // Just the outer quotes change with the setting; the quote inside the name has its
        // backslash in both forms. A small y counts as Y.
        std::string project = setting[0] == 'N' ? "\"x\\\"y\"" : "'x\\\"y'";
        EXPECT_EQ(readFile(seen),
                  "VYQ_SUB_JOB_NAME=\"j1\"\nVYQ_SUB_PROJECT_NAME=" + project + "\n");
    }
}

TEST(EsubRun, ARefusalFailsTheRunAndRemovesEveryFile) {
    // Exit value 97 is the refusal, giving -1 and error 120. The value 3 counts as success just as
    // 0 does.
    struct Case {
        const char* exit;
        int rc;
        int vyqerr;
    } cases[] = {{"97", -1, 120}, {"3", 0, 0}, {"0", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        EsubSite site;
        // The answers are written before the exit, so a refusal has files to remove. The subfolder
        // and the extra file make sure that the cleanup takes more than the files the library
        // named itself.
        site.program("esub",
                     "echo 'VYQ_SUB_QUEUE=\"q\"' > \"$VYQ_SUB_MODIFY_FILE\"\n"
                     "d=$(dirname \"$VYQ_SUB_MODIFY_FILE\")\nmkdir \"$d/sub\"; touch \"$d/own\"\n"
                     "echo 'X=1' > \"$VYQ_SUB_MODIFY_ENVFILE\"\nexit " +
                         std::string(c.exit));
        Request r;
        EXPECT_EQ(esubRun(r), c.rc);
        EXPECT_EQ(vyqerrno, c.vyqerr);
        if (c.rc < 0) {
            EXPECT_TRUE(site.leftInTmp().empty());
            continue;
        }
        // Any other exit value leaves the answers to be read; what else the
        // programs left in the run's folder goes with it.
        EXPECT_NE(readFile(esubParamAnswerFile()), "");
        applyEsubAnswers(&r.req);
        EXPECT_STREQ(r.req.queue, "q");
        EXPECT_EQ(r.req.options & VYQ_SUB_QUEUE, VYQ_SUB_QUEUE);
        // The destructor of Request frees the value pairs alone, so the queue text put in by the
        // answers is freed here.
        free(r.req.queue);
        EXPECT_TRUE(site.leftInTmp().empty());
    }
}

TEST(EsubRun, AnswersAreTakenOnlyFromTheRunsOwnRegularFiles) {
    EsubSite site;
    // The planted file holds a valid answer, so following the link would show as the queue evil.
    std::string planted = site.server().file("planted");
    writeFile(planted, "VYQ_SUB_QUEUE=\"evil\"\n");
    // An answer file that is a link to a file elsewhere is not followed.
    site.program("esub", "ln -s " + planted + " \"$VYQ_SUB_MODIFY_FILE\"");
    Request r;
    ASSERT_EQ(esubRun(r), 0);
    applyEsubAnswers(&r.req);
    EXPECT_EQ(r.req.queue, nullptr);
    // Cleaning up removes the link and must leave its target unchanged.
    EXPECT_EQ(readFile(planted), "VYQ_SUB_QUEUE=\"evil\"\n");
    // A name outside the run's folder is never opened.
    EXPECT_EQ(openEsubAnswerFile(planted.c_str()), nullptr);
    EXPECT_TRUE(site.leftInTmp().empty());
}

TEST(EsubRun, EnvironmentAnswersAndMethodPrograms) {
    EsubSite site;
    std::string record = site.server().file("record");
    // One value has quotes and a blank, the other is empty. The quotes must go, and the empty
    // value must still set its variable.
    site.program("esub", "printf 'ESUB_T_A=\"a b\"\\nESUB_T_B=\\n' > \"$VYQ_SUB_MODIFY_ENVFILE\"");
    site.program("esub.m", "echo \"m $*\" >> " + record);
    // The comma separates arguments for the method's program: esub.m gets x and y as two words and
    // records m x y.
    setSubAdditional("m(x,y)");
    // Unset first, so that the value found below was put there by esubModifyEnv.
    unsetenv("ESUB_T_A");
    Request r;
    ASSERT_EQ(esubRun(r), 0);
    vyList* names = nullptr;
    esubModifyEnv(&names);
    ASSERT_NE(getenv("ESUB_T_A"), nullptr);
    EXPECT_STREQ(getenv("ESUB_T_A"), "a b");
    EXPECT_STREQ(getenv("ESUB_T_B"), "");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->numEnts, 2);
    freeEsubEnvList(names);
    EXPECT_EQ(readFile(record), "m x y\n");
    // This text is global and the fixture does not reset it; left in place, the method m would be
    // asked for in later tests too.
    free(subAdditional);
    subAdditional = nullptr;
    unsetenv("ESUB_T_A");
    unsetenv("ESUB_T_B");
}

TEST(EsubRun, WhenTheProgramsHaveToRun) {
    {
        EsubSite site;
        Request r;
        // The second argument is 0 for the programs before the submission and 1 for those after
        // it. With mesub alone in the directory nothing has to run.
        EXPECT_EQ(isEsubRequired(&r.req, 0), 0);
        site.program("esub", "exit 0");
        EXPECT_EQ(isEsubRequired(&r.req, 0), 1);
        EXPECT_EQ(isEsubRequired(&r.req, 1), 0);
        // An esub program without a configured list stores no method text in the request.
        EXPECT_EQ(getValuePair(r.req.submitExt, 1060), nullptr);
    }
    {
        // A configured list runs without an esub program, each name once.
        EsubSite site;
        site.param(VYQ_ESUB_METHOD, "x y x");
        Request r;
        EXPECT_EQ(isEsubRequired(&r.req, 0), 1);
        EXPECT_STREQ(getValuePair(r.req.submitExt, 1060), "x y");
    }
    {
        // A list too long for the programs is refused, never cut.
        EsubSite site;
        // One character more than the 16415 allowed. The string is static because site was made
        // first and is destroyed last, and until then the parameter table points at this text.
        static std::string longList(16416, 'm');
        site.param(VYQ_ESUB_METHOD, longList.c_str());
        Request r;
        testing::internal::CaptureStderr();
        // The answer is still 1: the overlong list is reported and left out of the request, but it
        // does not call off the run.
        EXPECT_EQ(isEsubRequired(&r.req, 0), 1);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("VYQ_ESUB_METHOD is longer than 16415 characters"),
                  std::string::npos);
        EXPECT_EQ(getValuePair(r.req.submitExt, 1060), nullptr);
    }
    {
        // Without mesub nothing runs and nothing is written.
        EsubSite site;
        unlink(site.server().file("mesub").c_str());
        // This script would refuse the job, so the result 0 below shows that it was not started.
        site.program("esub", "exit 97");
        Request r;
        EXPECT_EQ(esubRun(r), 0);
        removeEsubRunFiles();
        EXPECT_TRUE(site.leftInTmp().empty());
    }
}

TEST(EsubRun, TheEpsubLearnsTheJob) {
    EsubSite site;
    std::string seen = site.server().file("seen");
    site.program("epsub",
                 "echo \"$VYQ_SUB_POST $VYQ_SUB_JOB_ID $VYQ_SUB_JOB_QUEUE "
                 "$VYQ_SUB_JOB_ERR [$VYQ_SUB_MODIFY_FILE]\" > " +
                     seen);
    Request r;
    vyqerrno = 0;
    // Takes the place of makeCleanToRunEsub and supplies the job id and the queue that the script
    // prints.
    makeCleanToRunEpsub("1234", "normal");
    EXPECT_EQ(isEsubRequired(&r.req, 1), 1);
    esubOutput out{0, nullptr};
    EXPECT_EQ(runBatchEsub(&out, &r.req, 0), 0);
    free(out.data);
    // The empty brackets show that this run is given no answer file. Nothing has to be read
    // afterwards, and the temporary directory is empty at once.
    EXPECT_EQ(readFile(seen), "Y 1234 normal 0 []\n");
    EXPECT_TRUE(site.leftInTmp().empty());
}

TEST(EsubRun, TheSwitchRun) {
    {
        EsubSite site;
        char* queue = nullptr;
        eswitchReq job{1234, 0, nullptr, nullptr, nullptr, "q1"};
        // Without an eswitch program the result is 1, and the caller's queue pointer is left
        // alone.
        EXPECT_EQ(runEswitch(&job, &queue), 1);
        EXPECT_EQ(queue, nullptr);
        EXPECT_TRUE(site.leftInTmp().empty());
    }
    // The first site has ended with its block, so its destructor cannot undo the settings of this
    // one.
    EsubSite site;
    std::string seen = site.server().file("seen");
    site.program("eswitch", "cp \"$VYQ_SWITCH_PARM_FILE\" " + seen +
                                "\nprintf 'VYQ_SWITCH_QUEUE=\"q2\"\\n' > "
                                "\"$VYQ_SWITCH_MODIFY_FILE\"");
    int starts[] = {1, 15};
    int ends[] = {10, 15};
    int steps[] = {2, 1};
    eswitchReq job{1234, 2, starts, ends, steps, "q1"};
    char* queue = nullptr;
    ASSERT_EQ(runEswitch(&job, &queue), 0);
    EXPECT_STREQ(queue, "q2");
    // The new queue name is the caller's to free.
    free(queue);
    EXPECT_EQ(readFile(seen),
              "VYQ_SWITCH_QUEUE=\"q1\"\nVYQ_SWITCH=Y\nVYQ_SWITCH_JOB=\"1234[1-10:2, 15]\"\n");
    EXPECT_TRUE(site.leftInTmp().empty());
    // Keeps the switch mark out of the environment of later tests.
    unsetenv("VYQ_SWITCH");
}

}  // namespace
