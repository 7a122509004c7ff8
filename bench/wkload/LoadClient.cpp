// What the load tools share: requests on a connection of their own and the
// daemon's CPU time.
#include "LoadClient.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The inode of the socket listening on the port, from the kernel's socket tables.
// The inode of the socket listening on the port, from the kernel's socket tables.
namespace {

std::string listeningInode(int port) {
    char wanted[8];
    snprintf(wanted, sizeof wanted, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == wanted) {
                return inode;
            }
        }
    }
    return std::string();
}

}  // namespace

long findDaemon(int port) {
    std::string inode = listeningInode(port);
    if (inode.empty()) {
        return -1;
    }
    std::string target = "socket:[" + inode + "]";
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    long found = -1;
    while (found < 0) {
        struct dirent* entry = readdir(proc);
        if (entry == nullptr) {
            break;
        }
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;
        }
        while (struct dirent* fd = readdir(fds)) {
            char link[64] = {};
            std::string path = fdDir + "/" + fd->d_name;
            ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
            if (n > 0 && target == link) {
                found = pid;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

double cpuSeconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are counted from its ")".
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) {
        fields >> skip;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool oneRequest(const sockaddr_in& address, const std::string& request, std::string* received) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    struct timeval limit {};
    limit.tv_sec = 30;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool ok = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    size_t sent = 0;
    while (ok && sent < request.size()) {
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ok = false;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    while (ok) {
        char buffer[16384];
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(s);
    if (received != nullptr) {
        *received = answer;
    }
    return ok && answer.compare(0, 13, "HTTP/1.0 200 ") == 0;
}

std::string buildRequest(const std::string& service, const std::string& body) {
    const char* user = getenv("USER") != nullptr ? getenv("USER") : "root";
    return "POST /" + service + " HTTP/1.0\nContent-Length: " + std::to_string(body.size()) +
           "\nQN-ClientIntVersion: 10.201\nQN-UserName: " + user + "\n\n" + body;
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
