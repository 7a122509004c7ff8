// The service registry, the frame that runs one service object and maps what
// escapes it to a status, and the bare return-code answer.

#include "daemon/WKServiceBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKXMLTranscoder.h"
#include "support/daemon/DaemonTestSupport.h"

namespace {

// Raised by the destructor of ScriptedService, so that a test can see a deletion made inside
// processRequestEx, when no pointer to the object is left to ask.
int g_deleted = 0;

// Runs a given action as its request handling and counts its deletions.
class ScriptedService final : public WKServiceBase {
  public:
    // The tests that do not run the request handling pass nullptr, which gives an empty
    // std::function. Calling that would throw std::bad_function_call, so such a service must not
    // get a processRequest call. The tag only tells two services apart.
    explicit ScriptedService(std::function<void(WKResponseImpl&)> action, int tag = 0)
        : m_action(std::move(action)), m_tag(tag) {}
    ~ScriptedService() override { ++g_deleted; }
    // The Ref parameter holds the response for the whole call, so the action can work on a plain
    // reference. Whatever the action throws leaves here unchanged.
    void processRequest(Ref<WKRequestImpl>, Ref<WKResponseImpl> response) override {
        m_action(*response);
    }
    int tag() const { return m_tag; }

  private:
    std::function<void(WKResponseImpl&)> m_action;
    int m_tag;
};

// Both factories use the same code and differ only in the tag they give their service, so tag 2
// shows that the second registration replaced the first.
TEST(ServiceRegistry, LaterFactoryWinsAndUnknownCodesGiveNothing) {
    WKServiceBase::registerService(
        "WKRegTest", []() -> WKServiceBase* { return new ScriptedService(nullptr, 1); });
    WKServiceBase::registerService(
        "WKRegTest", []() -> WKServiceBase* { return new ScriptedService(nullptr, 2); });
    // createService hands over a new object, which the caller has to delete; the unique_ptr does
    // it here.
    std::unique_ptr<WKServiceBase> service(WKServiceBase::createService("WKRegTest"));
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(2, dynamic_cast<ScriptedService&>(*service).tag());
    // Differs from the registered code only in the case of one letter: codes are compared
    // case-sensitively, and an unknown one gives null instead of an exception.
    EXPECT_EQ(nullptr, WKServiceBase::createService("WKRegtest"));
    EXPECT_EQ(nullptr, WKServiceBase::createService(""));
}

struct Outcome {
    std::string answer;
    std::string log;
};

// Runs the action as a service through processRequestEx on a real connection and
// gives what the client received.
Outcome run(const std::function<void(WKResponseImpl&)>& action) {
    // Created before anything else in the run, so that it also catches what is logged while the
    // request is read and while the response is destroyed.
    daemontest::LogCapture log;
    daemontest::Connection connection;
    connection.send(daemontest::request("WKScripted", ""));
    {
        // Request and response share the server end of one connection. The block has to end before
        // readToEnd(), because dropping the last reference to the response is what closes the
        // socket; until then the client would wait for more.
        Ref<WKRequestImpl> request = new WKRequestImpl(connection.server());
        Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
        // The service is handed over with new and not deleted here: processRequestEx must delete
        // it on each way out.
        WKServiceBase::processRequestEx(new ScriptedService(action), request, response);
    }
    return Outcome{connection.readToEnd(), log.text()};
}

// Each case sets a status first and then leaves the action in its own way. That makes visible
// whether the frame replaced the status, as when 200 becomes 407, or left it as the service had
// set it.
TEST(ServiceFrame, EscapingExceptionsGive407AndTheServiceIsAlwaysDeleted) {
    daemontest::loadCatalogue();
    // The expected log lines are built with getText(), so the catalogue has to be loaded before
    // the cases are.
    WKI18NMsg stl(26032, 4);
    stl << "boom";
    WKI18NMsg unknown(26079, 3);
    struct Case {
        const char* what;
        std::function<void(WKResponseImpl&)> action;
        std::string answer;
        int level;         // 0: no line expected
        std::string line;  // the text of the log line
    };
    const std::vector<Case> cases = {
        {"WKException 16005",
         [](WKResponseImpl& r) {
             r.setStatus(200);
             throw WKServiceDispatcherException(16005, 3) << "WK_X";
         },
         "HTTP/1.0 407 EXCEPTION\nQN-ServerIntVersion: 10.201\nQN-Refusal: The service has no "
         "request method WK_X.\n\n",
         3, "Exception 16005: "},
        {"WKException numbered 0 keeps the service's status",
         [](WKResponseImpl& r) {
             // Here 404 stands instead of 200, so that the answer shows the service's own status
             // was kept and not some default put in.
             r.setStatus(404);
             throw WKCommonException(0, 3);
         },
         daemontest::statusHead("404 NOT FOUND"), 0, ""},
        {"standard exception",
         [](WKResponseImpl& r) {
             r.setStatus(200);
             // The text of what() becomes the parameter of message 26032, which is why the
             // expected message above is filled with the same "boom".
             throw std::runtime_error("boom");
         },
         daemontest::statusHead("407 EXCEPTION"), 4,
         "WKServiceBase::processRequestEx(): " + stl.getText()},
        {"any other thrown value",
         [](WKResponseImpl& r) {
             r.setStatus(200);
             // An int is no std::exception, so only a handler for everything can stop it. Nothing
             // is known about the value, and message 26079 therefore takes no parameter.
             throw 42;
         },
         daemontest::statusHead("407 EXCEPTION"), 3,
         "WKServiceBase::processRequestEx(): " + unknown.getText()},
        {"normal end",
         [](WKResponseImpl& r) {
             r.setStatus(200);
             r.getOutputStream()->write("done");
         },
         daemontest::statusHead("200 OK") + "done", 0, ""},
    };
    int expectedDeletions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = run(c.action);
        EXPECT_EQ(++expectedDeletions, g_deleted);
        EXPECT_EQ(c.answer, outcome.answer);
        if (c.level != 0) {
            // Joins level and text as they stand in a log line: the first case looks for " 3
            // Exception 16005: ". The leading space keeps a level such as 13 from matching 3.
            std::string marker = " " + std::to_string(c.level) + " " + c.line;
            EXPECT_NE(std::string::npos, outcome.log.find(marker)) << outcome.log;
        }
    }
    // The catalogue texts were really found, so the lines above told them apart.
    EXPECT_NE(std::string::npos, stl.getText().find("boom"));
    EXPECT_EQ(std::string::npos, unknown.getText().find("No text found"));
}

// Calls setSOAPError directly, without processRequestEx around it. The request name comes from the
// XML body, so the transcoder has to be set up before each test.
class SoapError : public ::testing::Test {
  protected:
    void SetUp() override { WKXMLTranscoder::init(); }

    // setSOAPError(22) on a request with this body, status 404 set before.
    std::string answer(const std::string& body) {
        daemontest::Connection connection;
        connection.send(daemontest::request("WKScheduler", body));
        {
            Ref<WKRequestImpl> request = new WKRequestImpl(connection.server());
            Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
            // A status the tests can recognise: if 404 reaches the client, setSOAPError left the
            // response alone, and if 200 does, it answered.
            response->setStatus(404);
            ScriptedService service(nullptr);
            service.setSOAPError(22, request, response);
        }
        return connection.readToEnd();
    }
};

TEST_F(SoapError, AnswersTheReturnCodeUnderTheRequestName) {
    // The code and the message that says it, whatever its text in the catalogue loaded.
    const std::string got = answer("<WK_GetPolicyInfo><type>x</type></WK_GetPolicyInfo>");
    // rfind with start position 0 can match only at the very beginning, so the result 0 means
    // "starts with". The message text that follows the code is left open. The root name is the
    // request's own with "Response" added.
    EXPECT_EQ(got.rfind(daemontest::statusHead("200 OK") +
                            "<WK_GetPolicyInfoResponse><return>22</return><errormessages><item>"
                            "<ErrorCode>27003</ErrorCode>",
                        0),
              0u)
        << got;
}

TEST_F(SoapError, BodyThatIsNotWellFormedGetsNothingWritten) {
    // An element left open, no content at all, and tags that do not match. None of them yields a
    // request name to answer under, so the 404 set before stays and no body follows.
    for (const std::string body : {"<WK_GetPolicyInfo>", "", "<a></b>"}) {
        EXPECT_EQ(daemontest::statusHead("404 NOT FOUND"), answer(body)) << body;
    }
}

}  // namespace
