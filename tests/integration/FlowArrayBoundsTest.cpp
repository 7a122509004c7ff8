// The bounds of a flow array through the real daemon: bounds that could never
// run are refused when the definition is submitted, with a text that names
// the attribute and its value, and nothing of the definition is kept; a bound
// a variable gives out of range ends the instance Exit, the same text in its
// history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using daemonflows::callAsRoot;

// Root's flow "root:<name>" of one flow array "arr" with the bounds as
// given (an attribute left out when its text is null), each element one
// link job.
std::string arrayFlow(const std::string& name, const char* first, const char* last) {
    const std::string full = "root:" + name;
    std::string bounds;
    if (first != nullptr) {
        bounds += " FirstElement=\"" + std::string(first) + "\"";
    }
    if (last != nullptr) {
        bounds += " LastElement=\"" + std::string(last) + "\"";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\"><JobDef ExecutionType=\"link\" Name=\"" +
           full + ":arr:a\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" + full +
           "\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" ImplementRefer=\"" + full +
           ":arr\"" + bounds + "/></TaskweaveDef><TaskweaveDef Name=\"" + full +
           ":arr\"><ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":arr:a\"/></TaskweaveDef></TaskweaveReq>";
}

std::string submit(const DaemonRunner& daemon, const std::string& document) {
    return callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                      "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
}

// The text of the answer's message of that number, its entities read.
std::string messageText(const std::string& answer, const std::string& code) {
    const size_t at = answer.find("<ErrorCode>" + code + "</ErrorCode>");
    if (at == std::string::npos) {
        return "<no message " + code + ">";
    }
    std::string text = elementText(answer.substr(at), "ErrorMessage");
    for (const auto& entity : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (size_t p = text.find(entity.first); p != std::string::npos;
             p = text.find(entity.first, p)) {
            text.replace(p, entity.first.size(), entity.second);
            p += entity.second.size();
        }
    }
    return text;
}

const std::string kNotWhole = " is not a whole number from 1 to 2147483647.";

}  // namespace

TEST(FlowArrayBounds, BoundsThatCouldNeverRunAreRefusedAtSubmissionNamingTheAttribute) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    struct Case {
        const char* name;
        const char* first;
        const char* last;
        std::string code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"above", "1", "100000000", "26502",
         "The flow array root:above:arr would have 100000000 elements; a flow array has at most "
         "1000000."},
        {"justabove", "5", "1000005", "26502",
         "The flow array root:justabove:arr would have 1000001 elements; a flow array has at "
         "most 1000000."},
        {"negative", "-3", "2", "26500",
         "The FirstElement <-3> of the flow array root:negative:arr" + kNotWhole},
        {"negativelast", "1", "-3", "26500",
         "The LastElement <-3> of the flow array root:negativelast:arr" + kNotWhole},
        {"reversed", "5", "1", "26501",
         "The LastElement <1> of the flow array root:reversed:arr is smaller than its "
         "FirstElement <5>."},
        {"fraction", "1.5", "2.5", "26500",
         "The FirstElement <1.5> of the flow array root:fraction:arr" + kNotWhole},
        {"letters", "a", "b", "26500",
         "The FirstElement <a> of the flow array root:letters:arr" + kNotWhole},
        {"beyond", "1", "2147483648", "26500",
         "The LastElement <2147483648> of the flow array root:beyond:arr" + kNotWhole},
        {"emptyfirst", "", "3", "26503",
         "The flow array root:emptyfirst:arr has a LastElement <3> but no FirstElement."},
        {"nofirst", nullptr, "3", "26503",
         "The flow array root:nofirst:arr has a LastElement <3> but no FirstElement."},
        // A literal bound beside a reference is checked all the same.
        {"besidevariable", "0", "#{N}", "26500",
         "The FirstElement <0> of the flow array root:besidevariable:arr" + kNotWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = submit(daemon, arrayFlow(c.name, c.first, c.last));
        // The return of a document the daemon will not keep.
        EXPECT_EQ(elementText(answer, "return"), "4") << answer;
        EXPECT_EQ(messageText(answer, c.code), c.text) << answer;
        EXPECT_TRUE(daemon.waitForLog("Exception " + c.code + ": " + c.text)) << daemon.log();
        // Nothing of it was kept: there is no flow to trigger.
        const std::string trigger = callAsRoot(
            daemon, "WKScheduler", "WK_TriggerFlow",
            "<flowName>root:" + std::string(c.name) + "</flowName><variableList></variableList>");
        EXPECT_NE(trigger.find("<ErrorCode>2076</ErrorCode>"), std::string::npos) << trigger;
    }
    // Bounds at the edges, and a reference, are taken.
    const std::vector<Case> taken = {
        {"widest", "1", "1000000", "", ""},
        {"highest", "2147483647", "2147483647", "", ""},
        {"variable", "1", "#{N}", "", ""},
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.name);
        const std::string answer = submit(daemon, arrayFlow(c.name, c.first, c.last));
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    }
}

TEST(FlowArrayBounds, AVariableBoundOutOfRangeEndsTheInstanceExitWithTheTextInItsHistory) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string answer = submit(daemon, arrayFlow("byvariable", "1", "#{N}"));
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    struct Case {
        const char* value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"2000000", "would have 2000000 elements; a flow array has at most 1000000."},
        {"-3", "The LastElement <-3> of the flow array "},
        {"2.5", "The LastElement <2.5> of the flow array "},
        // Within the bound it runs: each element's link ends Done.
        {"3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string trigger = callAsRoot(
            daemon, "WKScheduler", "WK_TriggerFlow",
            "<flowName>root:byvariable</flowName><variableList>N=" + std::string(c.value) +
                "</variableList>");
        ASSERT_EQ(elementText(trigger, "return"), "0") << trigger;
        const long id = std::stol(elementText(trigger, "instanceId"));
        const std::string array = std::to_string(id) + ":root:byvariable:arr";
        if (c.text.empty()) {
            const std::string info = daemonflows::waitForInstanceState(daemon, id, "2");
            EXPECT_EQ(elementText(info, "state"), "2") << info;
            continue;
        }
        // Exit, and gone among the finished instances.
        const std::string info = daemonflows::waitForInstanceState(daemon, id, "3");
        EXPECT_EQ(elementText(info, "state"), "3") << info;
        EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }));
        const std::string text = c.text[0] == 'w' ? "The flow array " + array + " " + c.text
                                                  : c.text + array + kNotWhole;
        // The array's record of its failed start holds the text.
        EXPECT_TRUE(eventually([&] {
            const std::string history = daemonflows::historyText(daemon);
            const size_t at = history.find(text);
            if (at == std::string::npos) {
                return false;
            }
            const size_t begin = history.rfind('\n', at) + 1;
            const std::string record = history.substr(begin, history.find('\n', at) - begin);
            return record.find("\"Failed to initialize flow array\"") != std::string::npos &&
                   record.find("State=Exit|Status=1") != std::string::npos;
        })) << text
            << "\n"
            << daemonflows::historyText(daemon);
    }
}
