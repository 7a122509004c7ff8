#pragma once

// What the request-layer tests share: a connected socket pair standing in for a
// client connection, documents parsed from or serialised to text, and the log
// lines of this process.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "common/Ref.h"
#include "common/WKCfgMgr.h"
#include "common/WKLogger.h"
#include "common/WKMsgMgr.h"
#include "common/WKXMLText.h"
#include "daemon/WKStringOutputStream.h"
#include "daemon/WKXMLParser.h"
#include "daemon/WKXMLSerializer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace daemontest {

// A connected pair: the test plays the client on one end, the daemon's objects
// get the other. The client end is closed here; the server end belongs to
// whoever takes it (a response closes its descriptor).
class Connection {
  public:
    Connection() {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            m_client = fds[0];
            m_server = fds[1];
        }
    }
    ~Connection() {
        if (m_client >= 0) {
            close(m_client);
        }
        if (m_server >= 0 && !m_serverTaken) {
            close(m_server);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int client() const { return m_client; }
    // The server end, handed to an object that closes it.
    int takeServer() {
        m_serverTaken = true;
        return m_server;
    }
    // The server end, still closed by this object.
    int server() const { return m_server; }

    void send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(m_client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    void closeClient() {
        close(m_client);
        m_client = -1;
    }

    // Everything the server sends until it closes its end (or a generous deadline).
    // errorOut receives the errno of a failed read, 0 after a clean end of file.
    std::string readToEnd(int* errorOut = nullptr) const {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int error = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_client, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                continue;
            }
            char buffer[4096];
            ssize_t n = read(m_client, buffer, sizeof buffer);
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        if (errorOut != nullptr) {
            *errorOut = error;
        }
        return out;
    }

    // What has already arrived at the client end, without waiting.
    std::string readAvailable() const {
        std::string out;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

  private:
    int m_client = -1;
    int m_server = -1;
    bool m_serverTaken = false;
};

// The bytes a client sends: a header with the given fields and a body whose
// length the header announces.
inline std::string request(const std::string& service, const std::string& body,
                           const std::string& user = "bob") {
    return "POST /" + service + " HTTP/1.0\nContent-Length: " + std::to_string(body.size()) +
           "\nQN-UserName: " + user + "\n\n" + body;
}

inline std::string statusHead(const std::string& line) {
    return "HTTP/1.0 " + line + "\nQN-ServerIntVersion: 10.201\n\n";
}

struct DocumentRelease {
    void operator()(xercesc::DOMDocument* doc) const {
        if (doc != nullptr) {
            doc->release();
        }
    }
};
using Document = std::unique_ptr<xercesc::DOMDocument, DocumentRelease>;

// An empty document of the "Core" implementation, as the request layer makes them.
inline Document newDocument() {
    xercesc::DOMImplementation* impl =
        xercesc::DOMImplementationRegistry::getDOMImplementation(WKXMLText("Core").get());
    return Document(impl->createDocument());
}

// A new document whose root element has the given name.
inline Document newDocument(const std::string& rootName, xercesc::DOMElement** root) {
    Document doc = newDocument();
    *root = doc->createElement(WKXMLText(rootName).get());
    doc->appendChild(*root);
    return doc;
}

// A document parsed from text; the parser owns it and lives as long as this.
class Parsed {
  public:
    explicit Parsed(const std::string& text) {
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()),
                                          text.size(), "test");
        m_parser.parse(source);
    }
    xercesc::DOMDocument* document() { return m_parser.getDocument(); }
    xercesc::DOMElement* root() { return m_parser.getDocument()->getDocumentElement(); }

  private:
    WKXMLParser m_parser;
};

inline std::string serialize(const xercesc::DOMDocument* doc) {
    std::string text;
    WKStringOutputStream out(text);
    WKXMLSerializer(&out).serialize(doc);
    return text;
}

// Shared with the other test folders.
using ::loadCatalogue;
using ::LogCapture;

}  // namespace daemontest
