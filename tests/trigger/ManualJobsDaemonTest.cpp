// Manual jobs in the real daemon: a manual job mails its task through the
// stand-in mail program, waits Running in the list of WK_GetManualJobs, and a
// client completes it with WK_AckManualJob, which decides Done or Exit by its
// exit code and releases the items that wait for it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// The owner of a flow named "owner:name"; its jobs run as that account.
std::string ownerOf(const std::string& flow) {
    return flow.substr(0, flow.find(':'));
}

// One manual job's definition: its name and its attributes as child elements.
std::string manualJob(const std::string& flow, const std::string& name,
                      const std::map<std::string, std::string>& attributes) {
    std::string job = "<JobDef ExecutionType=\"manual\" Name=\"" + flow + ":" + name +
                      "\"><UserName Value=\"" + ownerOf(flow) + "\"/>";
    for (const auto& attribute : attributes) {
        job += "<" + attribute.first + " Value=\"" + attribute.second + "\"/>";
    }
    return job + "</JobDef>";
}

std::string linkJob(const std::string& flow, const std::string& name) {
    return "<JobDef ExecutionType=\"link\" Name=\"" + flow + ":" + name + "\"><UserName Value=\"" +
           ownerOf(flow) + "\"/></JobDef>";
}

// An activity of the flow, started by the event when one is given.
std::string activity(const std::string& flow, const std::string& name,
                     const std::string& event = "") {
    std::string text = "<ActivityDef Name=\"" + name +
                       "\" ImplementType=\"Job\" ImplementRefer=\"" + flow + ":" + name + "\">";
    if (!event.empty()) {
        text += "<Events CombinationType=\"And\"><Event GeneratorType=\"manual\">" + event +
                "</Event></Events>";
    }
    return text + "</ActivityDef>";
}

std::string flowDocument(const std::string& owner, const std::string& flow, const std::string& jobs,
                         const std::string& activities) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\" Operation=\"Schedule\" Owner=\"" + owner +
           "\">" + jobs + "<TaskweaveDef Name=\"" + flow + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

// M waits for a person; S follows its Done, E its End.
std::string checkFlow(const std::string& owner, const std::string& flow,
                      const std::string& successCodes) {
    return flowDocument(owner, flow,
                        manualJob(flow, "M",
                                  {{"NotificationAddress", owner},
                                   {"NotificationMessage", "Please check #{DISK}"},
                                   {"NonZeroSuccessExitCodes", successCodes},
                                   {"Description", "disk check"}}) +
                            linkJob(flow, "S") + linkJob(flow, "E"),
                        activity(flow, "M") + activity(flow, "S", "Done(" + flow + ":M)") +
                            activity(flow, "E", "End(" + flow + ":M)"));
}

// M waits for a person, W (manual too) only after M is done.
std::string chainFlow(const std::string& owner, const std::string& flow) {
    return flowDocument(
        owner, flow,
        manualJob(flow, "M", {{"NotificationAddress", owner}}) + manualJob(flow, "W", {}),
        activity(flow, "M") + activity(flow, "W", "Done(" + flow + ":M)"));
}

// The text of the field of the named job in an instance's information.
std::string jobField(const std::string& info, const std::string& job, const std::string& field) {
    size_t at = info.find("<name>" + job + "</name>");
    return at == std::string::npos ? "<missing>" : elementText(info.substr(at), field);
}

// The "item" elements of a listing, each as its text.
std::vector<std::string> items(const std::string& listing) {
    std::vector<std::string> found;
    for (size_t at = listing.find("<item "); at != std::string::npos;
         at = listing.find("<item ", at + 1)) {
        found.push_back(listing.substr(at, listing.find("/>", at) + 2 - at));
    }
    return found;
}

// The value of an attribute of one element's text.
std::string attributeOf(const std::string& element, const std::string& name) {
    size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "<missing>";
    }
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
}

class ManualJobsDaemon : public ::testing::Test {
  protected:
    explicit ManualJobsDaemon(std::map<std::string, std::string> conf = {}) {
        DaemonRunner::Options options;
        // Callers are taken as they name themselves, so the owners need no
        // credential; a flow belongs to an account all the same.
        options.conf = std::move(conf);
        options.conf["QN_DEMO"] = "Y";
        options.env = {{"WK_SIM_MAILBOX", m_mailbox.path()}};
        daemon = std::make_unique<DaemonRunner>(options);
    }

    void SetUp() override { WK_REQUIRE_TEST_ACCOUNTS(); }

    void startDaemon() {
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    }

    RawResponse send(const std::string& service, const std::string& request,
                     const std::string& inner, const std::string& user) const {
        return sendRequest(daemon->port(), service,
                           "<" + request + ">" + inner + "</" + request + ">", {}, user);
    }

    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner, const std::string& user = "root") const {
        RawResponse r = send(service, request, inner, user);
        EXPECT_EQ(r.status, 200) << request << ": " << r.raw;
        return r.body;
    }

    void submit(const std::string& owner, const std::string& document) const {
        std::string answer =
            call("WKScheduler", "WK_SubmitFlow",
                 "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>", owner);
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    }

    // The new instance's id.
    std::string trigger(const std::string& owner, const std::string& flow,
                        const std::string& variables = "") const {
        std::string answer =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>" + flow + "</flowName><variableList>" + variables + "</variableList>",
                 owner);
        EXPECT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
        return elementText(answer, "instanceId");
    }

    std::string info(const std::string& id) const {
        return call("WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    }

    std::string stateOf(const std::string& id, const std::string& job) const {
        return jobField(info(id), job, "state");
    }

    // Polls until the job of the instance is in the state.
    bool reaches(const std::string& id, const std::string& job, const std::string& state) const {
        return eventually([&] { return stateOf(id, job) == state; });
    }

    // The "return" of an acknowledgement; the exit code is left out when empty.
    std::string ack(const std::string& user, const std::string& id, const std::string& name,
                    const std::string& exitCode = "") const {
        std::string inner = "<flowid>" + id + "</flowid><name>" + name +
                            "</name><description>checked</description>";
        if (!exitCode.empty()) {
            inner += "<exitcode>" + exitCode + "</exitcode>";
        }
        RawResponse r = send("WKManual", "WK_AckManualJob", inner, user);
        EXPECT_EQ(r.status, 200) << r.raw;
        return elementText(r.body, "return");
    }

    std::string list(const std::string& user, const std::string& userName = "-") const {
        return call("WKManual", "WK_GetManualJobs",
                    userName == "-" ? "" : "<userName>" + userName + "</userName>", user);
    }

    std::vector<std::string> listedNames(const std::string& user,
                                         const std::string& userName = "-") const {
        std::vector<std::string> names;
        for (const std::string& item : items(list(user, userName))) {
            names.push_back(attributeOf(item, "Name"));
        }
        return names;
    }

    std::string history() const { return readFile(daemon->workDir() + "/history/history.log.1"); }

    // Whether the history holds a job record of the user, the job and the
    // action (its time stands between the user and the job).
    bool recorded(const std::string& user, const std::string& job,
                  const std::string& action) const {
        const std::string text = history();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
            if (line.rfind("\"JOB\" \"" + user + "\" ", 0) == 0 &&
                line.find("\"" + job + "\" \"" + action + "\"") != std::string::npos) {
                return true;
            }
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return false;
    }

    std::vector<MailRun> mails() const { return readMailbox(m_mailbox.path()); }

    TempDir m_mailbox;
    std::unique_ptr<DaemonRunner> daemon;
};

// The mail whose text names the job.
MailRun mailFor(const std::vector<MailRun>& runs, const std::string& job) {
    for (const MailRun& run : runs) {
        if (run.input.find("manual job <" + job + ">") != std::string::npos) {
            return run;
        }
    }
    return MailRun();
}

}  // namespace

TEST_F(ManualJobsDaemon, TheTaskIsMailedAndTheJobWaitsRunningInTheList) {
    startDaemon();
    submit("wkuser", checkFlow("wkuser", "wkuser:mf", "3 5"));
    const std::string id = trigger("wkuser", "wkuser:mf", "DISK=sda");
    const std::string job = id + ":wkuser:mf:M";
    ASSERT_TRUE(reaches(id, job, "5")) << info(id) << daemon->log();

    ASSERT_TRUE(eventually([&] { return mails().size() == 1; })) << daemon->log();
    const MailRun mail = mails()[0];
    EXPECT_EQ(mail.argv.back(), "wkuser");
    const std::string text = "Subject: Completion of manual job <" + job +
                             ">\nYour flow is awaiting the completion of manual job <" + job +
                             ">. It has the following message:\n\nPlease check sda\n\nAfter you "
                             "finish the task associated with the job, complete the job using "
                             "the \"wqcomplete\" command or the Flow Manager.\n";
    EXPECT_NE(mail.input.find("\n" + text), std::string::npos) << mail.input;
    EXPECT_EQ(mail.input.rfind("To: wkuser\n", 0), 0u) << mail.input;

    const std::string listing = list("wkuser");
    EXPECT_EQ(listing.find("<return>0</return><manualJobs>"), listing.find("<return>")) << listing;
    const std::vector<std::string> listed = items(listing);
    ASSERT_EQ(listed.size(), 1u) << listing;
    const std::map<std::string, std::string> expected = {
        {"Name", job},
        {"State", "5"},
        {"Owner", "wkuser"},
        {"NotificationAddress", "wkuser"},
        {"NotificationMessage", "Please check #{DISK}"},
        {"NonZeroSuccessExitCodes", "3 5"},
        {"Description", "disk check"}};
    for (const auto& attribute : expected) {
        EXPECT_EQ(attributeOf(listed[0], attribute.first), attribute.second)
            << attribute.first << " in " << listed[0];
    }
    // The flow is not over while M waits.
    EXPECT_EQ(stateOf(id, id + ":wkuser:mf:S"), "3") << info(id);
}

TEST_F(ManualJobsDaemon, TheExitCodeDecidesDoneOrExitAgainstTheSuccessCodes) {
    startDaemon();
    submit("wkuser", checkFlow("wkuser", "wkuser:lit", "3 5"));
    submit("wkuser", checkFlow("wkuser", "wkuser:var", "#{OK}"));
    struct Case {
        const char* flow;
        const char* exitCode;
        const char* state;     // M's
        const char* follower;  // the item that runs: S on Done, E on End
        const char* idle;      // the item that does not
        const char* status;    // M's statusCode: the code as it was read
    };
    const Case cases[] = {
        {"wkuser:lit", "4", "9", "E", "S", "4"},
        {"wkuser:lit", "5", "7", "S", "", "5"},
        {"wkuser:var", "4", "9", "E", "S", "4"},
        {"wkuser:var", "5", "7", "S", "", "5"},
        // The code is read from its leading digits: a text without one is 0,
        // a success; the digits before a letter are the code.
        {"wkuser:lit", "abc", "7", "S", "", "0"},
        {"wkuser:lit", "4x", "9", "E", "S", "4"},
        {"wkuser:lit", "5x", "7", "S", "", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flow) + " exit " + c.exitCode);
        const std::string id = trigger("wkuser", c.flow, "DISK=sda;OK=3 5");
        const std::string prefix = id + ":" + c.flow + ":";
        ASSERT_TRUE(reaches(id, prefix + "M", "5")) << info(id) << daemon->log();
        EXPECT_EQ(ack("wkuser", id, std::string(c.flow) + ":M", c.exitCode), "0") << daemon->log();
        ASSERT_TRUE(reaches(id, prefix + "M", c.state)) << info(id);
        const std::string after = info(id);
        EXPECT_EQ(jobField(after, prefix + "M", "statusCode"), c.status) << after;
        EXPECT_EQ(jobField(after, prefix + "M", "completionDescription"), "checked") << after;
        EXPECT_TRUE(reaches(id, prefix + c.follower, "7")) << info(id);
        if (*c.idle != '\0') {
            EXPECT_EQ(stateOf(id, prefix + c.idle), "3") << info(id);
        }
        EXPECT_TRUE(recorded("wkuser", prefix + "M", "User action: Complete manual job"))
            << history();
        // The completed job has left the list.
        EXPECT_TRUE(listedNames("wkuser").empty());
    }
    // The codes in a variable were substituted, and the substitution recorded.
    EXPECT_NE(history().find("\"Variable substitution\" \"Replaced #{OK} with 3 5\""),
              std::string::npos)
        << history();
}

TEST_F(ManualJobsDaemon, MailTextsAddressesAndUnresolvedVariables) {
    startDaemon();
    const std::string flow = "wkuser:texts";
    const std::string jobs =
        manualJob(flow, "NoAddress", {{"NotificationMessage", "nobody reads this"}}) +
        manualJob(flow, "Empty", {{"NotificationAddress", "wkuser"}}) +
        manualJob(flow, "Escapes",
                  {{"NotificationAddress", "wkuser"},
                   {"NotificationMessage", "a &amp;amp; b&lt;newline&gt;c"}}) +
        manualJob(flow, "Unset",
                  {{"NotificationAddress", "wkuser"}, {"NotificationMessage", "look at #{X}"}}) +
        manualJob(flow, "Unsafe",
                  {{"NotificationAddress", "wkuser;reboot"}, {"NotificationMessage", "hi"}});
    std::string activities;
    for (const char* job : {"NoAddress", "Empty", "Escapes", "Unset", "Unsafe"}) {
        activities += activity(flow, job);
    }
    submit("wkuser", flowDocument("wkuser", flow, jobs, activities));
    const std::string id = trigger("wkuser", flow);
    const std::string prefix = id + ":" + flow + ":";

    // Every job is Running, mail or none.
    for (const char* job : {"NoAddress", "Empty", "Escapes", "Unset", "Unsafe"}) {
        EXPECT_TRUE(reaches(id, prefix + job, "5")) << job << info(id) << daemon->log();
    }
    ASSERT_TRUE(eventually([&] { return mails().size() >= 3; })) << daemon->log();
    // The sender has come to the unsafe address and dropped it.
    ASSERT_TRUE(daemon->waitForLog("the recipient <wkuser;reboot> is not a usable address"))
        << daemon->log();
    const std::vector<MailRun> runs = mails();
    EXPECT_EQ(runs.size(), 3u);
    const std::map<std::string, std::string> bodies = {
        {"Empty", "following message:\n\n<Empty message>\n\nAfter you"},
        {"Escapes", "following message:\n\na & b\nc\n\nAfter you"},
        {"Unset", "following message:\n\nlook at #{X}\n\nAfter you"}};
    for (const auto& body : bodies) {
        const MailRun mail = mailFor(runs, prefix + body.first);
        EXPECT_NE(mail.input.find(body.second), std::string::npos) << body.first << mail.input;
        EXPECT_EQ(mail.argv.empty() ? "" : mail.argv.back(), "wkuser") << body.first;
    }
    EXPECT_NE(daemon->log().find("The variables {X} could not be substituted into the message of "
                                 "manual job " +
                                 prefix + "Unset"),
              std::string::npos)
        << daemon->log();
}

TEST_F(ManualJobsDaemon, RefusedAcknowledgementsChangeNothing) {
    startDaemon();
    submit("wkuser", chainFlow("wkuser", "wkuser:chain"));
    const std::string id = trigger("wkuser", "wkuser:chain");
    const std::string prefix = id + ":wkuser:chain:";
    ASSERT_TRUE(reaches(id, prefix + "M", "5")) << info(id) << daemon->log();
    // A second instance, to be suspended.
    const std::string held = trigger("wkuser", "wkuser:chain");
    ASSERT_TRUE(reaches(held, held + ":wkuser:chain:M", "5")) << info(held);
    ASSERT_EQ(elementText(call("WKInstanceManager", "WK_SuspendInstance", "<id>" + held + "</id>"),
                          "return"),
              "0");

    struct Case {
        const char* what;
        const char* user;
        std::string id;
        const char* name;
        const char* exitCode;
        const char* answer;
    };
    const Case cases[] = {
        {"unknown instance", "wkuser", "999", "wkuser:chain:M", "256", "1"},
        {"id that is no number", "wkuser", "x", "wkuser:chain:M", "0", "1"},
        {"suspended instance", "wkuser", held, "wkuser:chain:M", "0", "5"},
        {"suspended, job not listed", "wkuser", held, "wkuser:chain:none", "-1", "5"},
        {"caller without rights", "wkctl", id, "wkuser:chain:M", "256", "4"},
        {"job not listed", "wkuser", id, "wkuser:chain:none", "256", "2"},
        {"job still Waiting", "wkuser", id, "wkuser:chain:W", "-1", "6"},
        {"exit code 256", "wkuser", id, "wkuser:chain:M", "256", "8"},
        {"exit code -1", "wkuser", id, "wkuser:chain:M", "-1", "8"},
        {"exit code beyond int", "wkuser", id, "wkuser:chain:M", "4294967296", "8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ack(c.user, c.id, c.name, c.exitCode), c.answer) << c.what;
    }
    RawResponse noDescription =
        send("WKManual", "WK_AckManualJob",
             "<flowid>" + id + "</flowid><name>wkuser:chain:M</name>", "wkuser");
    EXPECT_EQ(noDescription.status, 407) << noDescription.raw;
    EXPECT_EQ(noDescription.body, "");

    // Nothing of that reached the jobs or the history.
    EXPECT_EQ(stateOf(id, prefix + "M"), "5");
    EXPECT_EQ(stateOf(id, prefix + "W"), "3");
    EXPECT_EQ(history().find("Complete manual job"), std::string::npos) << history();
    EXPECT_EQ(listedNames("wkuser"),
              (std::vector<std::string>{prefix + "M", prefix + "W", held + ":wkuser:chain:M",
                                        held + ":wkuser:chain:W"}));

    // Without an exit code the job is completed with 0, and W starts.
    EXPECT_EQ(ack("wkuser", id, "wkuser:chain:M"), "0");
    EXPECT_TRUE(reaches(id, prefix + "M", "7")) << info(id);
    EXPECT_EQ(jobField(info(id), prefix + "M", "statusCode"), "0");
    EXPECT_TRUE(reaches(id, prefix + "W", "5")) << info(id);

    // A killed job has left the list.
    ASSERT_EQ(elementText(
                  call("WKJobService", "WK_KillJobInstance", "<JobName>" + prefix + "W</JobName>"),
                  "return"),
              "0");
    EXPECT_EQ(ack("wkuser", id, "wkuser:chain:W", "0"), "2");
}

class ManualJobsListing : public ManualJobsDaemon {
  protected:
    ManualJobsListing() : ManualJobsDaemon({{"QN_LIMIT_USER_VIEW", "true"}}) {}
};

TEST_F(ManualJobsListing, OwnersFilterAndViewRights) {
    startDaemon();
    // Nothing waits yet: "return" 0, then an empty list.
    const std::string empty = list("wkuser");
    EXPECT_NE(empty.find("<return>0</return><manualJobs/>"), std::string::npos) << empty;

    submit("wkctl", chainFlow("wkctl", "wkctl:chain"));
    submit("wkuser", chainFlow("wkuser", "wkuser:chain"));
    const std::string ctls = trigger("wkctl", "wkctl:chain");
    const std::string users = trigger("wkuser", "wkuser:chain");
    ASSERT_TRUE(reaches(users, users + ":wkuser:chain:M", "5")) << info(users);
    ASSERT_TRUE(reaches(ctls, ctls + ":wkctl:chain:M", "5")) << info(ctls);

    using Names = std::vector<std::string>;
    const Names all = {users + ":wkuser:chain:M", users + ":wkuser:chain:W",
                       ctls + ":wkctl:chain:M", ctls + ":wkctl:chain:W"};
    // In name order, whatever the owner.
    Names sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listedNames("root"), sorted);
    EXPECT_EQ(listedNames("root", "wkuser"),
              (Names{users + ":wkuser:chain:M", users + ":wkuser:chain:W"}));
    EXPECT_EQ(listedNames("wkuser", "wkuser"),
              (Names{users + ":wkuser:chain:M", users + ":wkuser:chain:W"}));
    // wkuser may not view wkctl's instance: asked for every owner, it gets 4 and
    // nothing else.
    const std::string refused = list("wkuser");
    EXPECT_EQ(elementText(refused, "return"), "4") << refused;
    EXPECT_EQ(refused.find("manualJobs"), std::string::npos) << refused;

    // An ended instance's jobs, the waiting W among them, are gone.
    ASSERT_EQ(elementText(call("WKInstanceManager", "WK_KillInstance", "<id>" + ctls + "</id>"),
                          "return"),
              "0");
    EXPECT_TRUE(eventually([&] {
        return listedNames("root") == Names{users + ":wkuser:chain:M", users + ":wkuser:chain:W"};
    })) << list("root");
    EXPECT_EQ(elementText(list("wkuser"), "return"), "0");
}

TEST_F(ManualJobsDaemon, AWaitingJobIsListedAgainAfterARestartAndCanBeCompleted) {
    startDaemon();
    submit("wkuser", checkFlow("wkuser", "wkuser:mf", "3 5"));
    const std::string id = trigger("wkuser", "wkuser:mf", "DISK=sda");
    const std::string prefix = id + ":wkuser:mf:";
    ASSERT_TRUE(reaches(id, prefix + "M", "5")) << info(id);
    int status = daemon->stop();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon->log();

    startDaemon();
    EXPECT_EQ(listedNames("wkuser"), (std::vector<std::string>{prefix + "M"})) << daemon->log();
    EXPECT_EQ(ack("wkuser", id, "wkuser:mf:M", "5"), "0");
    EXPECT_TRUE(reaches(id, prefix + "M", "7")) << info(id);
    EXPECT_TRUE(reaches(id, prefix + "S", "7")) << info(id);
    EXPECT_TRUE(listedNames("wkuser").empty());
}

// An instance id that is no whole number, or no id an instance can have, is
// refused as no instance, and the refusal names the id as the client wrote it
// (an empty or blank one in quotes), so that the client sees which of its values was
// wrong. A slip that begins with the digits of the waiting instance's id does
// not reach that instance. Nothing of it completes the job.
TEST_F(ManualJobsDaemon, AJunkFlowIdIsRefusedByNameAndTheJobStillWaits) {
    startDaemon();
    submit("wkuser", chainFlow("wkuser", "wkuser:junk"));
    const std::string id = trigger("wkuser", "wkuser:junk");
    const std::string prefix = id + ":wkuser:junk:";
    ASSERT_TRUE(reaches(id, prefix + "M", "5")) << info(id) << daemon->log();

    struct Case {
        std::string flowId;
        // What the refusal's text names.
        std::string named;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"-1", "-1"},
        {"99999999999999999999", "99999999999999999999"},
        {"", "\"\""},
        {" ", "\" \""},
        {id + "abc", id + "abc"},
        {"+" + id, "+" + id},
        {"0x" + id, "0x" + id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flowid <" + c.flowId + ">");
        const RawResponse r =
            send("WKManual", "WK_AckManualJob",
                 "<flowid>" + c.flowId +
                     "</flowid><name>wkuser:junk:M</name><description>checked</description>",
                 "wkuser");
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), "1") << r.body;
        const std::string text = elementText(r.body, "errormessages");
        EXPECT_NE(text.find("flow instance " + c.named + " "), std::string::npos) << r.body;
        EXPECT_EQ(stateOf(id, prefix + "M"), "5");
    }

    // The job waits as it did: listed, nothing recorded, and a good id
    // completes it.
    EXPECT_EQ(listedNames("wkuser"), (std::vector<std::string>{prefix + "M", prefix + "W"}));
    EXPECT_EQ(history().find("Complete manual job"), std::string::npos) << history();
    EXPECT_EQ(ack("wkuser", id, "wkuser:junk:M"), "0");
    EXPECT_TRUE(reaches(id, prefix + "M", "7")) << info(id);
}
