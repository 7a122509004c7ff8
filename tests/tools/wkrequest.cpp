// Sends one request to a running wksrv and prints the answer as it came:
//   wkrequest [-h host] [-p port] [-u user] [-e] SERVICE 'XML BODY'
//   wkrequest -p 1966 WKServerInfoService '<WK_GetJID/>'
// With -e the header and body go out as channel text and the answer's body is
// deciphered before it is printed (for a daemon with QN_ENCRYPTION=true).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/WKCrypto.h"

namespace {
void usage() {
    fprintf(stderr, "usage: wkrequest [-h host] [-p port] [-u user] [-e] SERVICE BODY\n");
    exit(2);
}
}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 1966;
    std::string user = getenv("USER") != nullptr ? getenv("USER") : "root";
    bool encrypt = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string opt = argv[i];
        if (opt == "-e") {
            encrypt = true;
        } else if (i + 1 < argc && opt == "-h") {
            host = argv[++i];
        } else if (i + 1 < argc && opt == "-p") {
            port = atoi(argv[++i]);
        } else if (i + 1 < argc && opt == "-u") {
            user = argv[++i];
        } else {
            usage();
        }
    }
    if (argc - i != 2) {
        usage();
    }
    std::string service = argv[i];
    std::string body = argv[i + 1];
    if (encrypt) {
        std::string channel;
        if (WKCrypto::marshalChannel(body, channel) != 0) {
            fprintf(stderr, "wkrequest: cannot encipher the body\n");
            return 1;
        }
        body = channel;
    }
    std::string header = "POST /" + service +
                         " HTTP/1.0\nContent-Length: " + std::to_string(body.size()) +
                         "\nQN-ClientIntVersion: 10.201\n" + "QN-UserName: " + user + "\n";
    if (encrypt) {
        std::string channel;
        if (WKCrypto::marshalChannel(header + "\n", channel) != 0) {
            fprintf(stderr, "wkrequest: cannot encipher the header\n");
            return 1;
        }
        header = channel + "\n\n";
    } else {
        header += "\n";
    }

    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
        fprintf(stderr, "wkrequest: unknown host %s\n", host.c_str());
        return 1;
    }
    int s = socket(addresses->ai_family, SOCK_STREAM, 0);
    bool connected = s >= 0 && connect(s, addresses->ai_addr, addresses->ai_addrlen) == 0;
    int error = errno;
    freeaddrinfo(addresses);
    if (!connected) {
        fprintf(stderr, "wkrequest: cannot connect to %s:%d: %s\n", host.c_str(), port,
                strerror(error));
        return 1;
    }
    std::string request = header + body;
    if (write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        fprintf(stderr, "wkrequest: send failed\n");
        return 1;
    }
    std::string answer;
    char buffer[65536];
    ssize_t n;
    while ((n = read(s, buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(s);
    size_t end = answer.find("\n\n");
    if (encrypt && end != std::string::npos) {
        std::string plain;
        if (WKCrypto::unmarshallChannel(answer.substr(end + 2), plain) == 0) {
            answer = answer.substr(0, end + 2) + plain;
        }
    }
    fwrite(answer.data(), 1, answer.size(), stdout);
    if (!answer.empty() && answer.back() != '\n') {
        fputc('\n', stdout);
    }
    return answer.compare(0, 13, "HTTP/1.0 200 ") == 0 ? 0 : 1;
}
