#include "batchlib/submit/submitDigest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "batchlib/calls/md5.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/submitReq.h"

namespace {

std::string md5Hex(const std::string& bytes) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()),
              static_cast<unsigned int>(bytes.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

std::string blockOf(const submitReq& req) {
    md5Block block{};
    EXPECT_EQ(md5StrSubmitReq(&req, &block), 0);
    std::string bytes(block.data, static_cast<size_t>(block.length));
    free(block.data);
    return bytes;
}

std::string digestOf(const submitReq& req, const vyrAuth& auth, int when) {
    md5Block block{};
    EXPECT_EQ(md5StrSubmitReq(&req, &block), 0);
    char digest[33] = {};
    EXPECT_EQ(genDigest(&block, &auth, when, digest), 0);
    free(block.data);
    return digest;
}

vyrAuth identity(int kind, const char* data) {
    vyrAuth auth{};
    auth.uid = 1001;
    auth.gid = 50;
    strcpy(auth.vyrUserName, "alice");
    auth.kind = kind;
    auth.data = const_cast<char*>(data);
    auth.len = data ? static_cast<int>(strlen(data)) : 0;
    return auth;
}

}  // namespace

TEST(SubmitDigest, BlockIsTheTextsInWireOrderThenTheHosts) {
    char hostA[] = "hostA", hostB[] = "hostB";
    char* hosts[] = {hostA, hostB};
    submitReq req{};
    req.jobName = const_cast<char*>("J");
    req.queue = const_cast<char*>("Q");
    req.homeDir = const_cast<char*>("/h");
    req.command = const_cast<char*>("sleep 1");
    req.reservedBuf = const_cast<char*>("F");
    req.fromHost = const_cast<char*>("H");
    req.licenseProject = const_cast<char*>("L");
    req.askedHosts = hosts;
    req.numAskedHosts = 2;
    EXPECT_EQ(blockOf(req), "JQ/hsleep 1FHLhostAhostB");

    submitReq empty{};
    EXPECT_EQ(blockOf(empty), "");
}

TEST(SubmitDigest, DigestCoversRequestIdentityTimeAndSeed) {
    submitReq req{};
    req.command = const_cast<char*>("a.out");
    vyrAuth auth = identity(3, "TOKEN");
    char seed[SEED_RECORD_SIZE];
    (void)generateSeed(seed, 1);
    std::string expected = md5Hex("a.out" + std::string("1001") + "50" + "alice" + "5" + "TOKEN" +
                                  "1700000000" + std::string(seed, SEED_LENGTH));
    EXPECT_EQ(digestOf(req, auth, 1700000000), expected);

    // Kinds whose data is no credential: the length is hashed, the bytes not.
    vyrAuth plain = identity(0, "TOKEN");
    EXPECT_EQ(digestOf(req, plain, 1700000000),
              md5Hex("a.out" + std::string("1001") + "50" + "alice" + "5" + "1700000000" +
                     std::string(seed, SEED_LENGTH)));
}

TEST(SubmitDigest, HostOrderChangesTheDigest) {
    char hostA[] = "hostA", hostB[] = "hostB";
    char* forward[] = {hostA, hostB};
    char* backward[] = {hostB, hostA};
    submitReq one{};
    one.askedHosts = forward;
    one.numAskedHosts = 2;
    submitReq two = one;
    two.askedHosts = backward;
    vyrAuth auth = identity(0, nullptr);
    EXPECT_NE(digestOf(one, auth, 5), digestOf(two, auth, 5));
}

TEST(SubmitDigest, NewExtschedCarriesLengthsDigestAndTime) {
    submitReq req{};
    vyrAuth auth = identity(0, nullptr);
    std::string digest = digestOf(req, auth, 1765862400);
    ASSERT_TRUE(std::regex_match(digest, std::regex("[0-9a-f]{32}")));

    char* empty = getNewExtsched("", digest.c_str(), 1765862400);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::string(empty), "0" + std::string("32") + digest + "10" + "1765862400");
    free(empty);

    char* none = getNewExtsched(nullptr, digest.c_str(), 7);
    EXPECT_EQ(std::string(none), "032" + digest + "17");
    free(none);

    char* given = getNewExtsched("SLOTS[2]", digest.c_str(), 1765862400);
    EXPECT_EQ(std::string(given), "8SLOTS[2]32" + digest + "101765862400");
    free(given);
}
