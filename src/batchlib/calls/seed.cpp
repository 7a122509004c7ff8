#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/md5.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"

const char defaultSeed_[SEED_LENGTH + 1] = "wkSeed7Qz3Lm9Xa1";

namespace {

enum { MAX_ENVDIR = 4080 };

// The contents of vyr.conf in the directory; false when it cannot be read.
bool readConf(const char* dir, std::string* contents, long long* size) {
    std::string path = std::string(dir) + "/vyr.conf";
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) {
        return false;
    }
    struct stat info {};
    bool ok = fstat(fileno(file), &info) == 0;
    if (ok) {
        *size = static_cast<long long>(info.st_size);
        contents->assign(static_cast<size_t>(info.st_size), '\0');
        ok = info.st_size == 0 ||
             fread(contents->data(), 1, contents->size(), file) == contents->size();
    }
    fclose(file);
    return ok;
}

// The first 16 hexadecimal characters of the digest of the facts, behind a
// tag that makes the two seeds differ.
void seedOf(char tag, const std::string& facts, char* out) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(&tag), 1);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(facts.data()),
              static_cast<unsigned int>(facts.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < SEED_LENGTH / 2; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
}

}  // namespace

int generateSeed(char seed[SEED_RECORD_SIZE], int mode) {
    static const char kFn[] = "generateSeed";
    memset(seed, 0, SEED_RECORD_SIZE);
    memcpy(seed, defaultSeed_, SEED_LENGTH);
    const char* cluster = vy_getclustername();
    if (cluster == nullptr) {
        vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), kFn, "vy_getclustername");
        return -1;
    }
    if (strlen(cluster) >= 510) {
        return -1;
    }
    std::string clusterName = cluster;
    const char* masterName = vy_getmastername();
    if (masterName == nullptr) {
        vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), kFn, "vy_getmastername");
        return -1;
    }
    std::string master = masterName;
    char* list[1] = {const_cast<char*>(master.c_str())};
    int count = 0;
    hostInfoEnt* hosts = vy_gethostinfo("-", &count, list, 1, 0);
    if (hosts == nullptr || count < 1) {
        return -1;
    }
    std::string facts = clusterName + '\n' + master + '\n' + hosts[0].hostName + '\n' +
                        hosts[0].hostType + '\n' + hosts[0].hostModel + '\n';
    const char* envDir = getenv("VYR_ENVDIR");
    if (envDir == nullptr || strlen(envDir) > MAX_ENVDIR) {
        return -1;
    }
    std::string contents;
    long long size = 0;
    if (!readConf(envDir, &contents, &size)) {
        return -1;
    }
    facts += std::to_string(size) + '\n' + contents;
    if (mode == 1 || mode == 2) {
        seedOf(mode == 1 ? 'A' : 'B', facts, seed);
    }
    return 0;
}
