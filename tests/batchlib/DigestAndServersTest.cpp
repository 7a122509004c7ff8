#include "batchlib/calls/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/quarvexServers.h"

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
