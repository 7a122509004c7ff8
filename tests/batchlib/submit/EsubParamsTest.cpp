// The parameter file the site's submission programs read: the lines of each
// kind of parameter, their quoting and the lines derived from the request.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/xdr/valuePairs.h"
#include "batchlib/submit/esubParams.h"
#include "batchlib/xdr/jobSubReq.h"

namespace {

// Compares the complete text that writeEsubParams makes of a request, so an unexpected extra line
// fails a test just as a missing one does. Request starts with every limit at -1, the value that
// writes no line, and a test then sets the fields it is about. written() sends the output to a
// memory stream and returns it as a string. The request borrows the texts and arrays put into it;
// its destructor frees the value pairs.
struct Request {
    jobSubReq req{};
    Request() {
        for (int& limit : req.rLimits) {
            limit = -1;
        }
    }
    ~Request() { freeValuePairs(&req.submitExt); }
    // A copy would share the submitExt pointer, and the pairs would be freed twice.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

std::string written(const jobSubReq& req, esubWriteMode how = {0, 0, 0, nullptr}) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    EXPECT_EQ(writeEsubParams(file, &req, &how), 0);
    // The stream has to be closed before buffer and size are read, since they are brought up to
    // date by a flush or a close. The buffer then belongs to the caller.
    fclose(file);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(EsubParams, TheTableHasEveryRowOnce) {
    int rows = 0;
    // A row with a null name ends the table and is not counted.
    while (esubParamTable[rows].name != nullptr) {
        ++rows;
    }
    EXPECT_EQ(rows, ESUB_PARAM_ROWS);
    for (int i = 0; i < rows; ++i) {
        // Comparing addresses also finds duplicates: if two rows had one name, a lookup could
        // return just one of them and the other row would fail.
        EXPECT_EQ(findEsubParam(esubParamTable[i].name), &esubParamTable[i])
            << esubParamTable[i].name;
    }
    EXPECT_EQ(findEsubParam("VYQ_SUB_NOT_A_NAME"), nullptr);
    EXPECT_EQ(findEsubParam("VYQ_SUB2_IN_FILE_SPOOL"), nullptr);
}

TEST(EsubParams, LinesOfEachKind) {
    struct Case {
        const char* name;
        void (*fill)(jobSubReq& req);
        // In the rows below a second member of 1 turns on single quotes for the project, and a
        // first member of 2 makes a switch run.
        esubWriteMode how;
        const char* text;
    } cases[] = {
        {"a double quote is escaped",
         [](jobSubReq& r) {
             r.options = VYQ_SUB_JOB_NAME;
             r.jobName = const_cast<char*>("a\"b");
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_JOB_NAME=\"a\\\"b\"\n"},
        {"a backslash is not",
         [](jobSubReq& r) {
             r.options = VYQ_SUB_JOB_NAME;
             r.jobName = const_cast<char*>("a\\b");
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_JOB_NAME=\"a\\b\"\n"},
        {"single quotes for the project only",
         [](jobSubReq& r) {
             // The lines come in the writer's order, job name before project. Inside the single
             // quotes the double quote still gets its backslash.
             r.options = VYQ_SUB_PROJECT_NAME | VYQ_SUB_JOB_NAME;
             r.projectName = const_cast<char*>("x\"y");
             r.jobName = const_cast<char*>("j");
         },
         {0, 1, 0, nullptr},
         "VYQ_SUB_JOB_NAME=\"j\"\nVYQ_SUB_PROJECT_NAME='x\\\"y'\n"},
        {"a text marked but missing writes its reset",
         [](jobSubReq& r) {
             // queue stays null here, so the reset bit in delOptions supplies the value of the
             // line.
             r.options = VYQ_SUB_QUEUE;
             r.delOptions = VYQ_SUB_QUEUE;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_QUEUE=SUB_RESET\n"},
        {"a flag set and reset is set",
         [](jobSubReq& r) {
             r.options = VYQ_SUB_EXCLUSIVE;
             r.delOptions = VYQ_SUB_EXCLUSIVE;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_EXCLUSIVE=Y\n"},
        {"rerunnable and not rerunnable",
         [](jobSubReq& r) {
             // The two option words each write a line of the same name. A shell that reads the
             // file in order ends with N.
             r.options = VYQ_SUB_RERUNNABLE;
             r.options3 = VYQ_SUB3_NOT_RERUNNABLE;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_RERUNNABLE=Y\nVYQ_SUB_RERUNNABLE=N\n"},
        {"task counts reset",
         [](jobSubReq& r) {
             // These values mark a reset and must not appear as numbers. Each of the two plain
             // counts gets one reset line, and the maxima get none.
             r.numProcessors = 2147483647;
             r.maxNumProcessors = 2147483646;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_NUM_PROCESSORS=SUB_RESET\nVYQ_SUB_NUM_TASKS=SUB_RESET\n"},
        {"task counts given",
         [](jobSubReq& r) {
             // Each count is written under two names, first for processors and then for tasks.
             r.numProcessors = 2;
             r.maxNumProcessors = 4;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_NUM_PROCESSORS=2\nVYQ_SUB_MAX_NUM_PROCESSORS=4\nVYQ_SUB_NUM_TASKS=2\n"
         "VYQ_SUB_MAX_NUM_TASKS=4\n"},
        {"limits: -1 nothing, -2 reset",
         [](jobSubReq& r) {
             // The other limits keep the -1 of the constructor, so two lines are the whole output.
             r.rLimits[VYQ_SUB_RLIMIT_CPU] = -2;
             r.rLimits[VYQ_SUB_RLIMIT_RUN] = 60;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_RLIMIT_CPU=SUB_RESET\nVYQ_SUB_RLIMIT_RUN=60\n"},
        {"no limits in a switch run",
         [](jobSubReq& r) {
             // Both values would write a line in a submission, as the case above shows, so their
             // absence is due to the switch run. The queue is written without its option bit and
             // under the switch name.
             r.rLimits[VYQ_SUB_RLIMIT_CPU] = -2;
             r.rLimits[VYQ_SUB_RLIMIT_RUN] = 60;
             r.queue = const_cast<char*>("q2");
         },
         {2, 0, 0, nullptr},
         "VYQ_SWITCH_QUEUE=\"q2\"\nVYQ_SWITCH=Y\n"},
        {"times",
         [](jobSubReq& r) {
             r.beginTime = 1700000000;
             // The termination time takes -2 as its reset mark, as the limits do.
             r.termTime = -2;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_BEGIN_TIME=1700000000\nVYQ_SUB_TERM_TIME=SUB_RESET\n"},
        {"usage maxima round up",
         [](jobSubReq& r) { r.resReq = const_cast<char*>("rusage[mem=10.2]"); },
         {0, 0, 0, nullptr},
         "VYQ_SUB_MEM_USAGE=11\n"},
        {"a percentage estimate in its stored form",
         [](jobSubReq& r) {
             r.options3 = VYQ_SUB3_RUNTIME_ESTIMATION_PERC;
             // 50 * 16777216 + 50 is 838860850, and that number is written undecoded under both
             // names.
             r.runtimeEstimation = 50 * 16777216 + 50;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB3_RUNTIME_ESTIMATION=838860850\nVYQ_SUB3_RUNTIME_ESTIMATION_PERC=838860850\n"},
        {"hosts and their reset",
         [](jobSubReq& r) {
             // The array is static because the request keeps just the pointer and is written after
             // this function has returned.
             static char* hosts[] = {const_cast<char*>("h1"), const_cast<char*>("h2")};
             r.options = VYQ_SUB_HOSTS;
             r.numAskedHosts = 2;
             r.askedHosts = hosts;
             r.delOptions4 = VYQ_PYD_SUB_CLUSTERS;
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_HOSTS=\"h1 h2\"\nVYQ_PYD_SUB_CLUSTERS=SUB_RESET\n"},
        {"the external scheduler text raw",
         [](jobSubReq& r) {
             r.options2 = VYQ_SUB2_EXTSCHED;
             // The inner double quotes get no backslash, unlike those of the job name above.
             r.extsched = const_cast<char*>("A[\"x\"]");
         },
         {0, 0, 0, nullptr},
         "VYQ_SUB_EXTSCHED_PARAM=\"A[\"x\"]\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh request for each case, so no bit or pointer carries over from the one before.
        Request r;
        c.fill(r.req);
        EXPECT_EQ(written(r.req, c.how), c.text);
    }
}

TEST(EsubParams, FileTransfersWithTheirOperators) {
    Request r;
    // The third member chooses the operator between the names: 0x21 gives @>, 0x3 gives ><, 0xa
    // gives << and 0x5 gives >>. The first line holds the count, and the numbered lines start at
    // 0.
    xFile files[] = {{const_cast<char*>("a"), const_cast<char*>("b"), 0x21},
                     {const_cast<char*>("c"), const_cast<char*>("d"), 0x3},
                     {const_cast<char*>("e"), const_cast<char*>("f"), 0xa},
                     {const_cast<char*>("g"), const_cast<char*>("h"), 0x5}};
    r.req.options = VYQ_SUB_OTHER_FILES;
    r.req.nxf = 4;
    r.req.xf = files;
    EXPECT_EQ(written(r.req),
              "VYQ_SUB_OTHER_FILES=4\nVYQ_SUB_OTHER_FILES_0=\"a @> b\"\n"
              "VYQ_SUB_OTHER_FILES_1=\"c >< d\"\nVYQ_SUB_OTHER_FILES_2=\"e << f\"\n"
              "VYQ_SUB_OTHER_FILES_3=\"g >> h\"\n");
    // Here the reset wins although the option bit and the four files are still set, the reverse of
    // a plain flag.
    r.req.delOptions = VYQ_SUB_OTHER_FILES;
    EXPECT_EQ(written(r.req), "VYQ_SUB_OTHER_FILES=SUB_RESET\n");
}

TEST(EsubParams, TheCommandNameAndLineOfAScript) {
    // The script's lines stand in a here-document between a cat line and this tail; both must be
    // gone from the name and the line that are written.
    const std::string tail =
        "\n_USER_SCRIPT_\n) > $VYQ_CHKFILENAME.shell\nchmod u+x $VYQ_CHKFILENAME.shell\n";
    // The name is the first word of the first line that is no comment, so #!/bin/sh is passed over
    // and mycmd is found; comments alone give an empty name. The script's lines are joined by
    // semicolons, and double quotes and dollar signs are escaped, so a shell reading the file does
    // not expand $HOME.
    struct Case {
        std::string command;
        const char* name;
        const char* line;
    } cases[] = {
        {"(cat <<_USER_\\SCRIPT_\n#!/bin/sh\nmycmd -x \"$HOME\"\necho done\n" + tail, "mycmd",
         "#!/bin/sh;mycmd -x \\\"\\$HOME\\\";echo done  "},
        {"(cat <<_USER_\\SCRIPT_\n# only\n# comments\n" + tail, "", "# only;# comments  "},
        {"sleep 10", "sleep", "sleep 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Request r;
        r.req.command = const_cast<char*>(c.command.c_str());
        // The command is left out unless the last member of the mode asks for it.
        EXPECT_EQ(written(r.req), "");
        EXPECT_EQ(written(r.req, {0, 0, 0, "Y"}), "VYQ_SUB_COMMANDNAME=\"" + std::string(c.name) +
                                                      "\"\nVYQ_SUB_COMMAND_LINE=\"" + c.line +
                                                      "\"\n");
    }
}

TEST(EsubParams, FifthWordPairsAndTheGpuText) {
    Request r;
    // Three bits are set but two lines come out: y is written as Y, 3 as it stands, and the value
    // maybe gives no line.
    setOptions5Bits(&r.req, VYQ_SUB5_JSM | VYQ_SUB5_CORE_ISOLATION | VYQ_SUB5_STEP_CGROUP);
    addValuePair(&r.req.submitExt, 1049, "y");
    addValuePair(&r.req.submitExt, 1050, "maybe");
    addValuePair(&r.req.submitExt, 1047, "3");
    EXPECT_EQ(written(r.req), "VYQ_SUB5_JSM=Y\nVYQ_SUB5_CORE_ISOLATION=3\n");
}

}  // namespace
