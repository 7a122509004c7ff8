// A service's table of request methods and the road from a request on a
// connection to its answer document.

#include "daemon/WKServiceDispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "common/WKException.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKServiceBase.h"
#include "security/WKUser.h"
#include "support/daemon/DaemonTestSupport.h"

namespace {

// Answers the parameter "flowName" as "instanceId", then "return" with its tag.
class EchoMethod final : public WKServiceMethod {
  public:
    // The name is what the dispatcher looks up, compared with the root element of the request. The
    // tag comes back as the return code and so shows which of two methods of one name has run.
    EchoMethod(const std::string& name, int tag) : WKServiceMethod(name), m_tag(tag) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double version) override {
        std::string flow;
        in.getParam("flowName", flow);
        // Puts all inputs into one string so that a single comparison checks them. std::to_string
        // writes a double with six decimals: flow "f", caller "alice" and version 10.5 give
        // "f@alice/10.500000". Without a caller the name part is empty.
        out.setParam("instanceId", flow + "@" + (caller != nullptr ? caller->getName() : "") + "/" +
                                       std::to_string(version));
        out.setParam(WKOutParams::RETURN, m_tag);
    }

  private:
    int m_tag;
};

// Requests are parsed from text and answers are serialized, so the transcoder is set up before
// each test.
class Dispatcher : public ::testing::Test {
  protected:
    void SetUp() override { WKXMLTranscoder::init(); }
};

// The dispatcher is only lent the addresses of methods on the stack; it must not delete them. Of
// the two refusals, 16003 stands for a name already taken and 16002 for a null pointer.
TEST_F(Dispatcher, RegistrationRefusesNullAndDuplicatesKeepingTheFirst) {
    WKServiceDispatcher dispatcher;
    EchoMethod first("WK_TriggerFlow", 1);
    EchoMethod second("WK_TriggerFlow", 2);
    dispatcher.registerMethod(&first);
    try {
        dispatcher.registerMethod(&second);
        // FAIL() returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "no exception";
    } catch (const WKServiceDispatcherException& e) {
        EXPECT_EQ(16003, e.getCode());
    }
    try {
        dispatcher.registerMethod(nullptr);
        FAIL() << "no exception";
    } catch (const WKServiceDispatcherException& e) {
        EXPECT_EQ(16002, e.getCode());
    }

    daemontest::Parsed request("<WK_TriggerFlow><flowName>f</flowName></WK_TriggerFlow>");
    daemontest::Document answer = daemontest::newDocument();
    WKUser caller("alice");
    // Runs after both refusals, to show that they left the table usable. The return value 1 in the
    // answer is the tag of the first method, so the duplicate did not replace it.
    dispatcher.invoke(request.document(), answer.get(), &caller, 10.5);
    // A refusal no table explains still carries its number in words.
    const std::string text = daemontest::serialize(answer.get());
    EXPECT_EQ(text.rfind("<WK_TriggerFlowResponse><instanceId>f@alice/10.500000</instanceId>"
                         "<return>1</return><errormessages><item><ErrorCode>27000</ErrorCode>",
                         0),
              0u)
        << text;
    // The explanation quotes the number itself, so a return code without a text of its own can
    // still be read from the answer.
    EXPECT_NE(text.find("`1'"), std::string::npos) << text;
}

// The answer root is made from the request name before the method is looked up. A caller that
// catches 16005 therefore holds a document with an empty root, not an empty document.
TEST_F(Dispatcher, UnknownRequestRaises16005NamingItAfterTheAnswerRootExists) {
    WKServiceDispatcher dispatcher;
    EchoMethod method("WK_GetPolicyInfo", 0);
    dispatcher.registerMethod(&method);
    daemontest::Parsed request("<WK_Nothing/>");
    daemontest::Document answer = daemontest::newDocument();
    WKUser caller("alice");
    try {
        dispatcher.invoke(request.document(), answer.get(), &caller, 0);
        FAIL() << "no exception";
    } catch (const WKServiceDispatcherException& e) {
        EXPECT_EQ(16005, e.getCode());
        // An assertion that ends the test, because the next line reads element 0 and must not do
        // so on an empty list.
        ASSERT_EQ(1u, e.getParameters().size());
        EXPECT_EQ("WK_Nothing", e.getParameters()[0]);
    }
    EXPECT_EQ("<WK_NothingResponse/>", daemontest::serialize(answer.get()));
}

// A service as the daemon's services are built: one dispatcher, one method.
class EchoService final : public WKServiceBase {
  public:
    // Registration waits for the constructor body, where both members exist. The dispatcher keeps
    // the address of m_method, so the two must live equally long, as members of one object do.
    EchoService() : m_method("WK_GetPolicyInfo", 0) { m_dispatcher.registerMethod(&m_method); }
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override {
        m_dispatcher.invoke(request, response);
    }

  private:
    WKServiceDispatcher m_dispatcher;
    EchoMethod m_method;
};

// Goes the whole way: the path picks the service, the headers give caller and version, and the
// root element picks the method. Version 10.201 appears as 10.201000, and the tag 0 brings no
// errormessages element.
TEST_F(Dispatcher, RequestOnAConnectionIsAnswered200WithTheDocument) {
    WKServiceBase::registerService("WKEcho", []() -> WKServiceBase* { return new EchoService(); });
    daemontest::Connection connection;
    std::string body = "<WK_GetPolicyInfo><flowName>f</flowName></WK_GetPolicyInfo>";
    // Content-Length is computed from the body, so the body can be changed without touching the
    // header.
    connection.send("POST /WKEcho HTTP/1.0\nQN-ClientIntVersion: 10.201\nContent-Length: " +
                    std::to_string(body.size()) + "\nQN-UserName: bob\n\n" + body);
    // The base daemon accepts every caller.
    WKGenericDaemon daemon("test");
    // The daemon gets the server end and has closed it when the call returns, so readToEnd() finds
    // the end of the stream.
    daemon.handleRequest(connection.takeServer());
    EXPECT_EQ(daemontest::statusHead("200 OK") +
                  "<WK_GetPolicyInfoResponse><instanceId>f@bob/10.201000</instanceId>"
                  "<return>0</return></WK_GetPolicyInfoResponse>\r\n\r\n",
              connection.readToEnd());
}

TEST_F(Dispatcher, BodiesThatDoNotParseRaise16004AndWriteNothing) {
    for (const std::string body : {"", "<WK_GetPolicyInfo><flowName>", "not xml"}) {
        SCOPED_TRACE(body);
        daemontest::Connection connection;
        connection.send(daemontest::request("WKEcho", body));
        {
            Ref<WKRequestImpl> request = new WKRequestImpl(connection.server());
            Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
            response->setStatus(404);
            EchoService service;
            try {
                // Called directly and not through processRequestEx, which would catch the
                // exception and turn it into a status before the test could see its code.
                service.processRequest(request, response);
                // Unlike FAIL(), this records the failure and goes on, so the remaining bodies are
                // still tried.
                ADD_FAILURE() << "no exception";
            } catch (const WKServiceDispatcherException& e) {
                EXPECT_EQ(16004, e.getCode());
            }
        }
        // The 404 set beforehand is still there: parsing fails before the dispatcher sets 200 or
        // writes a byte.
        EXPECT_EQ(daemontest::statusHead("404 NOT FOUND"), connection.readToEnd());
    }
}

}  // namespace
