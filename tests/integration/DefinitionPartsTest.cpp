// What a flow document names must have its parts, and what it waits for a
// form that can hold: a flow name without its owner or its own name, an item
// not named below its flow, and a variable condition that no value of its
// variables can make true are refused when the flow is submitted, naming
// what was written, and nothing is stored. A calendar that would name itself
// through others is refused naming the calendars of the circle. Definitions
// an earlier run stored before these checks still load, list and run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using daemonflows::callAsRoot;

// The name goes into the attribute as it is, without escaping, so callers pass names free of
// quotes, "<" and "&".
std::string link(const std::string& name) {
    return "<JobDef Name=\"" + name +
           "\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>";
}

// The last two arguments are raw XML. "more" is put straight after the closing quote of
// ImplementRefer, so it must begin with a space, as in " IndexList=\"[1-2]\"". "inner" becomes the
// element's content, such as an Events element.
std::string item(const std::string& implement, const std::string& type = "Job",
                 const std::string& more = "", const std::string& inner = "") {
    return "<ActivityDef ImplementType=\"" + type + "\" ImplementRefer=\"" + implement + "\"" +
           more + ">" + inner + "</ActivityDef>";
}

// The flow of the name whose items are the activities, the definitions
// given beside them.
std::string document(const std::string& flow, const std::string& definitions,
                     const std::string& items, const std::string& subFlows = "") {
    // The flow's name is written twice, as the MainEntry and as the name of the TaskweaveDef, and
    // the two must agree for the main entry to find its flow. Sub-flow definitions stand beside
    // the main one, after it, not inside it.
    return "<TaskweaveReq MainEntry=\"" + flow +
           "\" ExitConditionIgnoreWaitingActivities=\"Yes\">" + definitions +
           "<TaskweaveDef Name=\"" + flow + "\">" + items + "</TaskweaveDef>" + subFlows +
           "</TaskweaveReq>";
}

// A text as the text of an element: "&&" is written "&amp;&amp;".
std::string escaped(const std::string& text) {
    // Each source character is looked at once and the result goes to a new string, so the "&" of
    // an entity just written is not escaped again. Quotes stay as they are, which suits element
    // text but not an attribute value.
    std::string written;
    for (char c : text) {
        switch (c) {
            case '&':
                written += "&amp;";
                break;
            case '<':
                written += "&lt;";
                break;
            case '>':
                written += "&gt;";
                break;
            default:
                written += c;
                break;
        }
    }
    return written;
}

// Root's flow "root:NAME" of the variable job "v" and the link "c" that waits
// for the condition.
std::string conditionFlow(const std::string& name, const std::string& condition) {
    // The event's text is the full name of the variable job, a comma, then the condition:
    // "root:cond:v,#{A} >>> 2" for the name "cond". Only the condition is escaped. The refusal
    // texts expected below quote this event text in its plain form.
    const std::string flow = "root:" + name;
    return document(flow,
                    "<JobDef Name=\"" + flow +
                        ":v\" ExecutionType=\"variable\"><UserName Value=\"root\"/></JobDef>" +
                        link(flow + ":c"),
                    item(flow + ":v") + item(flow + ":c", "Job", "",
                                             "<Events><Event GeneratorType=\"variable\">" + flow +
                                                 ":v," + escaped(condition) + "</Event></Events>"));
}

// CDATA carries the document as text within the request, so entities such as "&gt;" in a condition
// reach the parse of the document itself. The document must not hold "]]>", which would end the
// section early.
std::string definition(const std::string& document) {
    return "<xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>";
}

std::string submission(const std::string& document) {
    return "<ready>true</ready>" + definition(document);
}

// An answer's text as its reader sees it.
std::string unescaped(std::string text) {
    // The order matters: "&amp;" comes last, so that "&amp;lt;" ends as the text "&lt;". Were it
    // first, the "&lt;" it leaves would be turned into "<" by a later pass.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        // The search goes on one character past the replacement, so a "&" just written is not read
        // again as the start of an entity: "&amp;amp;" becomes "&amp;" and stays so.
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, strlen(entity), character);
        }
    }
    return text;
}

std::vector<std::string> storedFiles(const DaemonRunner& daemon) {
    return entryNames(daemon.workDir() + "/storage/flow_storage");
}

// One refused document. "what" labels the failure output, and "flow" is the name asked for
// afterwards to show that nothing was stored, so it must equal the document's main entry; for
// conditionFlow("cond", ...) that is "root:cond".
struct Refused {
    const char* what;
    std::string flow;
    std::string document;
    std::string code;
    // Texts the answer's errormessages hold.
    std::vector<std::string> texts;
};

}  // namespace

TEST(DefinitionParts, ADocumentWithoutItsPartsIsRefusedNamingThemAndNothingIsStored) {
    // One daemon takes all the cases in turn, so the checks of its storage after the loop cover
    // every refusal at once.
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // The job root:nested:x would be well named in root:nested, but here it is an item of
    // root:nested:part, whose items need names such as root:nested:part:x. The nearest flow around
    // an item decides.
    const std::string part =
        "<TaskweaveDef Name=\"root:nested:part\">" + item("root:nested:x") + "</TaskweaveDef>";
    // The codes group the rows: 26640 for a missing owner, 26641 for a missing own name or an
    // empty part, 26642 for an item not named below its flow, 10015 for a condition. A bare "root"
    // counts as an owner without a flow name, so it gets 26641 and not 26640. The texts are
    // searched for as fragments, so a row may give just the start of a message.
    const std::vector<Refused> cases = {
        {"a main entry without a flow name",
         "root:",
         document("root:", link("root:::a"), item("root:::a")),
         "26641",
         {"The flow name root: has no name of its own after its owner"}},
        {"a main entry without an owner",
         ":nobody",
         document(":nobody", link(":nobody:a"), item(":nobody:a")),
         "26640",
         {"The flow name :nobody names no owner"}},
        {"a main entry without a colon",
         "root",
         document("root", link("root:a"), item("root:a")),
         "26641",
         {"The flow name root has no name of its own"}},
        {"a main entry with an empty part",
         "root::f",
         document("root::f", link("root::f:a"), item("root::f:a")),
         "26641",
         {"The flow name root::f has no name of its own after its owner, or an empty part"}},
        {"an item of another flow's job definition",
         "root:strays",
         document("root:strays", link("root:elsewhere:a"), item("root:elsewhere:a")),
         "26642",
         {"The job root:elsewhere:a is not named below its flow root:strays: an item of the "
          "flow is named root:strays:NAME"}},
        {"a job array whose own name holds a colon",
         "root:deep",
         document("root:deep", link("root:deep:x:y"),
                  item("root:deep:x:y", "Job", " IndexList=\"[1-2]\"")),
         "26642",
         {"The job array root:deep:x:y is not named below its flow root:deep"}},
        {"a sub-flow not named below its flow",
         "root:outer",
         document("root:outer", link("root:other:x"), item("root:other", "SubFlow"),
                  "<TaskweaveDef Name=\"root:other\">" + item("root:other:x") + "</TaskweaveDef>"),
         "26642",
         {"The sub-flow root:other is not named below its flow root:outer"}},
        {"a sub-flow's job named below the flow around it",
         "root:nested",
         document("root:nested", link("root:nested:x"), item("root:nested:part", "SubFlow"), part),
         "26642",
         {"The job root:nested:x is not named below its flow root:nested:part"}},
        {"a variable condition with no value after its operator",
         "root:cond",
         conditionFlow("cond", "#{A} >>> 2"),
         "10015",
         {"The variable condition #{A} >>> 2 has no value after its comparison operator.",
          "The event root:cond:v,#{A} >>> 2 is not a valid event text of the generator type "
          "variable."}},
        {"a variable condition with a group left open",
         "root:open",
         conditionFlow("open", "#{A} > 2 && (#{B} = 1"),
         "10015",
         {"The variable condition #{A} > 2 && (#{B} = 1 is malformed."}},
        {"a variable condition negating a comparison",
         "root:negated",
         conditionFlow("negated", "!#{A} = 1"),
         "10015",
         {"The variable condition !#{A} = 1 is malformed."}},
        {"a variable condition closing a group it did not open",
         "root:closed",
         conditionFlow("closed", "#{A} = 1)"),
         "10015",
         {"The variable condition #{A} = 1) closes a parenthesis it did not open."}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow", submission(c.document));
        EXPECT_EQ(elementText(answer, "return"), "4") << answer;
        // The code is looked for in the raw answer, since it is matched together with its tags.
        EXPECT_NE(answer.find("<ErrorCode>" + c.code + "</ErrorCode>"), std::string::npos)
            << answer;
        // The messages quote conditions holding ">" and "&", which the answer carries as entities.
        // They are decoded first, so that the rows can give texts as written, like "#{A} >>> 2".
        const std::string text = unescaped(elementText(answer, "errormessages"));
        for (const std::string& expected : c.texts) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        }
        // Run at once, it is refused the same way, and no instance is made.
        const std::string run =
            callAsRoot(daemon, "WKScheduler", "WK_SubmitAndRunFlow",
                       definition(c.document) + "<variableList></variableList>");
        EXPECT_EQ(elementText(run, "return"), "4") << run;
        const std::string query = callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                             "<flowName>" + c.flow + "</flowName>");
        // "1" is the answer for a flow that is not stored: the last test gets "0" for the same
        // request while a flow is there and "1" once it is removed.
        EXPECT_EQ(elementText(query, "return"), "1") << query;
    }
    EXPECT_EQ(storedFiles(daemon), std::vector<std::string>{});
    // The listing itself must succeed with "0"; without that check, an error answer would also
    // hold no flowDefName and pass for an empty list.
    const std::string listed = callAsRoot(daemon, "WKScheduler", "WK_GetPseudoFlowDef", "");
    EXPECT_EQ(elementText(listed, "return"), "0") << listed;
    EXPECT_EQ(listed.find("<flowDefName>"), std::string::npos) << listed;
    // Looks for instances left by the WK_SubmitAndRunFlow calls, which could have made one before
    // the refusal.
    EXPECT_EQ(entryNames(daemon.workDir() + "/storage/flow_instance_storage/active"),
              std::vector<std::string>{});
}

// The forms a condition may have are taken: a variable may stand for any
// value or for a whole comparison, and a group may be negated. The branch a
// whole comparison in a variable makes true is taken.
TEST(DefinitionParts, ConditionsOfASoundFormAreTakenAndTheirBranchRuns) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // In order: two comparisons joined by "&&", a negated group beside a quoted variable, a
    // variable as only a part of a value, and the bare word "else". The second differs from the
    // refused "!#{A} = 1" just by its parentheses.
    const std::vector<std::string> sound = {
        "#{COUNT} > 2 && #{MODE} = full",
        "!(#{A} = 1) || \"#{B}\" != x",
        "#{A}.txt = name.txt",
        "else",
    };
    // Numbers the flows root:sound1 to root:sound4, so that no submission meets the name of an
    // earlier one.
    int n = 0;
    for (const std::string& condition : sound) {
        SCOPED_TRACE(condition);
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                       submission(conditionFlow("sound" + std::to_string(++n), condition)));
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    }
    // The condition is nothing but a variable, so whether it is a comparison at all is known only
    // when the flow runs. The trigger below needs this flow, hence the ASSERT.
    ASSERT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                                     submission(conditionFlow("whole", "#{WHOLE}"))),
                          "return"),
              "0");
    // The variable list gives WHOLE the value "1 = 1": the first "=" ends the name and the second
    // belongs to the value. Put in place of #{WHOLE}, it makes the condition true.
    const std::string triggered =
        callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:whole</flowName><variableList>WHOLE=1 = 1</variableList>");
    ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
    // std::stol throws on text without a number, so the return code is asserted before the id is
    // read.
    const long id = std::stol(elementText(triggered, "instanceId"));
    const std::string info = daemonflows::waitForInstanceState(daemon, id, "2");
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    // A job of an instance is found by the instance id and its full name, as in "7:root:whole:c"
    // for id 7. State "7" is Done, which shows that the waiting job ran and was not just passed
    // over when the instance ended.
    EXPECT_EQ(daemonflows::jobField(info, std::to_string(id) + ":root:whole:c", "state"), "7")
        << info;
}

TEST(DefinitionParts, ACircleOfTwoCalendarsIsRefusedNamingBoth) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto add = [&](const std::string& name, const std::string& expression) {
        return callAsRoot(daemon, "WKCalendarService", "WK_AddCalendar",
                          "<calendar_name>" + name + "</calendar_name><calendar_expr>" +
                              expression +
                              "</calendar_expr><calendar_owner>root</calendar_owner>"
                              "<calendar_desc></calendar_desc>");
    };
    // circb must come first and with a plain expression, because circa names it and a name of no
    // calendar is refused. Only a later change of circb can then close the circle.
    ASSERT_EQ(elementText(add("circb", "*:mon"), "return"), "0");
    ASSERT_EQ(elementText(add("circa", "circb"), "return"), "0");
    struct Circle {
        const char* name;
        const char* expression;
        std::string text;
    };
    // Each text gives the path from the calendar back to itself. Changing circb to "circa" goes
    // through the stored circa, which names circb, so the path has two steps. The second row names
    // itself directly, in one half of an "||", and gives a path of one step.
    const Circle circles[] = {
        {"circb", "circa",
         "The calendar circb@root would name itself through the calendars it names: circb@root "
         "-> circa@root -> circb@root."},
        {"circa", "mon || circa",
         "The calendar circa@root would name itself through the calendars it names: circa@root "
         "-> circa@root."},
    };
    for (const Circle& c : circles) {
        SCOPED_TRACE(c.expression);
        const std::string answer = add(c.name, c.expression);
        EXPECT_EQ(elementText(answer, "return"), "104") << answer;
        // Return code 104 is also what an unknown calendar name gets, as checked below, so the
        // error code is what tells a circle apart.
        EXPECT_NE(answer.find("<ErrorCode>26643</ErrorCode>"), std::string::npos) << answer;
        EXPECT_NE(unescaped(elementText(answer, "errormessages")).find(c.text), std::string::npos)
            << answer;
    }
    // Both keep what they were, and a name of no calendar is still told so.
    const std::string kept = callAsRoot(daemon, "WKCalendarService", "WK_GetCalendar",
                                        "<calendarOwner>root</calendarOwner><calendarName>circb"
                                        "</calendarName>");
    EXPECT_NE(kept.find("*:mon"), std::string::npos) << kept;
    const std::string missing = add("circc", "nosuch");
    EXPECT_EQ(elementText(missing, "return"), "104") << missing;
    // This answer is searched without decoding, so the angle brackets round the name are given as
    // entities.
    EXPECT_NE(missing.find("calendar invalid/non-exist &lt;nosuch&gt;"), std::string::npos)
        << missing;
}

// Definitions an earlier run stored before their names or conditions were
// checked (written by it: tests/fixtures/storage-refused) are kept: the
// daemon starts with them, lists them, runs each as before and removes them
// when asked.
TEST(DefinitionParts, DefinitionsStoredBeforeTheChecksStillLoadRunAndGo) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    // The work folder is known before the daemon starts, so the definitions can be laid there
    // first and are found by its load at the start.
    const std::string stored = daemon.workDir() + "/storage/flow_storage/";
    fs::create_directories(stored);
    const std::string fixtures = WK_SOURCE_DIR "/tests/fixtures/storage-refused/";
    for (const auto& fixture : fs::directory_iterator(fixtures)) {
        // This form of copy_file throws if the target exists, so a file already in the storage
        // fails the test and is not overwritten.
        fs::copy_file(fixture.path(), stored + fixture.path().filename().string());
    }
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // These names must match the fixtures. The first two are refused today for the flow name, and
    // the others for a condition and for a stray item, as in the first test.
    const std::vector<std::string> flows = {":nobody", "root:", "root:cond", "root:strays"};
    const std::string listed = callAsRoot(daemon, "WKScheduler", "WK_GetPseudoFlowDef", "");
    for (const std::string& flow : flows) {
        // The closing tag is part of the search, so "root:" is not taken as found because
        // "root:cond" is listed.
        EXPECT_NE(listed.find("<flowDefName>" + flow + "</flowDefName>"), std::string::npos)
            << flow << "\n"
            << listed;
    }
    // A definition the load could not read would lie in this folder, so it must be empty.
    EXPECT_EQ(entryNames(daemon.workDir() + "/storage/error"), std::vector<std::string>{});
    for (const std::string& flow : flows) {
        SCOPED_TRACE(flow);
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + flow + "</flowName><variableList>A=5</variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
        const long id = std::stol(elementText(answer, "instanceId"));
        const std::string info = daemonflows::waitForInstanceState(daemon, id, "2");
        EXPECT_EQ(elementText(info, "state"), "2") << info;
    }
    // A stop and a start keep them where they are.
    const int status = daemon.stop();
    // stop() gives a wait status, not an exit code, so it is taken apart with the macros; the
    // daemon must have ended by itself with 0, not by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << daemon.log();
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Each flow is queried before its removal, which shows that it survived the restart, and the
    // loop after this one shows that the removal took it away.
    for (const std::string& flow : flows) {
        SCOPED_TRACE(flow);
        const std::string query =
            callAsRoot(daemon, "WKScheduler", "WK_QueryFlow", "<flowName>" + flow + "</flowName>");
        EXPECT_EQ(elementText(query, "return"), "0") << query;
        const std::string removed =
            callAsRoot(daemon, "WKScheduler", "WK_RemoveFlow",
                       "<flowName>" + flow + "</flowName><force>false</force>");
        EXPECT_EQ(elementText(removed, "return"), "0") << removed;
    }
    // With the four flows removed, no other definition may be left, such as one stored under a
    // changed name by the load or the runs.
    const std::string left = callAsRoot(daemon, "WKScheduler", "WK_GetPseudoFlowDef", "");
    EXPECT_EQ(left.find("<flowDefName>"), std::string::npos) << left;
    for (const std::string& flow : flows) {
        const std::string query =
            callAsRoot(daemon, "WKScheduler", "WK_QueryFlow", "<flowName>" + flow + "</flowName>");
        EXPECT_EQ(elementText(query, "return"), "1") << flow << "\n" << query;
    }
}
