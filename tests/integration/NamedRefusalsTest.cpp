// A refusal names what the request named, as it was written, and what is
// wrong with it: an index that is no number, an item name that lacks its
// flow or its instance id, an item of another kind than the request is for.
// A setting whose value stops the start names the key, the value and what to
// write. An answer names the real cause, not one next to it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

// One row of the first test's table: the request to send, and the answer it must bring. The code
// has to match exactly, while the text only has to occur in the answer's "errormessages".
struct Named {
    const char* what;
    const char* service;
    std::string body;
    std::string code;
    // The answer's text, whole.
    std::string text;
};

}  // namespace

// All rows run against one daemon and one flow instance that has already ended. A row is a request
// with something wrong in it, so none may change anything. The checks after the loop prove this by
// finding the instance still finished and its job in the state it ended in.
TEST(NamedRefusals, EachTextNamesWhatTheRequestNamedAndWhatIsWrongWithIt) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Instance 1: root's flow "f" of one link job "a", Done at once.
    const long id = daemonflows::publishAndTrigger(
        daemon, "f", daemonflows::rootFlowDocument("f", {{"a", "link", {}, ""}}));
    // The rows write the instance id as a literal 1, in the job name and in the flow array's name.
    // If the flow got another id, they would ask about an instance that is not there and be
    // refused for a different reason, so the test stops here.
    ASSERT_EQ(id, 1) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 300))
        << daemonflows::instanceInfo(daemon, id);

    // The full name in the form ID:OWNER:FLOW:ITEM: instance 1, owner root, flow f, item a. The
    // item exists and is a plain job, so only its kind can be wrong in the rows that use it.
    const std::string job = "1:root:f:a";
    // Shared by the five job array requests below. The text is the same for all of them but the
    // return code is not: hold and release answer 2025, while kill, run and variables answer 103.
    const std::string notArray =
        "The item 1:root:f:a is a job, not a job array: use the request for a job.";
    // Shared by the four requests that give only "a" as the job's name. Here too the code goes
    // with the request: 108 for kill and hold, 102 for run and variables.
    const std::string noId =
        "The item name a does not begin with a flow instance id: write ID:OWNER:FLOW:ITEM.";
    // In the first row both the index and the array are wrong, since flow f has no item "copy".
    // The expected text speaks of the index, so the index has to be reported ahead of the missing
    // array.
    const std::vector<Named> cases = {
        {"flow array index that is no number", "WKInstanceManager",
         "<WK_GetFlowArrayInstanceInfo><arrayName>1:root:f:copy</arrayName><index>abc</index>"
         "</WK_GetFlowArrayInstanceInfo>",
         "8004",
         "The index abc of the flow array 1:root:f:copy is not a whole number: an element is "
         "asked for by its number, such as 1."},
        {"item name without a colon", "WKScheduler",
         "<WK_SetUpdateTypeForItem><itemName>nocolon</itemName><targetFlowDefName>root:f"
         "</targetFlowDefName><newUpdateType>Manual</newUpdateType><updateNow>false</updateNow>"
         "</WK_SetUpdateTypeForItem>",
         "1", "The item name nocolon names no flow: write OWNER:FLOW:ITEM."},
        {"item name of a flow not stored", "WKScheduler",
         "<WK_SetUpdateTypeForItem><itemName>root:nosuch:item</itemName><targetFlowDefName>"
         "root:f</targetFlowDefName><newUpdateType>Manual</newUpdateType><updateNow>false"
         "</updateNow></WK_SetUpdateTypeForItem>",
         "1", "No flow root:nosuch is stored."},
        {"kill of a job named without its instance id", "WKJobService",
         "<WK_KillJobInstance><JobName>a</JobName></WK_KillJobInstance>", "108", noId},
        {"hold of a job named without its instance id", "WKJobService",
         "<WK_HoldJob><JobName>a</JobName></WK_HoldJob>", "108", noId},
        {"run of a job named without its instance id", "WKJobService",
         "<WK_RunJobInstance><JobName>a</JobName></WK_RunJobInstance>", "102", noId},
        {"variables of a job named without its instance id", "WKJobService",
         "<WK_GetJobVarsInfo><name>a</name></WK_GetJobVarsInfo>", "102", noId},
        {"hold of a job as a job array", "WKJobService",
         "<WK_HoldJobArray><JobName>" + job + "</JobName></WK_HoldJobArray>", "2025", notArray},
        {"release of a job as a job array", "WKJobService",
         "<WK_ReleaseJobArray><JobName>" + job + "</JobName></WK_ReleaseJobArray>", "2025",
         notArray},
        {"kill of a job as a job array", "WKJobService",
         "<WK_KillJobArrayInstance><JobName>" + job + "</JobName></WK_KillJobArrayInstance>", "103",
         notArray},
        {"run of a job as a job array", "WKJobService",
         "<WK_RunJobArrayInstance><Name>" + job + "</Name></WK_RunJobArrayInstance>", "103",
         notArray},
        {"variables of a job as a job array", "WKJobService",
         "<WK_GetJobArrayVarsInfo><name>" + job + "</name></WK_GetJobArrayVarsInfo>", "103",
         notArray},
        {"kill of a job as a sub-flow", "WKJobService",
         "<WK_KillSubflowInstance><JobName>" + job + "</JobName></WK_KillSubflowInstance>", "103",
         "The item 1:root:f:a is a job, not a sub-flow: use the request for a job."},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.what);
        const RawResponse r = sendRequest(daemon.port(), c.service, c.body, {}, "root");
        // A refused request still comes back with HTTP status 200; the refusal is in the body's
        // "return". A failed ASSERT ends the whole test and skips the rows after it, whereas the
        // EXPECT lines below let the loop go on.
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), c.code) << r.body;
        const std::string text = elementText(r.body, "errormessages");
        // The text is searched as it stands in the XML, without unescaping. That works because no
        // text in this table holds a character XML would escape; a new row with quotes or angle
        // brackets would need WKUtils::unescapeXML first, as in the test of the real causes below.
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << r.body;
    }
    // The run refused, the ended instance is among the finished ones still.
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, id));
    // The instance could count as finished although its job had been touched, so the job's own
    // state is read as well. Rows above tried to hold, release, kill and run this very job.
    const std::string info = daemonflows::instanceInfo(daemon, id);
    EXPECT_EQ(daemonflows::jobField(info, job, "state"), "7") << info;
}

// The run of a job by hand finds no job of the name, whatever else the name
// is: 2025, and the text says which request the item takes.
TEST(NamedRefusals, ARunOfAJobThatNamesAnotherKindOfItemAnswersItHasNoSuchJob) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // One item for each kind that is not a plain job. "each" is a job array because its Job
    // activity has an IndexList, "part" is a sub-flow, and "copy" is a flow array because its
    // SubFlow activity has a first and a last element. The jobs inside the two sub-flows carry the
    // longer names, such as root:kinds:part:one.
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:kinds\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:each\"><UserName Value=\"root\"/>"
        "</JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:part:one\"><UserName Value=\"root\"/>"
        "</JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:copy:one\"><UserName Value=\"root\"/>"
        "</JobDef>"
        "<TaskweaveDef Name=\"root:kinds\">"
        "<ActivityDef Name=\"each\" ImplementType=\"Job\" ImplementRefer=\"root:kinds:each\" "
        "IndexList=\"[1-2]\"/>"
        "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"root:kinds:part\"/>"
        "<ActivityDef Name=\"copy\" ImplementType=\"SubFlow\" ImplementRefer=\"root:kinds:copy\" "
        "FirstElement=\"1\" LastElement=\"2\"/>"
        "</TaskweaveDef>"
        "<TaskweaveDef Name=\"root:kinds:part\"><ActivityDef Name=\"one\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:kinds:part:one\"/></TaskweaveDef>"
        "<TaskweaveDef Name=\"root:kinds:copy\"><ActivityDef Name=\"one\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:kinds:copy:one\"/></TaskweaveDef>"
        "</TaskweaveReq>";
    const long id = daemonflows::publishAndTrigger(daemon, "kinds", flow);
    ASSERT_GT(id, 0) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 300))
        << daemonflows::instanceInfo(daemon, id);
    // Taken only once the instance has finished, because the whole text is compared with a later
    // answer at the end of the test. A copy taken while items were still running would differ from
    // it for that reason alone.
    const std::string before = daemonflows::instanceInfo(daemon, id);
    ASSERT_EQ(elementText(before, "state"), "2") << before;

    // With instance id 1 and the item "part" the full name becomes 1:root:kinds:part. The names
    // are well formed and the items exist, so neither a missing id nor an unknown item can be the
    // cause of the refusal.
    const std::string prefix = std::to_string(id) + ":root:kinds:";
    // Pairs an item of the flow with the words the refusal must use for its kind.
    struct Kind {
        const char* item;
        const char* kind;
    };
    for (const Kind& c :
         {Kind{"each", "job array"}, Kind{"part", "sub-flow"}, Kind{"copy", "flow array"}}) {
        SCOPED_TRACE(c.item);
        const std::string item = prefix + c.item;
        const RawResponse r = sendRequest(
            daemon.port(), "WKJobService",
            "<WK_RunJobInstance><JobName>" + item + "</JobName></WK_RunJobInstance>", {}, "root");
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), "2025") << r.body;
        // The kind appears twice, as what the item is and as the request to use. For "part" in
        // instance 1 the text is: The item 1:root:kinds:part is a sub-flow, not a job: use the
        // request for a sub-flow.
        const std::string says = "The item " + item + " is a " + c.kind + ", not a job: use the " +
                                 "request for a " + c.kind + ".";
        EXPECT_NE(elementText(r.body, "errormessages").find(says), std::string::npos)
            << says << "\n"
            << r.body;
    }
    // Nothing ran: the instance is among the finished ones as it was.
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, id));
    // Comparing the whole answer catches any change it reports, not just a changed state. It
    // relies on two queries of an ended instance giving identical text.
    EXPECT_EQ(daemonflows::instanceInfo(daemon, id), before);
}

// Each row a request, the return it answers and what its text names (and
// must not): a start point asked of an item of the other kind is an item of
// that kind the instance does not have, the text saying which request takes
// it; an attribute too long to be stored names itself, its size and the
// limit, and the flow as written; the limit the submit command refused is
// the job's detail; a negative id is a number, but negative.
TEST(NamedRefusals, EachAnswerNamesTheRealCause) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Root's flow of the link "a" and the link job array "each", Done at once.
    const std::string kinds =
        "<TaskweaveReq MainEntry=\"root:kinds\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:a\"><UserName Value=\"root\"/></JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:kinds:each\"><UserName Value=\"root\"/>"
        "</JobDef><TaskweaveDef Name=\"root:kinds\">"
        "<ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"root:kinds:a\"/>"
        "<ActivityDef Name=\"each\" ImplementType=\"Job\" ImplementRefer=\"root:kinds:each\" "
        "IndexList=\"[1-2]\"/></TaskweaveDef></TaskweaveReq>";
    const long id = daemonflows::publishAndTrigger(daemon, "kinds", kinds);
    ASSERT_GT(id, 0) << daemon.log();
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 300))
        << daemonflows::instanceInfo(daemon, id);
    const std::string n = std::to_string(id);
    // This request takes the id and the bare item name in separate elements, unlike the job
    // requests that take one full name. The refusal is expected to join them again, as in isJob
    // below.
    auto setArray = [&](const std::string& item) {
        return "<WK_SetJobArrayAsRerunStartingPoint><id>" + n + "</id><jobname>" + item +
               "</jobname><inallelements>false</inallelements><runExitedElements>false"
               "</runExitedElements><elementsListString></elementsListString>"
               "<FAElementsListString></FAElementsListString></WK_SetJobArrayAsRerunStartingPoint>";
    };
    // Expected from the two job array requests, setting a start point and taking it back, when
    // they are given the job "a". The text isArray is the mirror case, for the two job requests
    // given "each".
    const std::string isJob =
        "The item " + n + ":root:kinds:a is a job, not a job array: use the request for a job.";
    const std::string isArray =
        "The item " + n +
        ":root:kinds:each is a job array, not a job: use the request for a job array.";
    // CDATA lets the document keep its quotes and angle brackets unescaped. A document that itself
    // contained the closing mark of CDATA would end the section early.
    auto submit = [](const std::string& document) {
        return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
               "]]></xmlFlowDef></WK_SubmitFlow>";
    };
    // The job's detail, once its submission has been refused.
    auto detailOfJob = [&](const std::string& answer) {
        // atol gives 0 when the answer has no usable "instanceId". The check of instance > 0 below
        // then fails at once, without polling for an instance that does not exist.
        const long instance = atol(elementText(answer, "instanceId").c_str());
        const std::string job = std::to_string(instance) + ":root:limits:a";
        std::string info;
        EXPECT_TRUE(instance > 0 && eventually(
                                        [&] {
                                            // Each poll overwrites info, so after the wait it
                                            // holds the answer in which the state was reached, and
                                            // the detail is read from that same answer. After a
                                            // timeout it holds the last one seen, for the failure
                                            // message.
                                            info = daemonflows::instanceInfo(daemon, instance);
                                            return daemonflows::jobField(info, job, "state") == "9";
                                        },
                                        120))
            << answer << info;
        return daemonflows::jobField(info, job, "detail");
    };

    // A row passes when the return code is equal, every string in says is found and no string in
    // saysNot is. The last two fields have defaults, so rows that don't need them leave them out.
    struct Row {
        const char* what;
        const char* service;
        std::string body;
        std::string code;
        std::vector<std::string> says;
        std::vector<std::string> saysNot = {};
        // Where the text is: the answer and its errormessages, unless given.
        std::function<std::string(const std::string& answer)> seen = nullptr;
    };
    // The two oversized rows test the limit of 5000000 bytes on different attributes: the command
    // line is far above it with 8000000, the description just one byte above with 5000001. The row
    // with the refused limits differs from the rest: its submission answers 0 and starts an
    // instance, and the fault shows only later in the job's detail, which is why it passes
    // detailOfJob.
    const std::vector<Row> rows = {
        {"job array start point on a job", "WKInstanceManager", setArray("a"), "2025", {isJob}},
        {"job start point on a job array",
         "WKInstanceManager",
         "<WK_SetJobAsRerunStartingPoint><id>" + n +
             "</id><jobname>each</jobname><inallelements>false</inallelements>"
             "</WK_SetJobAsRerunStartingPoint>",
         "2025",
         {isArray}},
        {"job array start point taken back on a job",
         "WKInstanceManager",
         "<WK_unSetJobArrayAsRerunStartingPoint><id>" + n +
             "</id><jobname>a</jobname></WK_unSetJobArrayAsRerunStartingPoint>",
         "2025",
         {isJob}},
        {"job start point taken back on a job array",
         "WKInstanceManager",
         "<WK_unSetJobAsRerunStartingPoint><id>" + n +
             "</id><jobname>each</jobname></WK_unSetJobAsRerunStartingPoint>",
         "2025",
         {isArray}},
        {"command line of 8 MB",
         "WKScheduler",
         submit(daemonflows::rootFlowDocument(
             "long_command", {{"a", "link", {{"JobCmdLine", std::string(8000000, 'x')}}, ""}})),
         "5",
         {"Unable to store the flow definition root:long_command: The attribute JobCmdLine of "
          "the job root:long_command:a is 8000000 bytes long: a stored definition holds at most "
          "5000000 bytes in one attribute."},
         {"%%%%%", "Success"}},
        {"description of 5 MB",
         "WKScheduler",
         submit("<TaskweaveReq MainEntry=\"root:long_text\" Description=\"" +
                std::string(5000001, 'd') +
                "\"><JobDef ExecutionType=\"link\" Name=\"root:long_text:a\"><UserName "
                "Value=\"root\"/></JobDef><TaskweaveDef Name=\"root:long_text\"><ActivityDef "
                "Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"root:long_text:a\"/>"
                "</TaskweaveDef></TaskweaveReq>"),
         "5",
         {"Unable to store the flow definition root:long_text: The attribute Description of the "
          "flow root:long_text is 5000001 bytes long: a stored definition holds at most 5000000 "
          "bytes in one attribute."},
         {"%%%%%", "Success"}},
        {"limits the submit command refuses",
         "WKScheduler",
         "<WK_SubmitAndRunFlow><xmlFlowDef><![CDATA[" +
             daemonflows::rootFlowDocument(
                 "limits",
                 {{"a",
                   "vyr",
                   {{"JobCmdLine", "true"}, {"RunTimeLimit", "-1"}, {"PeakMemLimit", "abc"}},
                   ""}}) +
             "]]></xmlFlowDef><variableList></variableList></WK_SubmitAndRunFlow>",
         "0",
         {"-1: Bad RUNLIMIT specification"},
         {"wrote nothing", "su ends"},
         detailOfJob},
        {"negative instance id",
         "WKInstanceManager",
         "<WK_GetInstanceInfo><id>-1</id></WK_GetInstanceInfo>",
         "8004",
         {"The id -1 is a negative number: a flow instance is named by its id, a whole number "
          "from 1 up, such as 12.",
          "No flow instance -1 was found."},
         {"is not a number"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RawResponse r = sendRequest(daemon.port(), row.service, row.body, {}, "root");
        // The printed answer is cut to 2000 characters, since the rows work with documents of
        // several million bytes and a failure message could otherwise become unreadable.
        ASSERT_EQ(r.status, 200) << r.raw.substr(0, 2000);
        EXPECT_EQ(elementText(r.body, "return"), row.code) << r.body.substr(0, 2000);
        // By default the text is the raw body followed by the unescaped error messages, so a
        // string is found in either form, and an unwanted one is caught in either form. A row with
        // its own seen is judged by that result alone, here the job's detail.
        const std::string text =
            row.seen ? row.seen(r.body)
                     : r.body + WKUtils::unescapeXML(elementText(r.body, "errormessages"));
        for (const std::string& named : row.says) {
            EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
        }
        for (const std::string& absent : row.saysNot) {
            EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
        }
    }
    // What could not be stored was not kept: neither flow is there.
    for (const char* flow : {"root:long_command", "root:long_text"}) {
        // A return of 1 is expected because no flow of that name is stored. The flow "limits" is
        // left out of this loop, since its submission was accepted.
        EXPECT_EQ(
            elementText(daemonflows::callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                                std::string("<flowName>") + flow + "</flowName>"),
                        "return"),
            "1")
            << flow;
    }
}

// Each row starts a daemon of its own with one bad setting. The start must fail with the expected
// exit status, and the log must explain why.
TEST(NamedRefusals, ASettingThatStopsTheStartNamesItsKeyItsValueAndWhatToWrite) {
    // The key and value go into the daemon's options; says is searched for in its log, so it may
    // be just the beginning of a longer message.
    struct Case {
        const char* key;
        const char* value;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"QN_IM_ACTIVEPOLICY", "*",
         "The value <*> of QN_IM_ACTIVEPOLICY is not accepted: write WK_IM_IPolicy or "
         "WK_IM_TPolicy."},
        {"QN_LIMIT_USER_VIEW", "maybe",
         "The value <maybe> of QN_LIMIT_USER_VIEW is not a boolean: write true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DaemonRunner::Options options = daemonflows::rootDemoOptions({{c.key, c.value}});
        // The daemon is expected to exit during start-up, so start() must not wait for it to
        // listen. The outcome is read from the exit status instead.
        options.waitUntilListening = false;
        DaemonRunner daemon(options);
        ASSERT_TRUE(daemon.start()) << daemon.log();
        // This is a wait status, not an exit code. WIFEXITED has to be checked first, because
        // WEXITSTATUS means something only for a process that exited by itself; a daemon killed by
        // a signal fails the check.
        const int status = daemon.waitForExit(120);
        // A failed start-up's status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 203) << status << daemon.log();
        // The log is plain text, so the angle brackets around the value are matched as written. It
        // is searched only after the wait for the exit, when the daemon has had its chance to
        // write the message.
        EXPECT_NE(daemon.log().find(c.says), std::string::npos) << daemon.log();
    }
}
