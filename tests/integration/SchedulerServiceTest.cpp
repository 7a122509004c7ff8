// The scheduler service against the real daemon: definitions submitted plain,
// as duplicates and as new versions, their files, publication, queries and
// summaries, triggers on request and by the end of another flow, and the held
// trigger events across a snapshot and a restart.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/WKUtils.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TestAccounts.h"

namespace {

namespace fs = std::filesystem;

// A one-link flow of the owner; trigger conditions go into its definition.
std::string flowDocument(const std::string& owner, const std::string& name,
                         const std::string& triggers = "") {
    // The owner and name become one text that is reused in every place that must agree: MainEntry,
    // the definition's name and the job that ImplementRefer points to. With "wkuser" and "daily"
    // these are "wkuser:daily" and "wkuser:daily:step". Nothing is escaped, so a name may carry a
    // character reference such as "bad&#9;name", and a stray quote or "<" would break the
    // document.
    const std::string full = owner + ":" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"" + owner +
           "\"><JobDef ExecutionType=\"link\" Name=\"" + full + ":step\"><UserName Value=\"" +
           owner + "\"/></JobDef><TaskweaveDef Name=\"" + full + "\">" + triggers +
           "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\"/></TaskweaveDef></TaskweaveReq>";
}

// The END of each named flow, combined by "And" (or "Or").
std::string endOf(std::initializer_list<std::string> flows, const std::string& combination) {
    // The result goes into the triggers argument of flowDocument. For {"wkuser:a", "wkuser:c"} and
    // "And" it is one Events element with CombinationType "And" that holds End(wkuser:a) and
    // End(wkuser:c), in the order given.
    std::string text = "<Events CombinationType=\"" + combination + "\">";
    for (const std::string& flow : flows) {
        text += "<Event GeneratorType=\"flow\">End(" + flow + ")</Event>";
    }
    return text + "</Events>";
}

// Turns each pair into an element of that name, in the sorted order of the map and not in the
// order a caller writes them. Values go in unescaped, which lets submit pass a CDATA section; a
// plain value must therefore hold no markup. An empty map gives an empty text.
std::string params(const std::map<std::string, std::string>& values) {
    std::string body;
    for (const auto& [name, value] : values) {
        body += "<" + name + ">" + value + "</" + name + ">";
    }
    return body;
}

// Sends requests to the WKScheduler service and hands back the response body for the tests to pick
// apart. It keeps a reference to the daemon and asks it for the port at each request, so the
// daemon must outlive it.
class Scheduler {
  public:
    explicit Scheduler(DaemonRunner& daemon) : m_daemon(daemon) {}

    // Without a user the request is sent as root, which schedulerOptions lists in QN_ADMINS. A
    // test about ownership or rights has to name the user, or it checks an administrator's view.
    std::string call(const std::string& request, const std::map<std::string, std::string>& values,
                     const std::string& user = "root") {
        return raw(request, params(values), user);
    }
    // The inner text is sent as it stands, for elements that params cannot write, such as a
    // dependency with an attribute. A refusal by the scheduler also comes with status 200 and
    // shows in the return element. The status check does not stop the test: the body is returned
    // either way and the caller's own checks follow.
    std::string raw(const std::string& request, const std::string& inner, const std::string& user) {
        RawResponse r = sendRequest(m_daemon.port(), "WKScheduler",
                                    "<" + request + ">" + inner + "</" + request + ">", {}, user);
        EXPECT_EQ(r.status, 200) << request << ": " << r.raw;
        return r.body;
    }
    // The map is taken by value because the two fixed entries are added to it; a "ready" or
    // "xmlFlowDef" that a caller puts into extra is overwritten. Other entries, such as
    // userDefinedVersion, go through unchanged.
    std::string submit(const std::string& request, const std::string& document,
                       const std::string& user, std::map<std::string, std::string> extra = {},
                       const char* ready = "true") {
        extra["ready"] = ready;
        // CDATA makes the definition plain text within the request, so its tags are not read as
        // request elements and its character references are left for whoever parses the
        // definition. A document that contains "]]>" would end the section too early.
        extra["xmlFlowDef"] = "<![CDATA[" + document + "]]>";
        return call(request, extra, user);
    }
    // Sends an empty variableList with each trigger. A version is picked through extra, as in
    // {{"version", "9.9"}}; without it the request names the flow alone.
    std::string trigger(const std::string& flow, const std::string& user,
                        std::map<std::string, std::string> extra = {}) {
        extra["flowName"] = flow;
        extra["variableList"] = "";
        return call("WK_TriggerFlow", extra, user);
    }

  private:
    DaemonRunner& m_daemon;
};

// Settings passed in are laid over the three defaults: a new key is added, and a key that is
// already there replaces the default. {{"QN_CHANGE_FLOW_OWNER", "Y"}} thus gives four settings.
DaemonRunner::Options schedulerOptions(std::map<std::string, std::string> conf = {}) {
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root,wkadmin"}, {"QN_DEMO", "Y"}, {"QN_LOG_MASK", "LOG_DEBUG2"}};
    for (const auto& [key, value] : conf) {
        options.conf[key] = value;
    }
    options.binary = DaemonRunner::testBinary();
    return options;
}

// A started process is not enough, since a request could come before the daemon listens; the log
// line marks that point. When start fails, the wait is skipped. heldAcrossRestart calls this a
// second time on the same runner.
bool ready(DaemonRunner& daemon) {
    return daemon.start() && daemon.waitForLog("The daemon is accepting client requests.");
}

// Used where a test knows just the beginning of a stored file's name, such as "wkuser:daily%%%%%".
// Subfolders count as entries too, so a folder made by a name with a slash would be found as well.
bool hasFileStartingWith(const std::string& dir, const std::string& prefix) {
    // directory_iterator throws when the folder does not exist; a missing folder simply holds no
    // such file.
    if (!fs::is_directory(dir)) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        // With a start position of 0, rfind can match at the very beginning and nowhere else,
        // which makes this a prefix test.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The storage file of an instance, active or finished; empty when it has none.
std::string instanceFile(const DaemonRunner& daemon, const std::string& id) {
    // The result describes the moment of the call. A test that waits for an instance calls this
    // anew at each poll instead of keeping the path, because the file may be in either folder.
    const std::string base = daemon.workDir() + "/storage/flow_instance_storage/";
    for (const char* folder : {"active/", "finished/"}) {
        if (fs::exists(base + folder + id + ".dat")) {
            return base + folder + id + ".dat";
        }
    }
    return std::string();
}

// Whether an instance file of the flow exists, active or finished.
bool hasInstanceOf(const DaemonRunner& daemon, const std::string& flow) {
    // Looks into the files' contents, for callers that do not know the instance's number. The flow
    // is given with its owner, so "wkuser:b" is searched as ":wkuser:b". This is a substring
    // search: a test that also used a flow "wkuser:big" would get a match for that one too.
    const std::string base = daemon.workDir() + "/storage/flow_instance_storage/";
    for (const char* folder : {"active", "finished"}) {
        if (!fs::is_directory(base + folder)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(base + folder)) {
            if (readFile(entry.path().string()).find(":" + flow) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The steps share one daemon and build on each other: the refusal, the new version and the
// duplicate each need "wkuser:daily" to be stored by the first submission. Putting a step
// elsewhere changes the versions and names expected after it.
TEST(SchedulerService, SubmissionsPlainDuplicateAndNewVersion) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    const std::string doc = flowDocument("wkuser", "daily");

    std::string answer = s.submit("WK_SubmitFlow", doc, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string flowDir = daemon.workDir() + "/storage/flow_storage/";
    EXPECT_TRUE(hasFileStartingWith(flowDir, "wkuser:daily%%%%%")) << flowDir;
    EXPECT_TRUE(fs::exists(flowDir + "wkuser:daily.ver"));
    // The same document again: a plain submission does not replace a stored flow but answers 2. A
    // further version takes WK_SubmitAndUpdateFlow.
    answer = s.submit("WK_SubmitFlow", doc, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "2") << answer;
    EXPECT_NE(answer.find("A flow of that name is stored already"), std::string::npos) << answer;

    // The stored definition is version 1.0, so an update that names no version becomes 1.1. Asking
    // for 1.1 by name then collides with it and is refused with code 6, error 4003 and an empty
    // version element.
    answer = s.submit("WK_SubmitAndUpdateFlow", doc, "wkuser");
    EXPECT_EQ(elementText(answer, "version"), "1.1") << answer;
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    answer = s.submit("WK_SubmitAndUpdateFlow", doc, "wkuser", {{"userDefinedVersion", "1.1"}});
    EXPECT_EQ(elementText(answer, "return"), "6") << answer;
    EXPECT_EQ(elementText(answer, "ErrorCode"), "4003") << answer;
    EXPECT_NE(answer.find("<version></version>"), std::string::npos) << answer;

    // "wkuser:daily" is taken, so the duplicate gets the suffix _1. "wkuser:fresh" is free and
    // keeps its name, which shows that the suffix is added on a collision and not each time.
    answer = s.submit("WK_SubmitDuplicateFlow", doc, "wkuser");
    EXPECT_EQ(elementText(answer, "duplicateName"), "wkuser:daily_1") << answer;
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    answer = s.submit("WK_SubmitDuplicateFlow", flowDocument("wkuser", "fresh"), "wkuser");
    EXPECT_EQ(elementText(answer, "duplicateName"), "wkuser:fresh") << answer;

    // A definition run at once never joins the stored ones.
    answer = s.call("WK_SubmitAndRunFlow",
                    {{"xmlFlowDef", "<![CDATA[" + flowDocument("wkuser", "once") + "]]>"},
                     {"variableList", ""}},
                    "wkuser");
    // Checks that the answer has an instanceId at all, whatever its number. The query that follows
    // must answer 1, the code for a flow that is not stored.
    EXPECT_NE(elementText(answer, "instanceId"), "<missing>") << answer;
    EXPECT_EQ(
        elementText(s.call("WK_QueryFlow", {{"flowName", "wkuser:once"}}, "wkuser"), "return"),
        "1");

    // Names that would leave the storage folder never reach a file.
    for (const char* name : {"a/b", "..x", "bad&#9;name"}) {
        // The three names bring in a path separator, leading dots and, once the definition is
        // parsed, a tab character. The exact code is left open; it just must not be 0.
        answer = s.submit("WK_SubmitFlow", flowDocument("wkuser", name), "wkuser");
        EXPECT_NE(elementText(answer, "return"), "0") << name << answer;
    }
    // No other flow of this test begins with "wkuser:a" or "wkuser:..", so a match could come only
    // from the refused names. A folder "wkuser:a", made from "a/b", would be found too.
    EXPECT_FALSE(hasFileStartingWith(flowDir, "wkuser:a"));
    EXPECT_FALSE(hasFileStartingWith(flowDir, "wkuser:.."));
}

// A definition refused as it is prepared tells the client why, whichever
// request submitted it: an owner given by a variable (19) and an owner the
// caller may not submit for (17) answer with their reason, not with the text
// that sends the client to the daemon's log, and nothing is stored.
TEST(SchedulerService, ADefinitionRefusedAsItIsPreparedSaysWhy) {
    // Two refusals are sent through four requests each, eight answers in all, and every one must
    // carry the same code and text for its refusal.
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    struct Refusal {
        const char* what;
        std::string document;
        const char* user;
        const char* code;
        const char* text;
    };
    std::string byVariable = flowDocument("root", "byvariable");
    // Replaces the Owner attribute alone. MainEntry and the names still say "root:byvariable", so
    // the variable reference in the owner is the one thing wrong with the document.
    WKUtils::replaceAll(byVariable, "Owner=\"root\"", "Owner=\"#{X}\"");
    const Refusal refusals[] = {
        {"owner given by a variable", byVariable, "root", "19",
         "The owner of a flow definition cannot be given by a variable reference."},
        {"owner the caller may not submit for", flowDocument("root", "forroot"), "wkuser", "17",
         "The caller may not submit the flow definition root:forroot, whose name names the owner "
         "root, for the owner root"},
    };
    for (const Refusal& refusal : refusals) {
        for (const char* request : {"WK_SubmitFlow", "WK_SubmitAndUpdateFlow",
                                    "WK_SubmitDuplicateFlow", "WK_SubmitAndRunFlow"}) {
            SCOPED_TRACE(std::string(refusal.what) + ", " + request);
            // WK_SubmitAndRunFlow takes a variableList and is sent without ready, so it goes
            // through call; submit would add ready. The request is made a std::string first,
            // because comparing two char pointers would compare addresses.
            const std::string answer =
                std::string(request) == "WK_SubmitAndRunFlow"
                    ? s.call(request,
                             {{"xmlFlowDef", "<![CDATA[" + refusal.document + "]]>"},
                              {"variableList", ""}},
                             refusal.user)
                    : s.submit(request, refusal.document, refusal.user);
            EXPECT_EQ(elementText(answer, "return"), refusal.code) << answer;
            EXPECT_NE(answer.find(refusal.text), std::string::npos) << answer;
            EXPECT_EQ(answer.find("tells why"), std::string::npos) << answer;
        }
    }
    // Code 1 says that no such flow is stored. The third name covers a definition stored under its
    // unresolved owner. The queries run as root, so missing rights cannot be the reason for the
    // answer.
    for (const char* flow : {"root:byvariable", "root:forroot", "#{X}:byvariable"}) {
        EXPECT_EQ(elementText(s.call("WK_QueryFlow", {{"flowName", flow}}), "return"), "1") << flow;
    }
}

TEST(SchedulerService, QueriesSummariesAndVersionHistory) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    ASSERT_EQ(
        elementText(s.submit("WK_SubmitFlow", flowDocument("wkuser", "daily"), "wkuser"), "return"),
        "0");
    ASSERT_EQ(
        elementText(s.submit("WK_SubmitAndUpdateFlow", flowDocument("wkuser", "daily"), "wkuser"),
                    "version"),
        "1.1");
    ASSERT_EQ(elementText(
                  s.submit("WK_SubmitFlow", flowDocument("wkuser", "held"), "wkuser", {}, "false"),
                  "return"),
              "0");

    std::string answer = s.call("WK_QueryFlow", {{"flowName", "wkuser:daily"}}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_NE(answer.find("<flow><TaskweaveReq"), std::string::npos) << answer;
    EXPECT_NE(answer.find("wkuser:daily"), std::string::npos) << answer;
    // A stored flow with an unknown version answers 21 and carries no flow element, while an
    // unknown flow answers 1. A client can tell the two apart.
    answer = s.call("WK_QueryFlowByVersion", {{"flowName", "wkuser:daily"}, {"flowVersion", "1.0"}},
                    "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    answer = s.call("WK_QueryFlowByVersion", {{"flowName", "wkuser:daily"}, {"flowVersion", "3.0"}},
                    "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "21") << answer;
    EXPECT_EQ(countOf(answer, "<flow>"), 0) << answer;
    EXPECT_EQ(
        elementText(s.call("WK_QueryFlow", {{"flowName", "wkuser:none"}}, "wkuser"), "return"),
        "1");

    // The filter must leave out "wkuser:held", which is not ready. The same request without a
    // filter then lists it, which proves that the filter hid it and not a failed submission.
    answer = s.call("WK_GetPseudoFlowDef", {{"filter", "ready=true"}}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_NE(answer.find("wkuser:daily"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("wkuser:held"), std::string::npos) << answer;
    answer = s.call("WK_GetPseudoFlowDef", {}, "wkuser");
    EXPECT_NE(answer.find("wkuser:held"), std::string::npos) << answer;
    // A malformed filter lists nothing and still answers 0.
    answer = s.call("WK_GetPseudoFlowDef", {{"filter", ";ready=true"}}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_EQ(answer.find("wkuser:daily"), std::string::npos) << answer;

    answer = s.call("WK_GetFlowVersionHistory", {{"flowName", "wkuser:daily"}}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    // The search for "1.1" starts where "1.0" was found, so the check also fixes the order, oldest
    // first. If "1.0" is missing, the second search starts at npos and fails as well.
    const size_t first = answer.find("1.0");
    EXPECT_NE(first, std::string::npos) << answer;
    EXPECT_NE(answer.find("1.1", first), std::string::npos) << answer;

    // A name that would lead out of the storage folder has no history.
    answer = s.call("WK_GetFlowVersionHistory",
                    {{"flowName", "../storage/flow_storage/wkuser:daily"}}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_EQ(countOf(answer, "<item>"), 0) << answer;

    answer = s.call("WK_GetProxyLocations", {}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    answer = s.call("WK_GetProxyDependants", {}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;

    // Hold and release answer 0 also when nothing changes.
    for (const char* request : {"WK_HoldFlow", "WK_HoldFlow", "WK_ReleaseFlow", "WK_ReleaseFlow"}) {
        EXPECT_EQ(elementText(s.call(request, {{"flowName", "wkuser:daily"}}, "wkuser"), "return"),
                  "0")
            << request;
    }
    EXPECT_EQ(elementText(s.call("WK_SetDefaultVersionForFlow",
                                 {{"flowName", "wkuser:daily"}, {"newVersion", "1.0"}}, "wkuser"),
                          "return"),
              "0");
    EXPECT_EQ(elementText(s.call("WK_SetUpdateTypeForItem",
                                 {{"itemName", "wkuser"},
                                  {"targetFlowDefName", ""},
                                  {"newUpdateType", "Manual"},
                                  {"updateNow", "false"}},
                                 "wkuser"),
                          "return"),
              "1");
    EXPECT_EQ(elementText(s.call("WK_RemoveFlow", {{"flowName", "wkuser:held"}, {"force", "false"}},
                                 "wkuser"),
                          "return"),
              "0");
    // Differs from the request before it in two ways: the flow is gone by now, and no force
    // element is sent. The answer is 6 with error 16001, not the 1 that a query for an unknown
    // flow gets.
    answer = s.call("WK_RemoveFlow", {{"flowName", "wkuser:held"}}, "wkuser");
    EXPECT_EQ(elementText(answer, "return"), "6") << answer;
    EXPECT_EQ(elementText(answer, "ErrorCode"), "16001") << answer;
}

// A new name whose first definition the storage refuses (an attribute too
// large to store) keeps no version history: none is listed, no file is
// left, and the name's first stored definition is listed once.
TEST(SchedulerService, ARefusedFirstDefinitionLeavesNoVersionHistory) {
    // Everything here runs as root, so the test does not ask for the test accounts as the others
    // do.
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    // Both definitions share the name "root:big" and differ in the command alone. The first can
    // therefore be refused just for its size, and the second meets whatever the first left behind.
    const auto document = [](const std::string& command) {
        return "<TaskweaveReq MainEntry=\"root:big\" Operation=\"Schedule\" Owner=\"root\">"
               "<JobDef ExecutionType=\"vyr\" Name=\"root:big:step\"><UserName Value=\"root\"/>"
               "<JobCmdLine Value=\"" +
               command +
               "\"/></JobDef><TaskweaveDef Name=\"root:big\"><ActivityDef Name=\"step\" "
               "ImplementType=\"Job\" ImplementRefer=\"root:big:step\"/></TaskweaveDef>"
               "</TaskweaveReq>";
    };
    const std::string history = daemon.workDir() + "/storage/flow_storage/root:big.ver";
    // Six million characters in JobCmdLine exceed what the storage takes, and the answer must name
    // that attribute. The printed answers are cut with substr so that a failure stays readable.
    std::string answer = s.submit("WK_SubmitFlow", document(std::string(6000000, 'x')), "root");
    EXPECT_EQ(elementText(answer, "return"), "5") << answer.substr(0, 2000);
    EXPECT_NE(answer.find("JobCmdLine"), std::string::npos) << answer.substr(0, 4000);
    EXPECT_FALSE(fs::exists(history));
    answer = s.call("WK_GetFlowVersionHistory", {{"flowName", "root:big"}});
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_EQ(countOf(answer, "<item>"), 0) << answer;
    EXPECT_EQ(daemon.log().find("cannot take version"), std::string::npos) << daemon.log();

    answer = s.submit("WK_SubmitFlow", document("true"), "root");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    answer = s.call("WK_GetFlowVersionHistory", {{"flowName", "root:big"}});
    // One item, and "1.0" once: the refused attempt neither took a version number nor left an
    // entry, so the first definition that is stored still starts at 1.0.
    EXPECT_EQ(countOf(answer, "<item>"), 1) << answer;
    EXPECT_EQ(countOf(answer, "1.0"), 1) << answer;
}

TEST(SchedulerService, PublicationAndTriggersOnRequest) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(schedulerOptions({{"QN_CHANGE_FLOW_OWNER", "Y"}}));
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    ASSERT_EQ(
        elementText(s.submit("WK_SubmitFlow", flowDocument("wkuser", "daily"), "wkuser"), "return"),
        "0");

    // A refused trigger answers instance number 0 beside its code: 1 for an unknown flow. The
    // known flow with a version it does not have gets 21, as in a query by version.
    std::string answer = s.trigger("wkuser:nothing", "wkuser");
    EXPECT_EQ(elementText(answer, "instanceId"), "0") << answer;
    EXPECT_EQ(elementText(answer, "return"), "1") << answer;
    answer = s.trigger("wkuser:daily", "wkuser", {{"version", "9.9"}});
    EXPECT_EQ(elementText(answer, "return"), "21") << answer;

    // Another user may trigger only a published flow; only an administrator
    // publishes.
    answer = s.trigger("wkuser:daily", "wkctl");
    EXPECT_EQ(elementText(answer, "return"), "7") << answer;
    EXPECT_EQ(elementText(answer, "instanceId"), "0") << answer;
    const struct {
        const char* user;
        const char* code;
    } publications[] = {{"wkuser", "7"}, {"wkadmin", "0"}, {"wkadmin", "0"}};
    // The owner alone is refused with 7. The administrator publishes twice and gets 0 both times,
    // so publishing a published flow is no error.
    for (const auto& p : publications) {
        EXPECT_EQ(
            elementText(s.call("WK_PublishFlow", {{"flowName", "wkuser:daily"}}, p.user), "return"),
            p.code)
            << p.user;
    }

    answer = s.trigger("wkuser:daily", "wkuser");
    // Number 1 shows that the three refused triggers above used up no instance number.
    EXPECT_EQ(elementText(answer, "instanceId"), "1") << answer << daemon.log();
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_TRUE(fs::exists(daemon.workDir() + "/storage/persistent_counter"));
    EXPECT_FALSE(instanceFile(daemon, "1").empty());
    // The same user and flow that got 7 before; the publication in between is what makes the
    // difference.
    answer = s.trigger("wkuser:daily", "wkctl");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    // The instance belongs to the user who triggered it.
    const std::string id = elementText(answer, "instanceId");
    // The file is looked up and read afresh at each try, since it may not yet hold the user's
    // name, or may have changed folders, when the trigger's answer arrives.
    EXPECT_TRUE(eventually(
        [&] { return readFile(instanceFile(daemon, id)).find("wkctl") != std::string::npos; }, 30))
        << daemon.log();
}

TEST(SchedulerService, TheEndOfAnotherFlowTriggersAnInstance) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    ASSERT_EQ(
        elementText(s.submit("WK_SubmitFlow", flowDocument("wkuser", "first"), "wkuser"), "return"),
        "0");
    // Has to be stored before "wkuser:first" is triggered; otherwise that flow could end with
    // nothing waiting for it. With a single event, "And" is met by that one end.
    ASSERT_EQ(elementText(s.submit("WK_SubmitFlow",
                                   flowDocument("wkuser", "after", endOf({"wkuser:first"}, "And")),
                                   "wkuser"),
                          "return"),
              "0");
    const std::string answer = s.trigger("wkuser:first", "wkuser");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    // The first flow's end makes the second one's instance, number 2.
    EXPECT_TRUE(eventually([&] { return !instanceFile(daemon, "2").empty(); }, 60)) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("for flow <wkuser:after>")) << daemon.log();

    // The first flow is still named by the second one's trigger.
    std::string removed =
        s.call("WK_RemoveFlow", {{"flowName", "wkuser:first"}, {"force", "false"}}, "wkuser");
    EXPECT_EQ(elementText(removed, "return"), "4002") << removed;
    EXPECT_EQ(elementText(removed, "ErrorCode"), "4002") << removed;
    removed = s.call("WK_RemoveFlow", {{"flowName", "wkuser:first"}, {"force", "true"}}, "wkuser");
    EXPECT_EQ(elementText(removed, "return"), "0") << removed;
    EXPECT_EQ(
        elementText(s.call("WK_QueryFlow", {{"flowName", "wkuser:first"}}, "wkuser"), "return"),
        "1");
}

// Flow B waits for the END of A and of C. One condition is met before a
// snapshot, the other after a restart; complete makes each occur.
void heldAcrossRestart(const std::function<void(Scheduler&, const std::string&)>& complete) {
    // The ASSERT_ macros return from this function alone, which is why it must stay void, and why
    // the tests that call it do nothing after the call. Each of them passes a different way to
    // make the end of a flow occur.
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    {
        Scheduler s(daemon);
        for (const char* name : {"a", "c"}) {
            ASSERT_EQ(elementText(s.submit("WK_SubmitFlow", flowDocument("wkuser", name), "wkuser"),
                                  "return"),
                      "0");
        }
        ASSERT_EQ(elementText(
                      s.submit("WK_SubmitFlow",
                               flowDocument("wkuser", "b", endOf({"wkuser:a", "wkuser:c"}, "And")),
                               "wkuser"),
                      "return"),
                  "0");
        // Events of the second B was released in are obsolete after a
        // restart: A ends in a later one.
        const time_t released = time(nullptr);
        // time() counts whole seconds, so the wait is for a strictly greater value. If B was
        // released late in second 100, the clock must show at least 101 before A may end.
        ASSERT_TRUE(eventually([&] { return time(nullptr) > released; }, 5));
        complete(s, "wkuser:a");
        // The end of A alone does not meet the "And", hence false. Waiting for this line makes
        // sure that the event has reached the scheduler before the snapshot is asked for.
        ASSERT_TRUE(daemon.waitForLog("WKScheduler::flowIsInstantiable: Finished...,false"))
            << daemon.log();
        RawResponse r =
            sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_Snapshot/>", {}, "wkadmin");
        EXPECT_EQ(elementText(r.body, "return"), "0") << r.raw;
        const std::string file = daemon.workDir() + "/system/triggerevents.dat";
        // The answer to the snapshot request is not taken as proof that the file is written. The
        // daemon is stopped only once the file names B, so that the held event is on disk for the
        // next run.
        ASSERT_TRUE(
            eventually([&] { return readFile(file).find("wkuser:b") != std::string::npos; }, 30))
            << daemon.log();
        int status = daemon.stop();
        // WEXITSTATUS has a meaning only if WIFEXITED holds, so a daemon ended by a signal fails
        // at the first half.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
    }
    // The same runner is started again, not a new one, because the second run needs the storage
    // and the trigger events of the first.
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    EXPECT_EQ(countOf(daemon.log(), "erase obsolete event"), 0) << daemon.log();
    // A does not end again in this run. The check can turn true only if A's event came back from
    // the snapshot, so that C's end completes the pair.
    complete(s, "wkuser:c");
    EXPECT_TRUE(daemon.waitForLog("WKScheduler::flowIsInstantiable: Finished...,true"))
        << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("for flow <wkuser:b>")) << daemon.log();
    // B's instance is searched by name, as its number depends on the caller: triggering A and C
    // makes instances of their own before B's, while completing the dependencies by hand makes
    // none.
    EXPECT_TRUE(eventually([&] { return hasInstanceOf(daemon, "wkuser:b"); }, 60)) << daemon.log();
}

TEST(SchedulerService, ManualCompletionsAreHeldAcrossASnapshotAndARestart) {
    WK_REQUIRE_TEST_ACCOUNTS();
    // Names B as the flow and the end of A or C as its dependency, so neither of those flows runs.
    // The GeneratorType attribute is why this goes through raw and not through call.
    heldAcrossRestart([](Scheduler& s, const std::string& flow) {
        const std::string answer = s.raw("WK_SchedCompleteDependency",
                                         "<flowName>wkuser:b</flowName><dependency "
                                         "GeneratorType=\"flow\">End(" +
                                             flow + ")</dependency>",
                                         "wkuser");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    });
}

TEST(SchedulerService, EndEventsAreHeldAcrossASnapshotAndARestart) {
    WK_REQUIRE_TEST_ACCOUNTS();
    // Here A and C really run. The answer to the trigger tells that an instance was made, not that
    // it has ended, so heldAcrossRestart waits for the event in the log.
    heldAcrossRestart([](Scheduler& s, const std::string& flow) {
        const std::string answer = s.trigger(flow, "wkuser");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    });
}

TEST(SchedulerService, RequestsDuringASnapshotAreRefused) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon(schedulerOptions());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Scheduler s(daemon);
    // Has to exist before the snapshot is requested; it keeps the snapshot open while the requests
    // below are sent. Without it the snapshot could be over before the first query.
    writeFile(daemon.workDir() + "/hold-snapshot", "");
    RawResponse r = sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_Snapshot/>", {}, "root");
    ASSERT_EQ(elementText(r.body, "return"), "0") << r.raw;
    // The refusal may begin a little after the snapshot request is answered, hence the polling.
    // "wkuser:x" is not stored and would answer 1 at other times, so 22 can only come from the
    // snapshot.
    ASSERT_TRUE(eventually(
        [&] {
            return elementText(s.call("WK_QueryFlow", {{"flowName", "wkuser:x"}}, "wkuser"),
                               "return") == "22";
        },
        30));
    // Compares the whole body: the refusal comes in the response element of the request that was
    // sent, with the error in the usual item form, so a client can read it like any other answer.
    EXPECT_EQ(s.call("WK_GetPseudoFlowDef", {}, "wkuser"),
              "<WK_GetPseudoFlowDefResponse><return>22</return><errormessages><item><ErrorCode>"
              "27003</ErrorCode><Severity>3</Severity><ErrorMessage>A snapshot is in progress; "
              "send the request again a moment later.</ErrorMessage></item></errormessages>"
              "</WK_GetPseudoFlowDefResponse>\r\n\r\n");
    // Lets the held snapshot go on, after the last check that needs it and before the runner is
    // destroyed at the end of the test.
    writeFile(daemon.workDir() + "/release-snapshot", "");
}
