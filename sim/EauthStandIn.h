// Stand-in for the external authentication programs ("eauth" and
// "eauth_userpass"), shared by both: started by the daemon with "-s", it reads
// one request line "uid gid user address port length client server aux status"
// and then exactly "length" credential bytes from standard input, and answers
// one byte on standard output: "1" to accept, "0" to refuse. Started with "-c"
// and a host name (the client side), it prints WK_SIM_EAUTH_TOKEN as the
// credential (nothing when unset) and ends.
//
// Driven by the environment it inherits from the daemon:
//   WK_SIM_EAUTH_USERS   a table file, one "user credential" line each (the user
//                        as the request line names it, the credential the rest
//                        of the line); a caller is accepted when his line's
//                        credential equals the bytes sent. Without a table
//                        every caller is accepted, as on a site that trusts its
//                        hosts.
//   WK_SIM_EAUTH_RECORD  a file that gets one line per start and per request:
//                        the fields of the request line and the environment
//                        the program was given, never the credential bytes.
//   WK_SIM_EAUTH_MODE    "refuse" answers "0" to everybody; "vanish" reads a
//                        request and ends without answering it.
//   WK_SIM_EAUTH_EXIT_AFTER  ends the program after that many answers.
//   WK_SIM_EAUTH_DELAY_MS    waits that long before each answer, as a program
//                        that asks a slow service would.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "StandInIO.h"

namespace eauthsim {

inline void record(const std::string& line) {
    standin::record("WK_SIM_EAUTH_RECORD", line);
}

inline std::map<std::string, std::string> readTable(const std::string& path) {
    std::map<std::string, std::string> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        if (line.empty() || line[0] == '#' || blank == std::string::npos) {
            continue;
        }
        table[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return table;
}

inline int run(int argc, char** argv, const char* program) {
    const std::string mode = standin::env("WK_SIM_EAUTH_MODE");
    const long exitAfter = atol(standin::env("WK_SIM_EAUTH_EXIT_AFTER").c_str());
    const long delayMs = atol(standin::env("WK_SIM_EAUTH_DELAY_MS").c_str());
    const std::string tablePath = standin::env("WK_SIM_EAUTH_USERS");
    std::ostringstream start;
    start << program << " start pid=" << getpid() << " args=";
    for (int i = 1; i < argc; ++i) {
        start << (i > 1 ? "," : "") << argv[i];
    }
    for (const char* name :
         {"VYR_EAUTH_UID", "QN_HOST", "QN_EAUTH_TIMEOUT", "VYR_USER_DOMAIN", "QN_SERVERDIR"}) {
        const char* value = getenv(name);
        start << " " << name << "=" << (value != nullptr ? value : "<unset>");
    }
    start << " uid=" << getuid() << " gid=" << getgid() << " groups=";
    gid_t groups[256];
    int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        start << (i > 0 ? "," : "") << groups[i];
    }
    start << " open_fds=";
    for (int fd = 3; fd < 64; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            start << fd << ",";
        }
    }
    record(start.str());
    if (argc >= 2 && std::string(argv[1]) == "-c") {
        std::ostringstream client;
        client << program << " client host=" << (argc >= 3 ? argv[2] : "") << " uid=" << getuid();
        for (const char* name : {"VYR_EAUTH_CLIENT", "VYR_EAUTH_SERVER", "VYR_EAUTH_CLUSTERNAME"}) {
            const char* value = getenv(name);
            client << " " << name << "=" << (value != nullptr ? value : "<unset>");
        }
        record(client.str());
        const std::string token = standin::env("WK_SIM_EAUTH_TOKEN");
        return write(STDOUT_FILENO, token.data(), token.size()) ==
                       static_cast<ssize_t>(token.size())
                   ? 0
                   : 3;
    }

    const bool recording = !standin::env("WK_SIM_EAUTH_RECORD").empty();
    long answered = 0;
    std::string line;
    while (standin::readLine(line)) {
        std::istringstream fields(line);
        std::string uid, gid, user, address, port, client, server, aux, status;
        long length = -1;
        fields >> uid >> gid >> user >> address >> port >> length >> client >> server >> aux >>
            status;
        std::string credential;
        if (length < 0 || !standin::readBytes(credential, length)) {
            record(std::string(program) + " bad request");
            return 2;
        }
        if (mode == "vanish") {
            record(std::string(program) + " vanish pid=" + std::to_string(getpid()));
            return 0;
        }
        bool accept = true;
        if (mode == "refuse") {
            accept = false;
        } else if (!tablePath.empty()) {
            auto table = readTable(tablePath);
            auto it = table.find(user);
            accept = it != table.end() && it->second == credential;
        }
        // Only a run that keeps the record pays for its line: otherwise the
        // stand-in's own work would show in the daemon's request figures.
        if (recording) {
            std::ostringstream entry;
            entry << program << " request pid=" << getpid() << " uid=" << uid << " gid=" << gid
                  << " user=" << user << " address=" << address << " port=" << port
                  << " length=" << length << " client=" << client << " server=" << server
                  << " aux=" << aux << " status=" << status << " answer=" << (accept ? 1 : 0);
            record(entry.str());
        }
        if (delayMs > 0) {
            usleep(static_cast<useconds_t>(delayMs) * 1000);
        }
        const char answer = accept ? '1' : '0';
        if (write(STDOUT_FILENO, &answer, 1) != 1) {
            return 3;
        }
        ++answered;
        if (exitAfter > 0 && answered >= exitAfter) {
            // The daemon sees the end of the answer pipe before this line is
            // recorded, so a test that waits for it finds the program gone.
            close(STDOUT_FILENO);
            record(std::string(program) + " exit pid=" + std::to_string(getpid()));
            return 0;
        }
    }
    return 0;
}

}  // namespace eauthsim
