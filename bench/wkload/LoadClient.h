#pragma once

#include <netinet/in.h>

#include <string>

// The process holding the listening socket of the port, or -1.
long findDaemon(int port);
// User plus system CPU of the process in seconds, or -1.
double cpuSeconds(long pid);
// One request on its own connection; true when the answer's status is 200.
// The whole answer goes to received when one is given.
bool oneRequest(const sockaddr_in& address, const std::string& request,
                std::string* received = nullptr);
// A request of the protocol as the user of the environment ($USER, else root).
std::string buildRequest(const std::string& service, const std::string& body);
sockaddr_in loopback(int port);
