#include "batchlib/comm/msgHeader.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

namespace {

// The decision shared by the header size, the strict-mode query and the UXT
// coder: made once for the life of the process. The coders of a client and of
// the servers it talks to run on threads of one process and read it without
// the once-lock, so the value itself is atomic.
std::atomic<int> g_sharedStrict{-1};
vyOnce_ g_sharedOnce = VY_ONCE_INIT;

// xdr_VYRHeader's own decision, made again whenever the log classes change
// (so a daemon that turns on LC_COMM sees the decision logged). The decision
// and the mask it was made under are one word, so that no thread pairs one
// mask with another's decision: the mask in the high half, the decision in
// bit 0, and bit 1 set once a decision is there.
constexpr uint64_t kHeaderDecided = 2;
std::atomic<uint64_t> g_headerDecision{0};

int decideStrict() {
    const char* value = genParams_[GP_VYR_STRICT_CHECKING].paramValue;
    if (value == nullptr || value[0] == '\0') {
        value = genParams_[GP_VYR_SECURE_COMM].paramValue;
    }
    int strict = value != nullptr && strcasecmp(value, "y") == 0;
    if (logclass & LC_COMM) {
        vy_syslog(LOG_DEBUG, "%s",
                  strict ? "VYR uses strict checking" : "VYR uses normal communication");
    }
    return strict;
}

void decideShared() {
    g_sharedStrict.store(decideStrict());
}

int sharedStrict() {
    if (g_sharedStrict.load() < 0) {
        if (isThreadSafeLib_()) {
            runOnceLocked_(&g_sharedOnce, decideShared);
        } else {
            decideShared();
        }
    }
    return g_sharedStrict.load();
}

int headerStrict() {
    const uint64_t mask = static_cast<uint32_t>(logclass);
    uint64_t decision = g_headerDecision.load();
    if ((decision & kHeaderDecided) == 0 || decision >> 32 != mask) {
        // Two threads that both see a change decide alike; the one that stores
        // last wins with the same answer.
        decision = mask << 32 | kHeaderDecided | (decideStrict() != 0 ? 1 : 0);
        g_headerDecision.store(decision);
    }
    return static_cast<int>(decision & 1);
}

unsigned int word0Of(const VYRHeader* hdr) {
    return (static_cast<unsigned int>(static_cast<uint16_t>(hdr->opcode)) << 16) | hdr->refcode;
}

unsigned int word1Of(const VYRHeader* hdr) {
    return (static_cast<unsigned int>(hdr->version) << 24) |
           (static_cast<unsigned int>(hdr->pktnum) << 16) | hdr->reserved0;
}

int codeHeader(XDR* xdrs, VYRHeader* hdr, bool strict, const char* name, bool uxt) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    unsigned int words[4];
    if (xdrs->x_op == XDR_ENCODE) {
        hdr->version = VYR_XDR_VERSION;
        words[0] = word0Of(hdr);
        words[1] = word1Of(hdr);
        words[2] = hdr->length;
        words[3] = hdr->reserved1;
    }
    for (unsigned int& word : words) {
        if (!xdr_u_int(xdrs, &word)) {
            return 0;
        }
    }
    if (xdrs->x_op == XDR_DECODE) {
        hdr->opcode = static_cast<int16_t>(words[0] >> 16);
        hdr->refcode = static_cast<uint16_t>(words[0] & 0xffff);
        hdr->version = static_cast<uint8_t>(words[1] >> 24);
        hdr->pktnum = static_cast<uint8_t>((words[1] >> 16) & 0xff);
        hdr->reserved0 = static_cast<uint16_t>(words[1] & 0xffff);
        hdr->length = words[2];
        hdr->reserved1 = words[3];
        if (logclass & LC_XDRVERSION) {
            if (uxt) {
                vy_syslog(LOG_DEBUG, "XDR Version of the operation(%d) is %d",
                          static_cast<int>(words[0] >> 16), hdr->version);
            } else {
                vy_syslog(LOG_DEBUG, "%s: XDR Version is %d", name, hdr->version);
            }
        }
    }
    if (!strict) {
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        hdr->checkSum = hdrCheckValue_(hdr);
    }
    if (!xdr_u_int(xdrs, &hdr->reserved2) || !xdr_u_int(xdrs, &hdr->checkSum)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE && hdr->checkSum != hdrCheckValue_(hdr)) {
        vy_syslog(LOG_ERR,
                  "%s: Decode failed. Checksum validation failed. This occurs when "
                  "VYR_STRICT_CHECKING is not enabled properly or any listen port is scanned by "
                  "an unexpected program (for example, a security scanner).",
                  name);
        return 0;
    }
    return 1;
}

int codeExtraWords(XDR* xdrs, void* record, VYRHeader*) {
    auto* extra = static_cast<msgExtra*>(record);
    return xdr_int(xdrs, &extra->word0) && xdr_int(xdrs, &extra->word1) &&
           xdr_int(xdrs, &extra->word2);
}

int codeKindValue(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(record));
}

bool carriesData(int kind) {
    return kind == 2 || kind == 3 || kind == 4;
}

typedef int (*headerCoder)(XDR*, VYRHeader*);

int encodeMessage(XDR* xdrs, void* body, VYRHeader* hdr, msgExtra* extra, vyXdrFunc_ bodyFunc,
                  int options, vyrAuth* auth, headerCoder coder) {
    u_int start = static_cast<u_int>(vyrHeaderSize_());
    if (!xdr_setpos(xdrs, start)) {
        return 0;
    }
    if (!(options & VYR_MSG_KEEP_VERSION)) {
        hdr->version = VYR_XDR_VERSION;
    }
    if (auth != nullptr && !xdr_vyrAuth(xdrs, auth, hdr)) {
        return 0;
    }
    if (extra != nullptr && !xdr_msgExtra_(xdrs, extra, hdr)) {
        return 0;
    }
    if (bodyFunc != nullptr && body != nullptr && !bodyFunc(xdrs, body, hdr)) {
        return 0;
    }
    u_int end = xdr_getpos(xdrs);
    if (!(options & VYR_MSG_KEEP_LENGTH)) {
        hdr->length = end - start;
    }
    return xdr_setpos(xdrs, 0) && coder(xdrs, hdr) && xdr_setpos(xdrs, end);
}

int packHeader(char* dest, VYRHeader* hdr, headerCoder coder) {
    XDR xdrs;
    xdrmem_create(&xdrs, dest, static_cast<u_int>(vyrHeaderSize_()), XDR_ENCODE);
    int ok = coder(&xdrs, hdr);
    xdr_destroy(&xdrs);
    return ok;
}

int writeHeader(int fd, VYRHeader* hdr, vyIoFunc_ writeFunc, headerCoder coder) {
    char buffer[24];
    if (!packHeader(buffer, hdr, coder)) {
        vyerrno = 1;
        return -1;
    }
    int size = vyrHeaderSize_();
    if (writeFunc(fd, buffer, size) != size) {
        vyerrno = 2;
        return -2;
    }
    return 0;
}

}  // namespace

int vyrStrictChecking_(void) {
    return sharedStrict();
}

int vyrHeaderSize_(void) {
    return sharedStrict() ? 24 : 16;
}

void resetHeaderMode_(void) {
    g_sharedStrict.store(-1);
    __atomic_store_n(&g_sharedOnce.done, 0, __ATOMIC_RELEASE);
    g_headerDecision.store(0);
}

void headerWords_(int* word0, int* word1, int* word2, int* word3, const VYRHeader* hdr) {
    *word0 = static_cast<int>(word0Of(hdr));
    *word1 = static_cast<int>(word1Of(hdr));
    *word2 = static_cast<int>(hdr->length);
    *word3 = static_cast<int>(hdr->reserved1);
}

unsigned int hdrCheckValue_(const VYRHeader* hdr) {
    // FNV-1a over the five words as they travel, so both ends compute it from
    // what is on the wire and any changed byte shows.
    const unsigned int words[5] = {word0Of(hdr), word1Of(hdr), hdr->length, hdr->reserved1,
                                   hdr->reserved2};
    unsigned int value = 2166136261u;
    for (unsigned int word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            value ^= (word >> shift) & 0xff;
            value *= 16777619u;
        }
    }
    return value;
}

int xdr_VYRHeader(XDR* xdrs, VYRHeader* hdr) {
    return codeHeader(xdrs, hdr, headerStrict() != 0, "xdr_VYRHeader", false);
}

int xdr_UXTHeader(XDR* xdrs, VYRHeader* hdr) {
    return codeHeader(xdrs, hdr, sharedStrict() != 0, "xdr_UXTHeader", true);
}

int xdr_vyrAuth(XDR* xdrs, vyrAuth* auth, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(auth->data);
        auth->data = nullptr;
        return 1;
    }
    char* name = auth->vyrUserName;
    if (xdrs->x_op == XDR_DECODE) {
        auth->vyrUserName[0] = '\0';
        auth->data = nullptr;
    } else if (strnlen(auth->vyrUserName, sizeof auth->vyrUserName) == sizeof auth->vyrUserName) {
        return 0;
    }
    // The wire bound is 40 characters but the field holds 40 bytes with the
    // terminator: a 40-character name cannot be stored, so it is refused.
    u_int nameBound = xdrs->x_op == XDR_DECODE ? sizeof auth->vyrUserName - 1 : 40;
    enum_t kind = auth->kind;
    if (!xdr_int(xdrs, &auth->uid) || !xdr_int(xdrs, &auth->gid) ||
        !xdr_string(xdrs, &name, nameBound) || !xdr_enum(xdrs, &kind)) {
        return 0;
    }
    auth->kind = kind;
    if (carriesData(auth->kind)) {
        if (!xdr_int(xdrs, &auth->len) || auth->len < 0) {
            return 0;
        }
        u_int size = static_cast<u_int>(auth->len);
        if (xdrs->x_op == XDR_DECODE) {
            long left = xdrRemaining_(xdrs);
            if (left >= 0 && static_cast<long>(size) > left) {
                return 0;
            }
            auth->data = static_cast<char*>(malloc(size > 0 ? size : 1));
            if (auth->data == nullptr) {
                vyerrno = 23;
                return 0;
            }
        }
        if (!xdr_bytes(xdrs, &auth->data, &size, size)) {
            return 0;
        }
    } else if (!xdr_arrayElement(xdrs, &auth->len, hdr, codeKindValue, nullptr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        auth->options |= VYR_AUTH_ENCODED;
        return xdr_int(xdrs, &auth->options);
    }
    if (hdr != nullptr && hdr->version <= 5) {
        auth->options = -1;
        return 1;
    }
    return xdr_int(xdrs, &auth->options);
}

int xdrsize_vyrAuth(const vyrAuth* auth) {
    if (auth == nullptr) {
        return 0;
    }
    int n = static_cast<int>(strnlen(auth->vyrUserName, sizeof auth->vyrUserName)) & ~3;
    int size = n + 28;
    if (carriesData(auth->kind)) {
        size += (auth->len & ~3) + 20;
    } else {
        size += 16;
    }
    return size;
}

int xdr_msgExtra_(XDR* xdrs, msgExtra* extra, VYRHeader* hdr) {
    return xdr_arrayElement(xdrs, extra, hdr, codeExtraWords, nullptr);
}

int xdrsize_msgExtra_(const msgExtra* extra) {
    return extra == nullptr ? 0 : 16;
}

int xdr_encodeMsgExtra_(XDR* xdrs, void* body, VYRHeader* hdr, msgExtra* extra, vyXdrFunc_ bodyFunc,
                        int options, vyrAuth* auth) {
    return encodeMessage(xdrs, body, hdr, extra, bodyFunc, options, auth, xdr_VYRHeader);
}

int xdr_encodeMsg(XDR* xdrs, void* body, VYRHeader* hdr, vyXdrFunc_ bodyFunc, int options,
                  vyrAuth* auth) {
    return encodeMessage(xdrs, body, hdr, nullptr, bodyFunc, options, auth, xdr_VYRHeader);
}

int encodeMsgInto_(char* buffer, size_t size, void* body, VYRHeader* hdr, vyXdrFunc_ bodyFunc,
                   vyrAuth* auth) {
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    bool encoded = xdr_encodeMsg(&xdrs, body, hdr, bodyFunc, 0, auth) != 0;
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return encoded ? length : -1;
}

int xdr_encodeUXTMsg_(XDR* xdrs, void* body, VYRHeader* hdr, vyXdrFunc_ bodyFunc, int options,
                      vyrAuth* auth) {
    return encodeMessage(xdrs, body, hdr, nullptr, bodyFunc, options & ~VYR_MSG_KEEP_VERSION, auth,
                         xdr_UXTHeader);
}

int writeEncodeMsg_(int fd, char* buffer, int size, VYRHeader* hdr, void* body, vyIoFunc_ writeFunc,
                    vyXdrFunc_ bodyFunc, int options) {
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    if (!xdr_encodeUXTMsg_(&xdrs, body, hdr, bodyFunc, options, nullptr)) {
        xdr_destroy(&xdrs);
        vyerrno = 1;
        return -1;
    }
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    if (writeFunc(fd, buffer, length) != length) {
        vyerrno = 2;
        return -2;
    }
    return 0;
}

int packHeaderOnly_(char* dest, VYRHeader* hdr) {
    return packHeader(dest, hdr, xdr_VYRHeader);
}

int packUXTHeaderOnly_(char* dest, VYRHeader* hdr) {
    return packHeader(dest, hdr, xdr_UXTHeader);
}

int writeBareHdr_(int fd, VYRHeader* hdr, vyIoFunc_ writeFunc) {
    return writeHeader(fd, hdr, writeFunc, xdr_VYRHeader);
}

int writeBareUXTHdr_(int fd, VYRHeader* hdr, vyIoFunc_ writeFunc) {
    return writeHeader(fd, hdr, writeFunc, xdr_UXTHeader);
}

int readDecodeHdr__(int fd, char* buffer, vyIoFunc_ readFunc, XDR* xdrs, VYRHeader* hdr) {
    int size = vyrHeaderSize_();
    int got = readFunc(fd, buffer, size);
    if (got != size) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG2, "%s: read only %d bytes", "readDecodeHdr__", got);
        }
        vyerrno = 2;
        return -2;
    }
    if (!xdr_UXTHeader(xdrs, hdr)) {
        vyerrno = 1;
        return -1;
    }
    return 0;
}

int readHdrOnly_(int fd, vyIoFunc_ readFunc, VYRHeader* hdr) {
    char buffer[24];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_DECODE);
    int rc = readDecodeHdr__(fd, buffer, readFunc, &xdrs, hdr);
    xdr_destroy(&xdrs);
    return rc;
}

int readDecodeHdrHandle_(intptr_t handle, char* buffer, vyIoFunc_ readFunc, XDR* xdrs,
                         VYRHeader* hdr) {
    int fd = handle == 0 ? -1 : static_cast<int>(handle);
    return readDecodeHdr__(fd, buffer, readFunc, xdrs, hdr);
}

int readDecodeMsg_(int fd, char* buffer, int bufferSize, VYRHeader* hdr, vyIoFunc_ readFunc,
                   XDR* xdrs, void* body, vyXdrFunc_ bodyFunc, vyrAuth* auth) {
    if (bufferSize < 0 || hdr->length > static_cast<uint32_t>(bufferSize)) {
        vyerrno = 84;
        return -1;
    }
    int length = static_cast<int>(hdr->length);
    if (readFunc(fd, buffer, length) != length) {
        vyerrno = 2;
        return -2;
    }
    if ((auth != nullptr && !xdr_vyrAuth(xdrs, auth, hdr)) ||
        (bodyFunc != nullptr && body != nullptr && !bodyFunc(xdrs, body, hdr)) ||
        xdr_getpos(xdrs) > hdr->length) {
        // A decode that ran past the message read bytes of an older one.
        vyerrno = 1;
        return -1;
    }
    return 0;
}

int readDecodeBody_(int fd, char* buffer, VYRHeader* hdr, vyIoFunc_ readFunc, XDR* xdrs, void* body,
                    vyXdrFunc_ bodyFunc, vyrAuth* auth) {
    long left = xdrRemaining_(xdrs);
    int size = left < 0 ? -1 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    return readDecodeMsg_(fd, buffer, size, hdr, readFunc, xdrs, body, bodyFunc, auth);
}
