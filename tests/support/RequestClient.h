#pragma once

#include <map>
#include <string>

// One answer as it came off the wire.
struct RawResponse {
    bool connected = false;
    bool closedByServer = false;  // the server closed the connection (not our time-out)
    std::string raw;
    int status = 0;
    std::string statusLine;
    std::string headers;  // the lines between the status line and the empty line
    std::string body;
};

// One loopback client connection that a test drives step by step: bytes in
// pieces, pauses, half-finished requests. Closed with the object.
class ClientConnection {
  public:
    explicit ClientConnection(int port);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    ClientConnection(ClientConnection&& other) noexcept;
    ClientConnection& operator=(ClientConnection&& other) noexcept;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Sends every byte, each send going out at once (no delay for coalescing).
    bool send(const std::string& bytes);
    // Nothing has come from the server yet, not even the end of the connection.
    bool quiet() const;
    // Reads until the server closes the connection or the time-out passes.
    RawResponse answer(int timeoutSeconds = 30);
    // The same bytes as they came, into the text (emptied first; the room it
    // has is used): a client that reads answer after answer into one text
    // takes no fresh memory for each. True when the server closed the
    // connection.
    bool readAll(std::string& into, int timeoutSeconds = 30);

  private:
    int m_fd = -1;
};

// Sends bytes to 127.0.0.1:port, then reads until the server closes the
// connection or the time-out passes.
RawResponse sendRaw(int port, const std::string& bytes, int timeoutSeconds = 30);

// The header of a request in the protocol's form, with a Content-Length of the body.
std::string buildRequest(const std::string& service, const std::string& body,
                         const std::map<std::string, std::string>& fields = {},
                         const std::string& user = "root");

// Sends one request and returns the answer.
RawResponse sendRequest(int port, const std::string& service, const std::string& body,
                        const std::map<std::string, std::string>& fields = {},
                        const std::string& user = "root");

// Splits an answer into status line, header and body.
RawResponse parseResponse(std::string raw);

// The text of the first element of that name in an answer, or "<missing>".
std::string elementText(const std::string& xml, const std::string& name);
// How many times the part occurs in the text (an answer, a log).
int countOf(const std::string& text, const std::string& part);
