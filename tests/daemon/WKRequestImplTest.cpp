// Reading and parsing a request header from a connection.

#include "daemon/WKRequestImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKException.h"
#include "support/daemon/DaemonTestSupport.h"

namespace {

// Sends first and constructs second: the constructor reads the header from the socket on this same
// thread, so the bytes must already be on their way. The caller keeps the connection, which a
// later read of the body still needs.
Ref<WKRequestImpl> readRequest(daemontest::Connection& connection, const std::string& bytes) {
    connection.send(bytes);
    return new WKRequestImpl(connection.server());
}

TEST(RequestHeader, FieldsAndRequestLineAreParsed) {
    using Check = std::function<void(const WKRequestImpl&)>;
    struct Case {
        const char* what;
        std::string header;
        Check check;
    };
    const std::vector<Case> cases = {
        {"query after the code, before Content-Length",
         "POST /svc?x=1&y=2 HTTP/1.0\nContent-Length: 0\nQN-UserName: u\n\n",
         [](const WKRequestImpl& r) {
             // The slash before the service code and the query after it are both cut off; a
             // parameter that was not sent reads as empty text.
             EXPECT_EQ("POST", r.getOperation());
             EXPECT_EQ("svc", r.getServiceCode());
             EXPECT_EQ("1", r.getParam("x"));
             EXPECT_EQ("2", r.getParam("y"));
             EXPECT_EQ("", r.getParam("z"));
         }},
        {"no Content-Length: no query", "POST /svc?x=1&y=2 HTTP/1.0\nQN-UserName: u\n\n",
         [](const WKRequestImpl& r) {
             // Without a Content-Length field the query is not split off, so it remains part of
             // the service code, and the length reads as 0.
             EXPECT_EQ("svc?x=1&y=2", r.getServiceCode());
             EXPECT_EQ("", r.getParam("x"));
             EXPECT_EQ(0, r.getContentLength());
         }},
        {"a repeated name keeps its last value; later fields are no query",
         "POST svc?a=1&a=2&y=3 HTTP/1.0\nContent-Length: 0\nQN-UserName: u\n"
         "QN-Credentials: p&w=d\n\n",
         [](const WKRequestImpl& r) {
             // The request line here has no slash before the code, and the result is the same as
             // with one.
             EXPECT_EQ("svc", r.getServiceCode());
             EXPECT_EQ("2", r.getParam("a"));
             EXPECT_EQ("3", r.getParam("y"));
             // The credentials hold "&w=d", which would become a parameter if the query were
             // searched for beyond its own line.
             EXPECT_EQ("", r.getParam("w"));
         }},
        {"GET is accepted", "GET /WKServerInfoService HTTP/1.0\nQN-UserName: u\n\n",
         [](const WKRequestImpl& r) {
             EXPECT_EQ("GET", r.getOperation());
             EXPECT_EQ("WKServerInfoService", r.getServiceCode());
         }},
        {"flags only for exactly TRUE",
         "POST /s HTTP/1.0\nQN-UserName: u\nQN-HNX-LOGIN: TRUE\nQN-SSO-LOGIN: true\n"
         "WK_Shutdown: TRUE \nQN-EXTERNAL-LOGIN: TRUE\r\n\n",
         [](const WKRequestImpl& r) {
             // The value is compared as it stands: "true" in lower case, "TRUE" with a blank after
             // it and "TRUE" with a carriage return all leave their flag off. Lines end at the
             // line feed alone, so a carriage return belongs to the value.
             EXPECT_TRUE(r.isHNXLogin());
             EXPECT_FALSE(r.isSSOLogin());
             EXPECT_FALSE(r.isShutdownRequest());
             EXPECT_FALSE(r.isExternalLogin());
         }},
        {"all four flags",
         "POST /s HTTP/1.0\nQN-UserName: u\nQN-HNX-LOGIN: TRUE\nQN-SSO-LOGIN: TRUE\n"
         "WK_Shutdown: TRUE\nQN-EXTERNAL-LOGIN: TRUE\n\n",
         [](const WKRequestImpl& r) {
             // The flags do not exclude one another; a header that sets both login kinds reports
             // both.
             EXPECT_TRUE(r.isHNXLogin());
             EXPECT_TRUE(r.isSSOLogin());
             EXPECT_TRUE(r.isShutdownRequest());
             EXPECT_TRUE(r.isExternalLogin());
         }},
        {"Content-Owner stands in for a missing user name",
         "POST /s HTTP/1.0\nContent-Owner: bob\n\n",
         [](const WKRequestImpl& r) {
             EXPECT_EQ("bob", r.getContentOwner());
             EXPECT_EQ("bob", r.getUser().getName());
             EXPECT_EQ("", r.getUser().getDomain());
         }},
        {"domain and user name", "POST /s HTTP/1.0\nQN-Domain: dom\nQN-UserName: bob\n\n",
         [](const WKRequestImpl& r) {
             // The two parts come back as they were sent, while getDomain gives the domain in
             // upper case.
             EXPECT_EQ("bob", r.getUser().getUserPart());
             EXPECT_EQ("dom", r.getUser().getDomainPart());
             EXPECT_EQ("DOM", r.getUser().getDomain());
         }},
        {"numbers",
         "POST /s HTTP/1.0\nQN-ClientIntVersion: 10.201\nContent-Length: 67108864\n"
         "QN-UserName: u\nQN-UID: 501\nQN-GID: -20\n\n",
         [](const WKRequestImpl& r) {
             EXPECT_DOUBLE_EQ(10.201, r.getClientVersion());
             EXPECT_EQ(67108864, r.getContentLength());
             EXPECT_EQ(501, r.getUID());
             // A sign is accepted in the group number, unlike in Content-Length, where the
             // refusals below include both "+5" and "-5".
             EXPECT_EQ(-20, r.getGID());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the request, so that it is destroyed after it.
        daemontest::Connection connection;
        Ref<WKRequestImpl> request;
        // ASSERT, because after an exception the request would still be null and the check below
        // would dereference it.
        ASSERT_NO_THROW(request = readRequest(connection, c.header));
        c.check(*request);
    }
}

// The header is read through a buffer: what came after its empty line is the
// body's start, and the body stream takes the rest from the socket, no further
// than the announced length.
TEST(RequestHeader, BytesAfterTheEmptyLineStartTheBody) {
    daemontest::Connection connection;
    Ref<WKRequestImpl> request =
        readRequest(connection, "POST /s HTTP/1.0\nContent-Length: 8\nQN-UserName: u\n\nbody");
    // Four body bytes came with the header and eight more follow. With a length of 8 the stream
    // may take only "tail" of these.
    connection.send("tailMORE");
    std::unique_ptr<xercesc::BinInputStream> stream(request->getInputStream()->makeStream());
    std::string body;
    // Smaller than either half of the body, so that it takes several reads to cross from the
    // buffered bytes to those on the socket.
    XMLByte buffer[3];
    while (XMLSize_t n = stream->readBytes(buffer, sizeof buffer)) {
        body.append(reinterpret_cast<const char*>(buffer), n);
    }
    EXPECT_EQ("bodytail", body);
    char rest[16] = {};
    // MSG_DONTWAIT makes the test fail, not hang, if the stream has taken too much. The zeroed
    // buffer ends the four bytes as a string.
    EXPECT_EQ(4, recv(connection.server(), rest, sizeof rest, MSG_DONTWAIT));
    EXPECT_EQ("MORE", std::string(rest));
}

// The header's text may fill the bound exactly; one byte more is refused, also
// when the empty line's second line feed is the byte after the bound.
TEST(RequestHeader, HeaderBoundHoldsToTheByte) {
    // This start is 39 bytes long. The padding adds the bound less 40 and the line feed one more,
    // so the text is exactly the bound when extra is 0 and one byte above it when extra is 1.
    const std::string start = "POST /s HTTP/1.0\nQN-UserName: u\nX-Pad: ";
    for (size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // The text up to and with the first line feed of the empty line.
        std::string header =
            start + std::string(WKRequestImpl::kMaxHeaderLength - start.size() - 1 + extra, 'x') +
            "\n";
        daemontest::Connection connection;
        // Adds the second line feed of the empty line, which in the accepted case is already the
        // byte after the bound.
        connection.send(header + "\n");
        if (extra == 0) {
            EXPECT_NO_THROW(Ref<WKRequestImpl> request = new WKRequestImpl(connection.server()));
        } else {
            EXPECT_THROW(Ref<WKRequestImpl> request = new WKRequestImpl(connection.server()),
                         WKCommonException);
        }
    }
}

// Code 15 stands for a header that cannot be read or breaks a bound, and code 37 for a user name
// or domain that is not allowed. Each case breaks one rule and otherwise keeps a usable header, so
// the code shows which check refused it.
TEST(RequestHeader, MalformedHeadersAndUserNamesAreRefused) {
    struct Case {
        const char* what;
        std::string header;
        int code;
    };
    // The smallest length that is refused, one above the bound.
    const std::string max = std::to_string(WKRequestImpl::kMaxContentLength + 1);
    const std::vector<Case> cases = {
        {"PUT", "PUT /s HTTP/1.0\nQN-UserName: u\n\n", 15},
        {"lower-case post", "post /s HTTP/1.0\nQN-UserName: u\n\n", 15},
        {"no user at all", "POST /s HTTP/1.0\nContent-Length: 0\n\n", 15},
        {"Content-Length not a number", "POST /s HTTP/1.0\nContent-Length: abc\nQN-UserName: u\n\n",
         15},
        {"Content-Length with a sign", "POST /s HTTP/1.0\nContent-Length: +5\nQN-UserName: u\n\n",
         15},
        {"negative Content-Length", "POST /s HTTP/1.0\nContent-Length: -5\nQN-UserName: u\n\n", 15},
        {"Content-Length above the bound",
         "POST /s HTTP/1.0\nContent-Length: " + max + "\nQN-UserName: u\n\n", 15},
        {"Content-Length beyond any int",
         "POST /s HTTP/1.0\nContent-Length: 99999999999999999999\nQN-UserName: u\n\n", 15},
        {"client closes before the empty line", "POST /s HTTP/1.0\nQN-UserName: u\n", 15},
        {"header longer than the bound",
         "POST /s HTTP/1.0\nQN-UserName: u\nX-Pad: " +
             std::string(WKRequestImpl::kMaxHeaderLength, 'x') + "\n\n",
         15},
        {"blank inside the user name", "POST /s HTTP/1.0\nQN-UserName: bo b\n\n", 37},
        {"tab inside the user name", "POST /s HTTP/1.0\nQN-UserName: bo\tb\n\n", 37},
        {"control character in the owner", "POST /s HTTP/1.0\nContent-Owner: b\x01ob\n\n", 37},
        {"blank inside the domain", "POST /s HTTP/1.0\nQN-Domain: d d\nQN-UserName: u\n\n", 37},
        {"domain under external login",
         "POST /s HTTP/1.0\nQN-EXTERNAL-LOGIN: TRUE\nQN-Domain: dom\nQN-UserName: u\n\n", 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        daemontest::Connection connection;
        connection.send(c.header);
        // Closes only the sending side, so the reader meets the end of the stream where it would
        // otherwise wait for more bytes. The case is found by its label, so the label in the table
        // and the one here must change together.
        if (std::string(c.what) == "client closes before the empty line") {
            shutdown(connection.client(), SHUT_WR);
        }
        try {
            Ref<WKRequestImpl> request = new WKRequestImpl(connection.server());
            // Reached only if the constructor accepted the header.
            ADD_FAILURE() << "no exception";
        } catch (const WKCommonException& e) {
            // The code is compared too, since every refusal in the table throws the same exception
            // type.
            EXPECT_EQ(c.code, e.getCode());
        }
    }
}

}  // namespace
