// The option parser of the submit, modify and restart commands: each case
// parses one argument vector into a fresh request and compares every field
// with the baseline request, so a field a case does not name is shown to be
// left alone.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exceptionTable.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/submit/esubMethods.h"
#include "batchlib/submit/submitOptions.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Standard error of the process while the object lives.
class StderrCapture {
  public:
    // The flush comes before the redirection so that text already buffered still goes to the old
    // standard error and not into the capture. m_saved keeps a duplicate of the old descriptor,
    // the one way back to it.
    StderrCapture() : m_file(tmpfile()), m_saved(dup(STDERR_FILENO)) {
        fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    // restore does nothing the second time, so the destructor is correct whether or not text was
    // called before it.
    ~StderrCapture() {
        restore();
        fclose(m_file);
    }
    // A copy would close the same stream and the same saved descriptor a second time.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Reading ends the capture: standard error is put back first, so whatever is written later is
    // not in the result. The rewind is needed because the duplicated descriptor shares its file
    // offset with m_file, which therefore stands at the end of the captured text.
    std::string text() {
        restore();
        std::string out;
        rewind(m_file);
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, m_file)) > 0) {
            out.append(buffer, n);
        }
        return out;
    }

  private:
    void restore() {
        // A value of -1 means that standard error is already back in place. The flush must come
        // before dup2, or text still in the buffer would miss the temporary file.
        if (m_saved >= 0) {
            fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    FILE* m_file;
    int m_saved;
};

std::string hex(unsigned int v) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// Every field the parser writes, as text, leaving out those at their
// baseline value (zero, null, -1 limits).
Fields describe(const jobSubReq& r) {
    Fields f;
    // A word with no bits set is left out, so a case lists just the option words it expects to be
    // non-zero.
    auto word = [&](const char* name, unsigned int v) {
        if (v != 0) {
            f[name] = hex(v);
        }
    };
    auto num = [&](const char* name, long long v) {
        if (v != 0) {
            f[name] = std::to_string(v);
        }
    };
    // Null is left out but an empty string is kept. The cases with one file for -o and -e depend
    // on this: they expect errFile to be present and empty, which differs from an error file that
    // was not asked for.
    auto str = [&](const char* name, const char* v) {
        if (v != nullptr) {
            f[name] = v;
        }
    };
    word("options", r.options);
    word("options2", r.options2);
    word("options3", r.options3);
    word("options4", r.options4);
    word("delOptions", r.delOptions);
    word("delOptions2", r.delOptions2);
    word("delOptions3", r.delOptions3);
    word("delOptions4", r.delOptions4);
    for (int i = 0; i < VYQ_SUB_RLIMITS; ++i) {
        // The baseline of a limit is -1, not 0, because 0 is a real value: -C 0 must show up as
        // rLimits[4] = 0. A reset such as -Cn shows up as -2.
        if (r.rLimits[i] != -1) {
            f["rLimits[" + std::to_string(i) + "]"] = std::to_string(r.rLimits[i]);
        }
    }
    num("numProcessors", r.numProcessors);
    num("maxNumProcessors", r.maxNumProcessors);
    num("beginTime", r.beginTime);
    num("termTime", r.termTime);
    num("sigValue", r.sigValue);
    num("chkpntPeriod", r.chkpntPeriod);
    num("initChkpntPeriod", r.initChkpntPeriod);
    num("runtimeEstimation", r.runtimeEstimation);
    num("migThreshold", r.migThreshold);
    num("userPriority", r.userPriority);
    num("warningTimePeriod", r.warningTimePeriod);
    num("jsdlFlag", r.jsdlFlag);
    // For clusters just the count is compared here; the names are checked in the test of the pack
    // requests. Host names are listed one by one further down.
    num("numAskedHosts", r.numAskedHosts);
    num("numAskedClusters", r.numAskedClusters);
    str("jobName", r.jobName);
    str("queue", r.queue);
    str("resReq", r.resReq);
    str("hostSpec", r.hostSpec);
    str("dependCond", r.dependCond);
    str("inFile", r.inFile);
    str("outFile", r.outFile);
    str("errFile", r.errFile);
    str("newCommand", r.newCommand);
    str("chkpntDir", r.chkpntDir);
    str("preExecCmd", r.preExecCmd);
    str("mailUser", r.mailUser);
    str("projectName", r.projectName);
    str("loginShell", r.loginShell);
    str("userGroup", r.userGroup);
    str("exceptList", r.exceptList);
    str("rsvId", r.rsvId);
    str("jobGroup", r.jobGroup);
    str("sla", r.sla);
    str("extsched", r.extsched);
    str("warningAction", r.warningAction);
    str("licenseProject", r.licenseProject);
    str("app", r.app);
    str("jsdlDoc", r.jsdlDoc);
    str("apsString", r.apsString);
    str("postExecCmd", r.postExecCmd);
    str("cwd", r.cwd);
    str("requeueEValues", r.requeueEValues);
    str("notifyCmd", r.notifyCmd);
    str("jobDescription", r.jobDescription);
    str("flow_id", r.flow_id);
    str("outdir", r.outdir);
    str("mgTmpls", r.mgTmpls);
    str("mgVmActions", r.mgVmActions);
    str("network", r.network);
    str("allocHostfilePath", r.allocHostfilePath);
    str("env", r.env);
    str("dataReq", r.dataReq);
    str("dataGrp", r.dataGrp);
    for (int i = 0; i < r.numAskedHosts; ++i) {
        f["askedHosts[" + std::to_string(i) + "]"] = r.askedHosts[i];
    }
    for (int i = 0; i < r.nxf; ++i) {
        // A file transfer is written as local name, remote name and option bits, so -f "a > b"
        // becomes a|b|0x1.
        f["xf[" + std::to_string(i) + "]"] = std::string(r.xf[i].subFn) + "|" + r.xf[i].execFn +
                                             "|" + hex(static_cast<unsigned>(r.xf[i].options));
    }
    // submitExt stays null until some option adds a pair, so the pointer is tested before the
    // count is read.
    for (int i = 0; r.submitExt != nullptr && i < r.submitExt->numPairs; ++i) {
        // Whether standard input is a file depends on how the tests run.
        if (r.submitExt->ids[i] != 1058) {
            f["ext[" + std::to_string(r.submitExt->ids[i]) + "]"] = r.submitExt->values[i];
        }
    }
    return f;
}

int g_raised = 0;
// Stands in the exception table in place of mySubUsage_ alone: it counts the call and then passes
// on the result, so the parser sees the same behaviour as with the plain handler.
int recordingUsage(void* argument) {
    ++g_raised;
    return mySubUsage_(argument);
}

// One parse, or two when the case has command-line words: those first with
// all masks, then the case's words as embedded options with the masks of
// the first result.
struct ParseRun {
    // Everything starts at zero or null and the constructor then sets the limits to -1; together
    // these are the baseline that describe leaves out.
    jobSubReq req = {};
    // Kept for both parses: the request points into them.
    std::list<std::vector<char>> words;
    // Built anew for each parse, while words only grows. Clearing words as well would leave the
    // request with pointers to freed text after a second parse.
    std::vector<char*> argv;
    // Empty at the start, so a case that expects no message compares equal when the parser writes
    // nothing. With 512 bytes the longest message that can appear is 511 characters.
    char errBuf[512] = "";

    ParseRun() {
        for (int& l : req.rLimits) {
            l = -1;
        }
    }
    ~ParseRun() {
        // These fields are released with free; texts that point into words must not be. The lists
        // of asked hosts and clusters are not released here, so the test that fills them in pack
        // mode does it itself.
        free(req.resReq);
        free(req.exceptList);
        free(req.dataReq);
        free(req.dataGrp);
        free(req.warningAction);
        freeValuePairs(&req.submitExt);
        freeSubmitXfArray();
    }
    // A copy would free the same fields twice, and its request would point into the words of the
    // other object.
    ParseRun(const ParseRun&) = delete;
    ParseRun& operator=(const ParseRun&) = delete;

    // Parses one argument vector into the same request each time it is called, so a second call
    // sees the fields and bits left by the first. ownSpec replaces the option list that the
    // request's mode would choose, and buffer false passes a null error buffer.
    int parse(const std::vector<std::string>& args, subMasks masks, bool buffer,
              const char* ownSpec = nullptr) {
        argv.clear();
        // The command name is vqx, which is none of the real commands, so a text that takes the
        // name from the arguments can be told from one with a fixed name. The usage test relies on
        // this for -help.
        words.emplace_back(std::vector<char>{'v', 'q', 'x', '\0'});
        argv.push_back(words.back().data());
        for (const std::string& a : args) {
            words.emplace_back(a.begin(), a.end());
            // The characters come from a std::string without its terminator, so the zero byte has
            // to be added before the pointer is used as a C string.
            words.back().push_back('\0');
            argv.push_back(words.back().data());
        }
        argv.push_back(nullptr);
        // The restart bit is tested before the modify bit because a restart request may carry
        // both, as in the usage test. The other order would parse it with the option list of the
        // modify command.
        const char* spec = (req.options & VYQ_SUB_RESTART) != 0  ? VQRESTART_OPTION_SPEC
                           : (req.options & VYQ_SUB_MODIFY) != 0 ? VQMOD_OPTION_SPEC
                                                                 : VQSUB_OPTION_SPEC;
        // optind is global to the process and keeps its place after a parse. Without this, the
        // next parse would start somewhere behind its first argument.
        optind = 1;
        // The count leaves out the closing null pointer, as argc does for main.
        return parseSubmitOptions(static_cast<int>(argv.size()) - 1, argv.data(),
                                  ownSpec != nullptr ? ownSpec : spec, &req, masks,
                                  buffer ? errBuf : nullptr, sizeof errBuf);
    }
};

constexpr unsigned kMod = VYQ_SUB_MODIFY;
constexpr unsigned kRestart = VYQ_SUB_RESTART;
// The two marks an option leaves in options2. In these tables -n, -q and -C leave the first, -c,
// -W and -M the second, and -J together with -Jd both. The mark is often set before the value is
// checked: -n 0 is refused, yet its row still expects kP.
constexpr unsigned kP = VYQ_SUB2_MOD_PENDING;
constexpr unsigned kR = VYQ_SUB2_MOD_RUNNING;

// Rows are filled by position, and the members with defaults come last. A row that needs a late
// member, such as unit, has to spell out the ones before it, so a new member belongs at the end.
struct Case {
    const char* title;
    std::vector<std::string> args;
    // The option bits in the request before the parse. They choose the option list in
    // ParseRun::parse, and check adds them to the expected fields when the row does not name
    // options itself.
    unsigned int mode;
    int result;
    std::string message;  // the error buffer after the call
    Fields fields;        // the fields that differ from the baseline
    std::string stderrText = "";
    int vyqerr = -1;  // -1: not checked
    // Words given on the command line before args is parsed as embedded options. This first parse
    // has to succeed; its effect is part of the expected fields.
    std::vector<std::string> commandLine = {};
    // How often the handler for VYQ_BAD_VQSUBARGS must have run during the case. It is 1 for rows
    // that end in the usage, which leave the message empty.
    int raised = 0;
    bool buffer = true;
    // Copied to packMode for the case; 1 makes the parser treat the words as a line of a pack
    // file, where -Is is refused.
    int pack = 0;
    // The unit in which size limits are stored. With KB, -M 2G gives 2 * 1024 * 1024 = 2097152;
    // with MB it gives 2048. -F does not follow it: 1M is 1024 even with GB.
    const char* unit = "KB";
};

class SubmitOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        // The table has to exist before vyq_catch can put the counting handler into it. Both are
        // asserted, since without the handler the raised counts would mean nothing.
        ASSERT_EQ(initExceptionTable_(), 0);
        ASSERT_EQ(vyq_catch("VYQ_BAD_VQSUBARGS", recordingUsage), 0);
        // These are globals of the library that a parse reads or writes. They are cleared before
        // each test so that the result does not depend on which test ran earlier.
        packMode = 0;
        pFile = nullptr;
        optionFlag = 0;
        disableSpoolDir = 0;
        free(subAdditional);
        subAdditional = nullptr;
    }
    void TearDown() override {
        resetUnifiedUnit_();
        packMode = 0;
        pFile = nullptr;
        free(subAdditional);
        subAdditional = nullptr;
        // A -k option with a method word leaves this variable in the environment of the whole test
        // process, so it is removed once the test body has had its chance to look at it.
        unsetenv("VYQ_ECHKPNT_METHOD");
    }

    // Runs each row with a fresh request and compares the return code, message, standard error,
    // usage count and all described fields. Since the whole map is compared, a field changed
    // without being named in the row fails the case.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            // The unit is shared by the process, so the one from the previous row is dropped
            // before this row's unit is set.
            resetUnifiedUnit_();
            ASSERT_EQ(setUnifiedUnit_(c.unit), 0);
            packMode = c.pack;
            g_raised = 0;
            ParseRun run;
            run.req.options = c.mode;
            subMasks masks = SUB_ALL_MASKS;
            if (!c.commandLine.empty()) {
                ASSERT_EQ(run.parse(c.commandLine, masks, true), 0) << run.errBuf;
                // The masks are the complement of the bits set by the first parse, so an embedded
                // option whose bit is already taken loses to the command line. In the row with -q
                // A and then -q B, the mask lacks VYQ_SUB_QUEUE and the queue stays A, while -Q 3
                // does replace -Q 1.
                masks = {~run.req.options, ~run.req.options2, ~run.req.options3, ~run.req.options4,
                         ~getOptions5(run.req.submitExt)};
            }
            // Cleared after the command-line parse, so that a value found later comes from the
            // parse under test.
            vyqerrno = 0;
            // The capture covers the second parse alone. text ends it before the checks below run.
            StderrCapture err;
            int rc = run.parse(c.args, masks, c.buffer);
            EXPECT_EQ(err.text(), c.stderrText);
            EXPECT_EQ(rc, c.result);
            EXPECT_EQ(std::string(run.errBuf), c.message);
            EXPECT_EQ(g_raised, c.raised);
            // A row that leaves vyqerr at -1 makes no statement about the error number.
            if (c.vyqerr >= 0) {
                EXPECT_EQ(vyqerrno, c.vyqerr);
            }
            Fields expected = c.fields;
            // emplace adds the mode only when the row has no options entry. A row that names
            // options must therefore include the mode bits itself, as in kMod | VYQ_SUB_QUEUE. A
            // mode of 0 gives 0x0, which describe never writes, so that entry is taken out again.
            expected.emplace("options", hex(c.mode));
            if (expected["options"] == "0x0") {
                expected.erase("options");
            }
            EXPECT_EQ(describe(run.req), expected);
            packMode = 0;
        }
    }
};

TEST_F(SubmitOptions, ValuesAreCheckedAndConverted) {
    // Shared text of the refusals for size limits, with %s where the argument goes. It applies to
    // -M 1.5 and -D 0; -C 0 is accepted, so zero is judged per option.
    const std::string memText =
        " value <%s> is not valid. Limit must be a positive integer. You can use the following "
        "units for the limit: KB (or K), MB (or M), GB (or G), TB (or T), PB (or P), EB (or E), "
        "ZB (or Z)";
    auto limitText = [&](const char* what, const char* arg) {
        std::string t = std::string(what) + memText;
        // Replaces the two characters of %s by the argument, giving for instance MEMLIMIT value
        // <1.5> is not valid, followed by the list of units.
        return t.replace(t.find("%s"), 2, arg);
    };
    // Used by the -Wep rows. An accepted percentage is stored as its whole part times 16777216
    // plus its hundredths: 50.5 gives 838860800 + 50 = 838860850, and 50.05 gives 838860805. The
    // upper bound is exact, so 100.01 is refused.
    const std::string completion =
        ": Completion percentage must be a value greater than 0 and less than or equal to 100";
    // Times are given in minutes or hours:minutes and stored in seconds: -c 1:30 is 90 * 60 =
    // 5400. The largest accepted run limit is 35791394 minutes, or 2147483640 seconds; one minute
    // more would be 2147483700, past the largest 32-bit value. The pair 596523:15 is the same
    // 35791395 minutes in the other form. A refused parse can leave earlier fields set, as -n 8,4
    // does with both counts.
    std::vector<Case> cases = {
        {"-n 4",
         {"-n", "4"},
         0,
         0,
         "",
         {{"numProcessors", "4"}, {"maxNumProcessors", "4"}, {"options2", hex(kP)}}},
        {"-n ,8",
         {"-n", ",8"},
         0,
         0,
         "",
         {{"numProcessors", "1"}, {"maxNumProcessors", "8"}, {"options2", hex(kP)}}},
        {"-n 8,4",
         {"-n", "8,4"},
         0,
         -1,
         "Bad argument for option -n",
         {{"numProcessors", "8"}, {"maxNumProcessors", "4"}, {"options2", hex(kP)}}},
        {"-n 0",
         {"-n", "0"},
         0,
         -1,
         "The number of processors must be a positive integer",
         {{"options2", hex(kP)}}},
        {"-c with a host",
         {"-c", "1:30/hostA"},
         0,
         0,
         "",
         {{"rLimits[0]", "5400"},
          {"hostSpec", "hostA"},
          {"options", hex(VYQ_SUB_HOST_SPEC)},
          {"options2", hex(kR)}}},
        {"-c then -W with another host",
         {"-c", "1:30/hostA", "-W", "10/hostB"},
         0,
         -1,
         "More than one host_spec is specified: <hostA> and <hostB>",
         {{"rLimits[0]", "5400"},
          {"hostSpec", "hostA"},
          {"options", hex(VYQ_SUB_HOST_SPEC)},
          {"options2", hex(kR)}}},
        {"-c 30/", {"-c", "30/"}, 0, 0, "", {{"rLimits[0]", "1800"}, {"options2", hex(kR)}}},
        {"-W 30/",
         {"-W", "30/"},
         0,
         -1,
         "30/: Bad RUNLIMIT specification",
         {{"options2", hex(kR)}}},
        // 64-bit arithmetic: a limit past 32-bit seconds is refused, not wrapped.
        {"-W 35791394",
         {"-W", "35791394"},
         0,
         0,
         "",
         {{"rLimits[9]", "2147483640"}, {"options2", hex(kR)}}},
        {"-W 35791395",
         {"-W", "35791395"},
         0,
         -1,
         "35791395: RUNLIMIT value is too big",
         {{"options2", hex(kR)}}},
        {"-c 596523:15",
         {"-c", "596523:15"},
         0,
         -1,
         "15: CPULIMIT value is too big",
         {{"options2", hex(kR)}}},
        {"-c 2147483647:0",
         {"-c", "2147483647:0"},
         0,
         -1,
         "0: CPULIMIT value is too big",
         {{"options2", hex(kR)}}},
        {"-M 2G in KB", {"-M", "2G"}, 0, 0, "", {{"rLimits[5]", "2097152"}, {"options2", hex(kR)}}},
        {"-M 2G in MB",
         {"-M", "2G"},
         0,
         0,
         "",
         {{"rLimits[5]", "2048"}, {"options2", hex(kR)}},
         "",
         -1,
         {},
         0,
         true,
         0,
         "MB"},
        {"-F 1M in GB",
         {"-F", "1M"},
         0,
         0,
         "",
         {{"rLimits[1]", "1024"}, {"options2", hex(kP)}},
         "",
         -1,
         {},
         0,
         true,
         0,
         "GB"},
        {"-M 1.5", {"-M", "1.5"}, 0, -1, limitText("MEMLIMIT", "1.5"), {{"options2", hex(kR)}}},
        {"-D 0", {"-D", "0"}, 0, -1, limitText("DATALIMIT", "0"), {{"options2", hex(kP)}}},
        {"-C 0", {"-C", "0"}, 0, 0, "", {{"rLimits[4]", "0"}, {"options2", hex(kP)}}},
        {"-T too big",
         {"-T", "2147483584"},
         0,
         -1,
         "2147483584: THREADLIMIT value is too big\n",
         {{"options2", hex(kP)}}},
        {"-T largest",
         {"-T", "2147483583"},
         0,
         0,
         "",
         {{"rLimits[11]", "2147483583"}, {"options2", hex(kP)}}},
        {"-Wep 50.5",
         {"-Wep", "50.5"},
         kMod,
         0,
         "",
         {{"runtimeEstimation", "838860850"},
          {"options3", hex(VYQ_SUB3_RUNTIME_ESTIMATION_PERC)},
          {"options2", hex(kR)}}},
        {"-Wep 50.05",
         {"-Wep", "50.05"},
         kMod,
         0,
         "",
         {{"runtimeEstimation", "838860805"},
          {"options3", hex(VYQ_SUB3_RUNTIME_ESTIMATION_PERC)},
          {"options2", hex(kR)}}},
        {"-Wep 100.01",
         {"-Wep", "100.01"},
         kMod,
         -1,
         "100.01" + completion,
         {{"options2", hex(kR)}}},
        {"-Wep 0", {"-Wep", "0"}, kMod, -1, "0" + completion, {{"options2", hex(kR)}}},
        {"-Wep 50%",
         {"-Wep", "50%"},
         kMod,
         -1,
         "50%: Do not include the '%' symbol when running vqmod -Wep",
         {{"options2", hex(kR)}}},
        {"-k with period, init and method",
         {"-k", "dir 30 init=10 method=m1"},
         0,
         0,
         "",
         {{"chkpntDir", "dir"},
          {"chkpntPeriod", "1800"},
          {"initChkpntPeriod", "600"},
          {"options", hex(VYQ_SUB_CHKPNT_DIR | VYQ_SUB_CHKPNT_PERIOD)},
          {"options3", hex(VYQ_SUB3_INIT_CHKPNT_PERIOD)},
          {"options2", hex(kP)}}},
        {"-k two periods",
         {"-k", "dir 30 40"},
         0,
         -1,
         "40: Bad checkpoint period value",
         {{"chkpntPeriod", "1800"},
          {"options", hex(VYQ_SUB_CHKPNT_PERIOD)},
          {"options2", hex(kP)}}},
        {"-k init past 32-bit seconds",
         {"-k", "dir init=35791395"},
         0,
         -1,
         "35791395: Incorrect initial checkpoint period value. Specify a positive integer",
         {{"options2", hex(kP)}}},
        {"-f a > b",
         {"-f", "a > b"},
         0,
         0,
         "",
         {{"xf[0]", "a|b|0x1"}, {"options", hex(VYQ_SUB_OTHER_FILES)}, {"options2", hex(kP)}}},
        {"-f a >",
         {"-f", "a >"},
         0,
         0,
         "",
         {{"xf[0]", "a|a|0x1"}, {"options", hex(VYQ_SUB_OTHER_FILES)}, {"options2", hex(kP)}}},
        {"-f a@< b",
         {"-f", "a@< b"},
         0,
         0,
         "",
         {{"xf[0]", "a|b|0x22"}, {"options", hex(VYQ_SUB_OTHER_FILES)}, {"options2", hex(kP)}}},
        {"-f a>b",
         {"-f", "a>b"},
         0,
         -1,
         "Invalid file operation \">\" specification in -f \"a>b\"",
         {{"options2", hex(kP)}}},
        {"-f a >> b",
         {"-f", "a >> b"},
         0,
         -1,
         "Invalid file operation \">>\" specification in -f \"a >> b\"",
         {{"options2", hex(kP)}}},
        {"-ptl largest",
         {"-ptl", "596523:14"},
         0,
         0,
         "",
         {{"ext[1030]", "2147483640"},
          {"options4", hex(VYQ_SUB4_PEND_TIME_LIMIT)},
          {"options2", hex(kP)}}},
        {"-ptl one minute more",
         {"-ptl", "596523:15"},
         0,
         -1,
         "596523:15: The specified value for PendTimeLimit is too large. PendTimeLimit cannot be "
         "greater than 35791394 minutes",
         {{"options2", hex(kP)}}},
        {"two simple -R merge",
         {"-R", "select[a]", "-R", "select[b] order[c]"},
         0,
         0,
         "",
         {{"resReq", " select[(a)&&(b)] order[c]"}, {"options", hex(VYQ_SUB_RES_REQ)}}},
        {"-R after braces",
         {"-R", "{select[a]} + {select[b]}", "-R", "select[c]"},
         0,
         -1,
         "Compound and alternative resource requirement cannot work with multiple -R options",
         {{"resReq", "{select[a]} + {select[b]}"}, {"options", hex(VYQ_SUB_RES_REQ)}}},
        {"-R slots in rusage",
         {"-R", "rusage[slots=1]"},
         0,
         -1,
         "Built-in resource \"slots\" is not supported in an rusage[] section. Specify the "
         "built-in resource \"slots\" in the select[] or order[] section of the resource "
         "requirement",
         {{"resReq", "rusage[slots=1]"}}},
    };
    check(cases);
    // The method word of -k reaches the checkpoint program through the
    // environment.
    ASSERT_NE(getenv("VYQ_ECHKPNT_METHOD"), nullptr);
    // m1 comes from the row with method=m1. The variable outlives the request of that row, which
    // is why it can still be read after all cases have run.
    EXPECT_STREQ(getenv("VYQ_ECHKPNT_METHOD"), "m1");
}

TEST_F(SubmitOptions, ModifyResetMasksAndPackProtocol) {
    // The same text reaches the caller in two ways: for -q and -C it is written to standard error
    // and the buffer stays empty, for -n it goes into the buffer. The rows keep these apart
    // through message and stderrText.
    const std::string both = "You cannot modify and reset at the same time";
    // A reset is recorded either as a bit in one of the delOptions words, as for -qn, or as the
    // value -2 in the field itself, as for -Cn and -bn. When an option and its reset meet, the
    // first one stays in the request and the parse fails. Two equal options are no error: -W 10
    // and then -W 20 keeps 10 * 60 = 600.
    std::vector<Case> cases = {
        {"-q then -qn",
         {"-q", "A", "-qn"},
         kMod,
         -1,
         "",
         {{"queue", "A"}, {"options", hex(kMod | VYQ_SUB_QUEUE)}, {"options2", hex(kP)}},
         both},
        {"-qn then -q",
         {"-qn", "-q", "A"},
         kMod,
         -1,
         "",
         {{"delOptions", hex(VYQ_SUB_QUEUE)}, {"options2", hex(kP)}},
         both},
        {"-Cn then -C",
         {"-Cn", "-C", "5"},
         kMod,
         -1,
         "",
         {{"rLimits[4]", "-2"}, {"options2", hex(kP)}},
         both},
        // The reset of the task counts reports into the buffer.
        {"-n then -nn",
         {"-n", "2", "-nn"},
         kMod,
         -1,
         both,
         {{"numProcessors", "2"}, {"maxNumProcessors", "2"}, {"options2", hex(kP)}}},
        {"-Hn", {"-Hn"}, kMod, 0, "", {{"delOptions2", hex(VYQ_SUB_HOLD)}}},
        {"-bn", {"-bn"}, kMod, 0, "", {{"beginTime", "-2"}, {"options2", hex(kP)}}},
        {"embedded -q, -C and -Q",
         {"-q", "B", "-C", "100", "-Q", "3"},
         0,
         0,
         "",
         {{"queue", "A"},
          {"rLimits[4]", "50"},
          {"requeueEValues", "3"},
          {"options", hex(VYQ_SUB_QUEUE)},
          {"options3", hex(VYQ_SUB3_JOB_REQUEUE)},
          {"options2", hex(kP)}},
         "",
         -1,
         {"-q", "A", "-C", "50", "-Q", "1"}},
        {"-W 10 then -W 20",
         {"-W", "10", "-W", "20"},
         0,
         0,
         "",
         {{"rLimits[9]", "600"}, {"options2", hex(kR)}}},
        {"-Is in a pack file",
         {"-Is"},
         0,
         -1,
         "Option -Is is not supported in -pack job submission file",
         {},
         "",
         -1,
         {},
         0,
         true,
         1},
        {"-f in a restart",
         {"-f"},
         kRestart,
         0,
         "",
         {{"options", hex(kRestart | VYQ_SUB_RESTART_FORCE)}, {"options2", hex(kP)}}},
        {"-O in a modify request",
         {"-O", "x"},
         kMod,
         0,
         "",
         {{"options", hex(kMod | VYQ_SUB_MODIFY_ONCE)}}},
    };
    check(cases);
}

// -O of a request without options keeps its text for the command; a text
// longer than the buffer is refused, never cut.
TEST_F(SubmitOptions, OptionOTextIsKeptOrRefusedWhole) {
    ParseRun first;
    // The option list is given as O: here, so -O takes an argument although the request has no
    // mode bits. In a modify request the same letter just sets VYQ_SUB_MODIFY_ONCE, as the table
    // above shows.
    ASSERT_EQ(first.parse({"-O", "abc"}, SUB_ALL_MASKS, true, "O:"), 0) << first.errBuf;
    EXPECT_EQ(optionFlag, 1);
    EXPECT_STREQ(optionOText, "abc");

    // Cleared so that the check after the refused parse shows whether that parse set it again.
    optionFlag = 0;
    ParseRun tooLong;
    // As many characters as SUB_OPTION_O_SIZE leave no room for the terminator, which makes this
    // the shortest text that must be refused.
    const std::string text(SUB_OPTION_O_SIZE, 'x');
    EXPECT_EQ(tooLong.parse({"-O", text}, SUB_ALL_MASKS, true, "O:"), -1);
    // The message begins with the refused text itself, which is longer than the buffer, so the
    // expected 511 characters are all x and the explanation is cut off.
    EXPECT_EQ(std::string(tooLong.errBuf),
              (text + ": Invalid -O specification; the text is longer than 1023 characters")
                  .substr(0, sizeof tooLong.errBuf - 1));
    EXPECT_EQ(optionFlag, 0);
    // The text kept from the first parse is still whole, so the length is checked before anything
    // is copied.
    EXPECT_STREQ(optionOText, "abc");
}

TEST_F(SubmitOptions, ConsistencyChecksDuringAndAfterTheParse) {
    // Expected when -hostfile comes after -n. In the opposite order the message starts with
    // Cannot, so that row drops the first four characters and changes the small c to a capital
    // one.
    const std::string hostFileYou =
        "You cannot specify a candidate host list (-m option) or number of tasks for a job (-n "
        "option) with a user-specified host file (-hostfile option)";
    // Some conflicts are found while the options are read and others once all are known, which
    // shows in the fields left behind: -n 4 after -hostfile never stores the count, while an array
    // with -I has both its bits set. If -o and -e name one file, in either order, the output file
    // keeps it and errFile becomes empty. -XF alone gives VYQ_SUB3_XFJOB_EXCLUSIVE, and with -I it
    // gives VYQ_SUB3_XFJOB.
    std::vector<Case> cases = {
        {"-I then -K",
         {"-I", "-K"},
         0,
         -1,
         "",
         {{"options", hex(VYQ_SUB_INTERACTIVE)}},
         "",
         -1,
         {},
         1},
        {"-K twice", {"-K", "-K"}, 0, -1, "", {{"options2", hex(VYQ_SUB2_BLOCK)}}, "", -1, {}, 1},
        {"-h", {"-h"}, 0, -1, "", {}, "", -1, {}, 1},
        {"-o and -e one file",
         {"-o", "f", "-e", "f"},
         0,
         0,
         "",
         {{"outFile", "f"},
          {"errFile", ""},
          {"options", hex(VYQ_SUB_OUT_FILE)},
          {"options2", hex(kR)}}},
        {"-e and -o one file",
         {"-e", "f", "-oo", "f"},
         0,
         0,
         "",
         {{"outFile", "f"},
          {"errFile", ""},
          {"options", hex(VYQ_SUB_OUT_FILE)},
          {"options2", hex(kR | VYQ_SUB2_OVERWRITE_OUT_FILE)}}},
        {"-ti without -w",
         {"-ti"},
         0,
         -1,
         "Cannot specify -ti without -w",
         {{"options4", hex(VYQ_SUB4_ORPHAN_TERM_NO_WAIT)}, {"options2", hex(kP)}}},
        {"array with -I",
         {"-J", "a[1-5]", "-I"},
         0,
         -1,
         "Interactive job not supported for job arrays",
         {{"jobName", "a[1-5]"},
          {"options", hex(VYQ_SUB_JOB_NAME | VYQ_SUB_INTERACTIVE)},
          {"options2", hex(kP)}}},
        {"-XF alone",
         {"-XF"},
         0,
         0,
         "",
         {{"options", hex(VYQ_SUB_INTERACTIVE)}, {"options3", hex(VYQ_SUB3_XFJOB_EXCLUSIVE)}}},
        {"-XF with -I",
         {"-XF", "-I"},
         0,
         0,
         "",
         {{"options", hex(VYQ_SUB_INTERACTIVE)}, {"options3", hex(VYQ_SUB3_XFJOB)}}},
        {"-Zs after -Z",
         {"-Z", "cmd", "-Zs", "cmd2"},
         kMod,
         -1,
         "Zsn|Zs|Z options are exclusive",
         {{"newCommand", "cmd"}, {"options2", hex(kP | VYQ_SUB2_NEW_COMMAND)}}},
        {"-is after -i",
         {"-i", "in", "-is", "in2"},
         0,
         -1,
         "is|i options are exclusive",
         {{"inFile", "in"}, {"options", hex(VYQ_SUB_IN_FILE)}, {"options2", hex(kP)}}},
        {"-rn then -r",
         {"-rn", "-r"},
         0,
         -1,
         "You cannot set a job to be rerunnable and not-rerunnable at the same time",
         {{"options3", hex(VYQ_SUB3_NOT_RERUNNABLE)}, {"options2", hex(kR)}}},
        {"-XF with -r",
         {"-XF", "-r"},
         0,
         -1,
         "ssh X11 forwarding job cannot be rerunnable",
         {{"options", hex(VYQ_SUB_RERUNNABLE)}, {"options2", hex(kR)}}},
        {"-hostfile after -n 4",
         {"-n", "4", "-hostfile", "hf"},
         0,
         -1,
         hostFileYou,
         {{"numProcessors", "4"}, {"maxNumProcessors", "4"}, {"options2", hex(kP)}}},
        {"-n 4 after -hostfile",
         {"-hostfile", "hf", "-n", "4"},
         0,
         -1,
         hostFileYou.substr(4).replace(0, 1, "C"),
         {{"allocHostfilePath", "hf"},
          {"options4", hex(VYQ_SUB4_HOST_FILE)},
          {"options2", hex(kP)}}},
    };
    check(cases);
}

// Runs the parse in a child without an error buffer: its exit status and
// what it wrote on standard error.
struct ChildResult {
    // The exit status of the child, or -1 when it did not end by exiting.
    int status;
    std::string err;
};

// The usage ends the process when there is no error buffer, so the parse has to run in a child for
// the test program to survive. The fixture is not used here; the child sets up the exception table
// for itself.
ChildResult parseInChild(std::vector<std::string> args, unsigned int mode, int vyqMode) {
    FILE* out = tmpfile();
    // Flushes every open stream before the fork. Otherwise the child would inherit a copy of
    // unwritten output and could write it a second time when it exits.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDERR_FILENO);
        initExceptionTable_();
        // The plain handler is enough here, since a count kept in the child would be lost with it.
        vyq_catch("VYQ_BAD_VQSUBARGS", mySubUsage_);
        vyqMode_ = vyqMode;
        ParseRun run;
        run.req.options = mode;
        run.parse(args, SUB_ALL_MASKS, false);
        // Reached only if the parse returned instead of ending the process. 7 differs from the
        // expected 0 and 255, so this shows up as a wrong status. _exit leaves without running the
        // exit handlers copied from the test program.
        _exit(7);
    }
    int status = 0;
    // The parent waits before it reads, so the file holds all that the child wrote.
    waitpid(pid, &status, 0);
    std::string text;
    // Parent and child share one file offset across the fork, so after the child's writes it
    // stands at the end of the text.
    rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) {
        text.append(buffer, n);
    }
    fclose(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(SubmitUsage, PrintedInTheCommandsFormAndTheProcessEnds) {
    ChildResult submit = parseInChild({"-h"}, 0, 1);
    EXPECT_EQ(submit.status, 255);
    // rfind with position 0 can match at the very start alone, so a result of 0 means that the
    // text begins with this piece.
    EXPECT_EQ(submit.err.rfind("\nvqsub\nUsage: vqsub [-B] [-C core_limit]", 0), 0u) << submit.err;

    ChildResult batch = parseInChild({"-h"}, VYQ_SUB_MODIFY, 1);
    EXPECT_EQ(batch.status, 255);
    EXPECT_EQ(batch.err.rfind("Usage: vqmod [-h] [-V] [-x | -xn]\n\t\t[-r | -rn] [-N | -Nn]", 0),
              0u)
        << batch.err;

    // The same request and argument as for batch, with vyqMode_ 2 in place of 1: the modify usage
    // then offers -O, and the -r forms are gone.
    ChildResult flows = parseInChild({"-h"}, VYQ_SUB_MODIFY, 2);
    EXPECT_EQ(flows.status, 255);
    EXPECT_EQ(flows.err.rfind("Usage: vqmod [-h] [-V] [-x | -xn] [-O]\n\t\t[-T time_event | -Tn] "
                              "[[-X except_handler] ... | -Xn]\n\t\t[-w depend_cond",
                              0),
              0u)
        << flows.err;
    EXPECT_EQ(flows.err.find("[-r | -rn]"), std::string::npos);
    EXPECT_NE(flows.err.find("-clustersn]\n"), std::string::npos);

    // Both mode bits are set and the restart usage is expected, so restart takes precedence over
    // modify in the usage as it does in the choice of the option list.
    ChildResult restart = parseInChild({"-h"}, VYQ_SUB_RESTART | VYQ_SUB_MODIFY, 1);
    EXPECT_EQ(restart.status, 255);
    EXPECT_EQ(restart.err,
              "Usage: vqrestart [-h] [-V] [-x] [-f] [-N] [-B] [-q \"queue_name...\"] \n"
              "\t\t[-R res_req [-R res_req ...]]\n"
              "\t\t[-m \"host_name[+[pref_level]] | host_group[+[pref_level] ...\"]\n"
              "\t\t[-w 'dependency_expression' [-ti]] [-b begin_time] [-t term_time]\n"
              "\t\t[-wa job_warning_action] [-wt job_action_warning_time]\n"
              "\t\t[-c [hour:]minute[/host_name|/host_model]]\n"
              "\t\t[-F file_limit] [-D data_limit]\n"
              "\t\t[-C core_limit] [-M mem_limit] \n"
              "\t\t[-W run_limit[/host_name|/host_model]] \n"
              "\t\t[-S stack_limit] [-E \"pre_exec_command [argument ...]\"]\n"
              "\t\t[-G user_group] [-g job_group] checkpoint_dir[job_ID | \"job_ID[index]\"]\n"
              "\t\t[-a additional_esub_information]\n");
    // The modify usage ends with its three short forms.
    EXPECT_NE(batch.err.find("\t\t[-eptl eligible_pend_time_limit | -eptln ] \n"
                             "       vqmod [-g job_group | -gn] [jobId] \n"
                             "       vqmod [-sla service_class | -slan] [jobId] \n"
                             "       vqmod [-aps absolute_priority | -apsn] [jobId] \n"),
              std::string::npos)
        << batch.err;

    // Asking with -help is no error and ends with 0, while -h goes through the usage and ends with
    // 255.
    ChildResult help = parseInChild({"-help"}, 0, 1);
    EXPECT_EQ(help.status, 0);
    // -help names the command as it was called.
    EXPECT_EQ(help.err, "\nvqx" + submit.err.substr(strlen("\nvqsub")));

    ChildResult version = parseInChild({"-V"}, 0, 1);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, std::string(versionBanner_()) + "\n");
}

// Each option's fields, bits and mark, and each reset form's record.
TEST_F(SubmitOptions, EachOptionSetsItsFieldsAndBits) {
    // Repeated options differ: -nnodes keeps its first value, -data joins its values with a blank,
    // and -X joins them with a semicolon after trimming. Values are converted as well: -mig 10 is
    // 600 seconds, and 2.5GHz is stored as 2500000 in pair 1012. Pair 1045 holds a word of bits in
    // decimal, with the reset of an option in the same word, shifted up by VYQ_SUB5_RESET_SHIFT.
    // The reset of the task counts stores 2147483647 in both of them.
    std::vector<Case> cases = {
        {"-B -N -x",
         {"-B", "-N", "-x"},
         0,
         0,
         "",
         {{"options", hex(VYQ_SUB_NOTIFY_BEGIN | VYQ_SUB_NOTIFY_END | VYQ_SUB_EXCLUSIVE)},
          {"options2", hex(kP)}}},
        {"-E -Ep",
         {"-E", "pre", "-Ep", "post"},
         0,
         0,
         "",
         {{"preExecCmd", "pre"},
          {"postExecCmd", "post"},
          {"options", hex(VYQ_SUB_PRE_EXEC)},
          {"options3", hex(VYQ_SUB3_POST_EXEC)},
          {"options2", hex(kP)}}},
        {"-Jd -J",
         {"-Jd", "d", "-J", "n"},
         0,
         0,
         "",
         {{"jobDescription", "d"},
          {"jobName", "n"},
          {"options", hex(VYQ_SUB_JOB_NAME)},
          {"options3", hex(VYQ_SUB_JOB_DESCRIPTION)},
          {"options2", hex(kP | kR)}}},
        {"-L -Lp",
         {"-L", "/bin/sh", "-Lp", "lp"},
         0,
         0,
         "",
         {{"loginShell", "/bin/sh"},
          {"licenseProject", "lp"},
          {"options", hex(VYQ_SUB_LOGIN_SHELL)},
          {"options2", hex(kP | VYQ_SUB2_LICENSE_PROJECT)}}},
        {"-U -sla -sp",
         {"-U", "r1", "-sla", "gold", "-sp", "7"},
         0,
         0,
         "",
         {{"rsvId", "r1"},
          {"sla", "gold"},
          {"userPriority", "7"},
          {"options2", hex(kP | VYQ_SUB2_USE_RSV | VYQ_SUB2_SLA | VYQ_SUB2_JOB_PRIORITY)}}},
        {"-g clears the default group",
         {"-g", "/grp"},
         0,
         0,
         "",
         {{"jobGroup", "/grp"}, {"options2", hex(VYQ_SUB2_JOB_GROUP)}}},
        {"-app -cwd -ul -ar",
         {"-app", "a1", "-cwd", "/w", "-ul", "-ar"},
         0,
         0,
         "",
         {{"app", "a1"},
          {"cwd", "/w"},
          {"options3",
           hex(VYQ_SUB3_APP | VYQ_SUB3_CWD | VYQ_SUB3_USER_SHELL_LIMITS | VYQ_SUB3_AUTO_RESIZABLE)},
          {"options2", hex(kP)}}},
        {"-m and -clusters",
         {"-m", "h1 h2", "-clusters", "c1"},
         0,
         0,
         "",
         {{"askedHosts[0]", "h1"},
          {"askedHosts[1]", "h2"},
          {"numAskedHosts", "2"},
          {"numAskedClusters", "1"},
          {"options", hex(VYQ_SUB_HOSTS)},
          {"options4", hex(VYQ_PYD_SUB_CLUSTERS)},
          {"options2", hex(kP)}}},
        {"-s by name",
         {"-s", "TERM"},
         0,
         0,
         "",
         {{"sigValue", "15"}, {"options", hex(VYQ_SUB_WINDOW_SIG)}, {"options2", hex(kP)}}},
        {"-s unknown",
         {"-s", "NOPE"},
         0,
         -1,
         "NOPE: Illegal signal value",
         {{"options2", hex(kP)}}},
        {"-wt",
         {"-wt", "1:30"},
         0,
         0,
         "",
         {{"warningTimePeriod", "5400"}, {"options2", hex(kR | VYQ_SUB_JOB_ACTION_WARNING_TIME)}}},
        {"-wt 0",
         {"-wt", "0"},
         0,
         -1,
         "0: " + std::string(vyq_errmsg[187]),
         {{"options2", hex(kR)}},
         "",
         187},
        {"-wa CHKPNT",
         {"-wa", "CHKPNT"},
         0,
         0,
         "",
         {{"warningAction", "SIG_CHKPNT"}, {"options2", hex(kR | VYQ_SUB_JOB_WARNING_ACTION)}}},
        {"-mig",
         {"-mig", "10"},
         0,
         0,
         "",
         {{"migThreshold", "600"}, {"options3", hex(VYQ_SUB3_MIG)}, {"options2", hex(kP)}}},
        {"-freq",
         {"-freq", "2.5GHz"},
         0,
         0,
         "",
         {{"ext[1012]", "2500000"}, {"options4", hex(VYQ_SUB_FREQUENCY)}, {"options2", hex(kP)}}},
        {"-jsm and -core_isolation",
         {"-jsm", "y", "-core_isolation", "3"},
         0,
         0,
         "",
         {{"ext[1049]", "y"},
          {"ext[1047]", "3"},
          {"ext[1045]", std::to_string(VYQ_SUB5_JSM | VYQ_SUB5_CORE_ISOLATION)},
          {"options2", hex(kP)}}},
        {"-core_isolation 7",
         {"-core_isolation", "7"},
         0,
         -1,
         "-core_isolation: value must be 0|1|2|3|4|5|6",
         {{"options2", hex(kP)}}},
        {"-nnodes first value wins",
         {"-nnodes", "2", "-nnodes", "3"},
         0,
         0,
         "",
         {{"ext[1054]", "2"}}},
        {"-data appends, -datagrp trims",
         {"-data", "/a", "-data", "/b", "-datagrp", "  g  "},
         0,
         0,
         "",
         {{"dataReq", "/a /b"},
          {"dataGrp", "g"},
          {"options4", hex(VYQ_SUB4_DATA_REQ | VYQ_SUB4_DATA_USER_GROUP)},
          {"options2", hex(kP)}}},
        {"-fid -tty",
         {"-fid", "77", "-tty"},
         0,
         0,
         "",
         {{"flow_id", "77"}, {"options3", hex(VYQ_SUB3_INTERACTIVE_TTY)}}},
        {"-Is -ISp",
         {"-Is"},
         0,
         0,
         "",
         {{"options", hex(VYQ_SUB_INTERACTIVE | VYQ_SUB_PTY | VYQ_SUB_PTY_SHELL)}}},
        {"-ISp",
         {"-ISp"},
         0,
         0,
         "",
         {{"options", hex(VYQ_SUB_INTERACTIVE | VYQ_SUB_PTY)},
          {"options3", hex(VYQ_SUB3_INTERACTIVE_SSH)}}},
        {"-P with a quote",
         {"-P", "a'b"},
         0,
         -1,
         "a'b: Project names cannot contain single quotes ('), or double quotes (\")",
         {{"options2", hex(kP)}}},
        {"-app too long",
         {"-app", std::string(61, 'a')},
         0,
         -1,
         std::string(61, 'a') + ": Application profile name too long",
         {{"options2", hex(kP)}}},
        {"-ti and -tin",
         {"-ti", "-tin"},
         0,
         -1,
         "Cannot specify -ti and -tin at the same time",
         {{"options4", hex(VYQ_SUB4_ORPHAN_TERM_NO_WAIT)}, {"options2", hex(kP)}}},
        {"-ti with an empty -w",
         {"-w", "", "-ti"},
         0,
         -1,
         "Cannot specify -ti with an empty -w string",
         {{"dependCond", ""},
          {"options", hex(VYQ_SUB_DEPEND_COND)},
          {"options4", hex(VYQ_SUB4_ORPHAN_TERM_NO_WAIT)},
          {"options2", hex(kP)}}},
        {"modify resets",
         {"-Jn", "-Mn", "-Wen", "-hostfilen", "-jsmn", "-rn", "-tn", "-nn", "-Xn", "-kn"},
         kMod,
         0,
         "",
         {{"delOptions", hex(VYQ_SUB_JOB_NAME | VYQ_SUB_RERUNNABLE | VYQ_SUB_EXCEPTION |
                             VYQ_SUB_CHKPNT_DIR | VYQ_SUB_CHKPNT_PERIOD)},
          {"delOptions2", hex(VYQ_SUB2_TASKS_RESET)},
          {"delOptions3", hex(VYQ_SUB3_RUNTIME_ESTIMATION)},
          {"delOptions4", hex(VYQ_SUB4_HOST_FILE)},
          {"rLimits[5]", "-2"},
          {"termTime", "-2"},
          {"numProcessors", "2147483647"},
          {"maxNumProcessors", "2147483647"},
          {"ext[1045]", std::to_string(VYQ_SUB5_JSM << VYQ_SUB5_RESET_SHIFT)},
          {"options2", hex(kP | kR)}}},
        {"modify -X twice, -O, -Zs",
         {"-X", "a", "-X", " b", "-O", "x", "-Zs", "cmd"},
         kMod,
         0,
         "",
         {{"exceptList", "a;b"},
          {"newCommand", "cmd"},
          {"options", hex(kMod | VYQ_SUB_EXCEPTION | VYQ_SUB_MODIFY_ONCE)},
          {"options2", hex(kP | VYQ_SUB2_NEW_COMMAND | VYQ_SUB2_JOB_CMD_SPOOL)}}},
        {"modify two estimates",
         {"-We", "10", "-We+", "5"},
         kMod,
         -1,
         "You must use only one of -We, -We+, or -Wep to modify estimated run time",
         {{"runtimeEstimation", "600"},
          {"options3", hex(VYQ_SUB3_RUNTIME_ESTIMATION)},
          {"options2", hex(kR)}}},
    };
    check(cases);
}

// Each request's -X list grows from its own length, whichever request grew
// last.
TEST_F(SubmitOptions, ExceptionListsGrowFromTheirOwnLength) {
    // Two requests are alive together and are grown in turn: small, big, small. If the length of
    // the list were kept in one place for all requests, the last step would append to small at the
    // length of big.
    ParseRun small;
    ParseRun big;
    small.req.options = VYQ_SUB_MODIFY;
    big.req.options = VYQ_SUB_MODIFY;
    ASSERT_EQ(small.parse({"-X", "a"}, SUB_ALL_MASKS, true), 0);
    const std::string longText(2000, 'x');
    ASSERT_EQ(big.parse({"-X", longText}, SUB_ALL_MASKS, true), 0);
    optind = 1;
    // This is the second parse into small, so the text is appended after a semicolon: 1 + 1 + 2000
    // = 2002 characters. big was parsed once and holds its 2000 characters without a separator.
    ASSERT_EQ(small.parse({"-X", longText}, SUB_ALL_MASKS, true), 0);
    EXPECT_EQ(std::string(small.req.exceptList), "a;" + longText);
    EXPECT_EQ(std::string(big.req.exceptList), longText);
}

// The requests of a pack file are all read before the first is sent: each
// keeps its own candidate hosts and clusters.
TEST_F(SubmitOptions, PackRequestsKeepTheirOwnHostLists) {
    // Pack mode has to be on before the first parse, because it decides whether a request gets
    // lists of its own.
    packMode = 1;
    ParseRun first;
    ASSERT_EQ(first.parse({"-m", "h1 h2", "-clusters", "c1"}, SUB_ALL_MASKS, true), 0);
    ParseRun second;
    ASSERT_EQ(second.parse({"-m", "h3", "-clusters", "c2 c3"}, SUB_ALL_MASKS, true), 0);
    // Switched off before the assertions, so a failing one does not leave the mode on for the rest
    // of the test.
    packMode = 0;
    // The counts are asserted before the lists are indexed, since a short list would be read past
    // its end.
    ASSERT_EQ(first.req.numAskedHosts, 2);
    EXPECT_STREQ(first.req.askedHosts[0], "h1");
    EXPECT_STREQ(first.req.askedHosts[1], "h2");
    ASSERT_EQ(first.req.numAskedClusters, 1);
    EXPECT_STREQ(first.req.askedClusters[0], "c1");
    ASSERT_EQ(second.req.numAskedHosts, 1);
    EXPECT_STREQ(second.req.askedHosts[0], "h3");
    ASSERT_EQ(second.req.numAskedClusters, 2);
    EXPECT_STREQ(second.req.askedClusters[1], "c3");
    // Pointers are used because ParseRun cannot be copied. The destructor does not release these
    // lists, so it is done here, and the pointers and counts are cleared so that the requests no
    // longer refer to freed memory.
    for (ParseRun* run : {&first, &second}) {
        freeSubmitWordList(run->req.askedHosts, run->req.numAskedHosts);
        freeSubmitWordList(run->req.askedClusters, run->req.numAskedClusters);
        run->req.askedHosts = nullptr;
        run->req.askedClusters = nullptr;
        run->req.numAskedHosts = 0;
        run->req.numAskedClusters = 0;
    }
}

// Standard input read from the start of a file is told to the master with
// the pair 1058; a pipe says nothing.
TEST_F(SubmitOptions, StandardInputFromAFileIsMarked) {
    // Standard input belongs to the whole test process, so the original is kept in a duplicate and
    // put back before the results are checked.
    const int saved = dup(STDIN_FILENO);
    FILE* file = tmpfile();
    // A new temporary file stands at offset 0, and the duplicated descriptor shares that offset,
    // so the parser finds standard input at the start of a file.
    dup2(fileno(file), STDIN_FILENO);
    ParseRun fromFile;
    EXPECT_EQ(fromFile.parse({"-q", "a"}, SUB_ALL_MASKS, true), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Nothing is written to the pipe. The write end stays open until both parses are done.
    dup2(fds[0], STDIN_FILENO);
    ParseRun fromPipe;
    EXPECT_EQ(fromPipe.parse({"-q", "a"}, SUB_ALL_MASKS, true), 0);
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    fclose(file);
    // Checked against null first, because comparing a null pointer as a string would report less
    // clearly. describe leaves pair 1058 out, so the tables say nothing about it and this test has
    // to.
    ASSERT_NE(getValuePair(fromFile.req.submitExt, 1058), nullptr);
    EXPECT_STREQ(getValuePair(fromFile.req.submitExt, 1058), "1");
    EXPECT_EQ(getValuePair(fromPipe.req.submitExt, 1058), nullptr);
}

// Texts with fixed bounds are refused whole, never cut or overrun, and a
// message never runs past the caller's buffer.
TEST_F(SubmitOptions, BoundsAreRefusedAndMessagesCutToTheBuffer) {
    // Each part of a transfer may have 4095 characters, and the whole argument 8703: 4096 + 3 +
    // 4605 = 8704 is one too many. That check comes before the operator is found, which is why the
    // message quotes an empty operation. Long messages are expected as their first 511 characters,
    // the buffer size less the terminator. The time rows use 35791395 minutes, which is 2147483700
    // seconds and does not fit in 32 bits.
    std::vector<Case> cases = {
        {"-f argument at its bound",
         {"-f", std::string(4095, 'a') + " > " + std::string(4095, 'b')},
         0,
         0,
         "",
         {{"xf[0]", std::string(4095, 'a') + "|" + std::string(4095, 'b') + "|0x1"},
          {"options", hex(VYQ_SUB_OTHER_FILES)},
          {"options2", hex(kP)}}},
        {"-f argument over 8703",
         {"-f", std::string(4096, 'a') + " > " + std::string(4605, 'b')},
         0,
         -1,
         ("Invalid file operation \"\" specification in -f \"" + std::string(4096, 'a'))
             .substr(0, 511),
         {{"options2", hex(kP)}}},
        {"-f local part over 4095",
         {"-f", std::string(4096, 'a') + " > b"},
         0,
         -1,
         ("Invalid local file specification in -f \"" + std::string(4096, 'a')).substr(0, 511),
         {{"options2", hex(kP)}}},
        {"-f remote part over 4095",
         {"-f", "a > " + std::string(4096, 'b')},
         0,
         -1,
         ("Invalid file operation \">\" specification in -f \"a > " + std::string(4096, 'b'))
             .substr(0, 511),
         {{"options2", hex(kP)}}},
        {"-mig past 32-bit seconds",
         {"-mig", "35791395"},
         0,
         -1,
         "35791395: Incorrect migration threshold value. Specify a number greater than or equal to "
         "zero (0)",
         {{"options2", hex(kP)}}},
        {"-We past 32-bit seconds",
         {"-We", "596523:15"},
         0,
         -1,
         "596523:15: RUNTIME value is too big",
         {{"options2", hex(kR)}}},
    };
    check(cases);

    // An esub list whose text would pass its bound.
    std::string list;
    // Twenty entries of a little over 1000 characters each make a list of about 20000 characters,
    // every entry well formed, so its length is the one reason to refuse it.
    for (int i = 0; i < 20; ++i) {
        list += "m" + std::to_string(i) + "(" + std::string(1000, 'x') + ") ";
    }
    ParseRun esub;
    EXPECT_EQ(esub.parse({"-a", list}, SUB_ALL_MASKS, true), -1);
    // The message starts with the refused list and is cut by the buffer, so its beginning is all
    // that is compared.
    EXPECT_EQ(std::string(esub.errBuf).rfind(list.substr(0, 100), 0), 0u);
    // A refused list leaves no trace: neither the pair in the request nor the global text is set.
    EXPECT_EQ(getValuePair(esub.req.submitExt, 1060), nullptr);
    EXPECT_EQ(subAdditional, nullptr);

    // A buffer of 8 bytes gets the message's first 7 characters.
    ParseRun small;
    // A marker directly behind the 8 bytes that the parser is told about. The real buffer is
    // larger, so a write past the stated size would change this byte without harming anything
    // else.
    small.errBuf[8] = 'Z';
    jobSubReq& r = small.req;
    r.options = 0;
    // The call is made by hand because ParseRun::parse passes the full size of the buffer. The
    // words have to live as long as argv, which points into them.
    std::vector<std::string> words = {"vqx", "-n", "8,4"};
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    optind = 1;
    EXPECT_EQ(
        parseSubmitOptions(3, argv.data(), VQSUB_OPTION_SPEC, &r, SUB_ALL_MASKS, small.errBuf, 8),
        -1);
    // Seven characters of Bad argument for option -n and the terminator fill the 8 bytes exactly.
    EXPECT_STREQ(small.errBuf, "Bad arg");
    EXPECT_EQ(small.errBuf[8], 'Z');
}

}  // namespace
