#include "batchlib/submit/submitDigest.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/md5.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/submitReq.h"

namespace {

enum { VYQ_E_NOMEM = 55 };

size_t textLength(const char* text) {
    return text ? strlen(text) : 0;
}

void logNoMemory(const char* fn, size_t size) {
    vy_syslog(LOG_DEBUG, "%s: buf malloc (%d) failed: %m", fn, static_cast<int>(size));
}

char* allocFor(const char* fn, size_t size) {
    char* buffer = static_cast<char*>(malloc(size ? size : 1));
    if (!buffer) {
        logNoMemory(fn, size);
        vyqerrno = VYQ_E_NOMEM;
    }
    return buffer;
}

// The identity as the master rebuilds it: ids, name and data length as
// text, then the data bytes for the kinds whose data is a credential.
char* identityText(const vyrAuth* auth, size_t* length) {
    char numbers[3][16];
    snprintf(numbers[0], sizeof numbers[0], "%d", auth->uid);
    snprintf(numbers[1], sizeof numbers[1], "%d", auth->gid);
    snprintf(numbers[2], sizeof numbers[2], "%d", auth->len);
    size_t nameLength = strnlen(auth->vyrUserName, sizeof auth->vyrUserName);
    size_t dataLength = 0;
    if ((auth->kind == 2 || auth->kind == 3) && auth->data && auth->len > 0) {
        dataLength = static_cast<size_t>(auth->len);
    }
    size_t total =
        strlen(numbers[0]) + strlen(numbers[1]) + nameLength + strlen(numbers[2]) + dataLength;
    char* text = allocFor("md5sfAuthData", total);
    if (!text) {
        return nullptr;
    }
    char* at = text;
    auto put = [&at](const char* bytes, size_t n) {
        memcpy(at, bytes, n);
        at += n;
    };
    put(numbers[0], strlen(numbers[0]));
    put(numbers[1], strlen(numbers[1]));
    put(auth->vyrUserName, nameLength);
    put(numbers[2], strlen(numbers[2]));
    if (dataLength) {
        put(auth->data, dataLength);
    }
    *length = total;
    return text;
}

}  // namespace

int md5StrSubmitReq(const submitReq* req, md5Block* block) {
    const submitMainTexts_ texts = submitMainTexts(req);
    size_t total = 0;
    for (const char* text : texts) {
        total += textLength(text);
    }
    for (int i = 0; i < req->numAskedHosts && req->askedHosts; ++i) {
        total += textLength(req->askedHosts[i]);
    }
    char* data = allocFor("md5StrSubmitReq", total);
    if (!data) {
        return -1;
    }
    char* at = data;
    auto put = [&at](const char* text) {
        size_t n = textLength(text);
        memcpy(at, text ? text : "", n);
        at += n;
    };
    for (const char* text : texts) {
        put(text);
    }
    for (int i = 0; i < req->numAskedHosts && req->askedHosts; ++i) {
        put(req->askedHosts[i]);
    }
    block->length = static_cast<int>(total);
    block->data = data;
    return 0;
}

int genDigest(const md5Block* block, const vyrAuth* auth, int submitTime, char* digest) {
    size_t identityLength = 0;
    char* identity = identityText(auth, &identityLength);
    if (!identity) {
        return -1;
    }
    char timeText[16];
    snprintf(timeText, sizeof timeText, "%d", submitTime);
    char seed[SEED_RECORD_SIZE];
    // A seed that cannot be derived leaves the default one, which the master
    // falls back to alike.
    (void)generateSeed(seed, 1);

    size_t timeLength = strlen(timeText);
    size_t total = static_cast<size_t>(block->length) + identityLength + timeLength + SEED_LENGTH;
    char* work = allocFor("genDigest", total);
    if (!work) {
        free(identity);
        return -1;
    }
    char* at = work;
    memcpy(at, block->data, static_cast<size_t>(block->length));
    at += block->length;
    memcpy(at, identity, identityLength);
    at += identityLength;
    memcpy(at, timeText, timeLength);
    at += timeLength;
    memcpy(at, seed, SEED_LENGTH);

    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(work),
              static_cast<unsigned int>(total));
    unsigned char bytes[16];
    MD5Final(bytes, &context);
    for (int i = 0; i < 16; ++i) {
        snprintf(digest + 2 * i, 3, "%02x", bytes[i]);
    }
    free(identity);
    free(work);
    return 0;
}

char* getNewExtsched(const char* extsched, const char* digest, int submitTime) {
    char timeText[16];
    snprintf(timeText, sizeof timeText, "%d", submitTime);
    const char* current = extsched ? extsched : "";
    // Three lengths of at most ten digits each, the three texts and the NUL.
    size_t size = 30 + strlen(current) + strlen(digest) + strlen(timeText) + 1;
    char* result = allocFor("getNewExtsched", size);
    if (result) {
        snprintf(result, size, "%d%s%d%s%d%s", static_cast<int>(strlen(current)), current,
                 static_cast<int>(strlen(digest)), digest, static_cast<int>(strlen(timeText)),
                 timeText);
    }
    return result;
}
