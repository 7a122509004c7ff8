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
RawResponse parseResponse(const std::string& raw);
