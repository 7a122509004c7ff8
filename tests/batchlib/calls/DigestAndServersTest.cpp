#include "batchlib/calls/md5.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/quarvexServers.h"
#include "batchlib/comm/chanTable.h"

namespace {

std::string hexDigest(const std::string& input, size_t piece) {
    MD5_CTX context;
    MD5Init(&context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    for (size_t at = 0; at < input.size(); at += piece) {
        size_t n = std::min(piece, input.size() - at);
        MD5Update(&context, bytes + at, static_cast<unsigned int>(n));
    }
    unsigned char digest[16];
    MD5Final(digest, &context);
    MD5_CTX zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&context, &zero, sizeof zero), 0) << "the context is cleared";
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

}  // namespace

TEST(Md5, ReferenceDigestsWholeAndInPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(80, '-'), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (Case c : cases) {
        if (c.input == std::string(80, '-')) {
            c.input.clear();
            for (int i = 0; i < 8; ++i) {
                c.input += "1234567890";
            }
        }
        SCOPED_TRACE(c.input);
        for (size_t piece : {size_t{1000}, size_t{1}, size_t{7}, size_t{63}, size_t{64}}) {
            EXPECT_EQ(hexDigest(c.input, piece), c.digest) << "pieces of " << piece;
        }
    }
}

TEST(QuarvexServers, ServerListAndQueryFunctions) {
    vyList* list = quarvexServerList_("alpha:9200 beta gamma:x");
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<std::string, int>> servers;
    for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        auto* server = reinterpret_cast<quarvexInfo*>(e);
        servers.emplace_back(server->host, server->port);
    }
    quarvexServerListFree_(list);
    EXPECT_EQ(servers, (std::vector<std::pair<std::string, int>>{{"alpha", 9200}, {"gamma", 0}}));
    EXPECT_EQ(quarvexServerList_(nullptr), nullptr);
    // A host part longer than a host name may be is skipped.
    list = quarvexServerList_((std::string(1025, 'h') + ":1 ok:2").c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->numEnts, 1);
    quarvexServerListFree_(list);

    EXPECT_EQ(quarvexFd, -1);
    char* saved = vyqParams[VYR_QUERY_ES_FUNCTIONS].paramValue;
    std::string functions = "vyq_openjobinfo VYQ_READJOBINFO";
    vyqParams[VYR_QUERY_ES_FUNCTIONS].paramValue = functions.data();
    EXPECT_EQ(isQuarvexQueryFunction_("vyq_readjobinfo"), 1);
    EXPECT_EQ(isQuarvexQueryFunction_("vyq_openjobinfo"), 1);
    EXPECT_EQ(isQuarvexQueryFunction_("vyq_closejobinfo"), 0);
    vyqParams[VYR_QUERY_ES_FUNCTIONS].paramValue = nullptr;
    EXPECT_EQ(isQuarvexQueryFunction_("vyq_readjobinfo"), 0);
    vyqParams[VYR_QUERY_ES_FUNCTIONS].paramValue = saved;
}

namespace {

// A loopback port that listens when asked, else one nobody answers on.
struct LoopbackPort {
    explicit LoopbackPort(bool listening) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            EXPECT_EQ(listen(fd, 4), 0);
        }
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackPort() { close(fd); }
    int fd = -1;
    int port = 0;
};

}  // namespace

TEST(QuarvexServers, TheFirstServerThatAnswersIsConnected) {
    ASSERT_EQ(chanLibInit_(), 0);
    LoopbackPort closed(false);
    LoopbackPort open(true);
    LoopbackPort alsoClosed(false);
    char* saved = vyqParams[VYR_QUERY_ES_SERVERS].paramValue;
    std::string servers = "127.0.0.1:" + std::to_string(closed.port) +
                          " 127.0.0.1:" + std::to_string(open.port) +
                          " 127.0.0.1:" + std::to_string(alsoClosed.port);
    vyqParams[VYR_QUERY_ES_SERVERS].paramValue = servers.data();
    char host[1025] = "";
    int port = 0;
    int chan = connectQuarvex_(host, &port);
    EXPECT_GE(chan, 0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, open.port);
    if (chan >= 0) {
        chanClose_(chan);
    }
    std::string unreachable = "127.0.0.1:" + std::to_string(closed.port) +
                              " 127.0.0.1:" + std::to_string(alsoClosed.port);
    vyqParams[VYR_QUERY_ES_SERVERS].paramValue = unreachable.data();
    EXPECT_EQ(connectQuarvex_(host, &port), -1);
    EXPECT_EQ(port, alsoClosed.port);
    vyqParams[VYR_QUERY_ES_SERVERS].paramValue = nullptr;
    EXPECT_EQ(connectQuarvex_(host, &port), -1);
    vyqParams[VYR_QUERY_ES_SERVERS].paramValue = saved;
}
