#pragma once

#include <stdint.h>

// The header of every batch-protocol message. Its coders join it here.
struct VYRHeader {
    int16_t opcode;    // request code of a request, reply code of a reply
    uint16_t refcode;  // reference code of the message
    uint8_t version;   // protocol version of the sender
    uint8_t pktnum;    // packet number, passed through
    uint16_t reserved0;
    uint32_t length;  // bytes after the header
    uint32_t reserved1;
    uint32_t reserved2;  // sender's process id (strict mode)
    uint32_t checkSum;   // header check value (strict mode)
};

// The caller record that every request to a batch daemon carries between its
// header and its body. The header and the record's coders join it here.
struct vyrAuth {
    int uid;
    int gid;
    // The caller's batch-system user name, NUL-terminated.
    char vyrUserName[40];
    // The authentication kind: 0 identity only, 1 ident, 3 eauth, 4 a stored
    // credential text, 5 none.
    int kind;
    // Kinds 2, 3 and 4: the number of bytes in data.
    int len;
    // Kinds 2, 3 and 4: the credential bytes, owned by the record.
    char* data;
    // Bit 2 is set by every encode; bit 4 is the non-interactive bit.
    int options;
};

// The non-interactive bit of vyrAuth's options.
enum { VYR_AUTH_NON_INTERACTIVE = 4 };

#include <rpc/xdr.h>

#include "batchlib/comm/xdrBlocks.h"

// The protocol version every encoder writes.
enum { VYR_XDR_VERSION = 34 };
// The bit of vyrAuth's options that every encode sets.
enum { VYR_AUTH_ENCODED = 2 };
// Options of the message encoders: keep the caller's length; keep the caller's
// version while the caller record, extra block and body are coded.
enum { VYR_MSG_KEEP_LENGTH = 1, VYR_MSG_KEEP_VERSION = 2 };

// The optional extra block: three integers carried as one array element.
struct msgExtra {
    int word0;
    int word1;
    int word2;
};

// Reads or writes n bytes of a descriptor; the number moved, or -1.
typedef int (*vyIoFunc_)(int fd, char* buffer, int n);

// The header: 16 bytes, or 24 in strict mode (process id and check value).
// Encode writes version 34 and leaves it in the record.
int xdr_VYRHeader(XDR* xdrs, struct VYRHeader* hdr);
int xdr_UXTHeader(XDR* xdrs, struct VYRHeader* hdr);
int vyrHeaderSize_(void);
int vyrStrictChecking_(void);
void headerWords_(int* word0, int* word1, int* word2, int* word3, const struct VYRHeader* hdr);
unsigned int hdrCheckValue_(const struct VYRHeader* hdr);

// The caller record; a decoded name of 40 characters has no room for its
// terminator and is refused, as is a credential longer than the message.
int xdr_vyrAuth(XDR* xdrs, struct vyrAuth* auth, struct VYRHeader* hdr);
int xdrsize_vyrAuth(const struct vyrAuth* auth);
int xdr_msgExtra_(XDR* xdrs, struct msgExtra* extra, struct VYRHeader* hdr);
int xdrsize_msgExtra_(const struct msgExtra* extra);

// A whole message in an encoding memory stream: the header at 0, then the
// caller record, the extra block and the body, each only when given; length
// counts everything after the header. 1 or 0.
int xdr_encodeMsg(XDR* xdrs, void* body, struct VYRHeader* hdr, vyXdrFunc_ bodyFunc, int options,
                  struct vyrAuth* auth);
// The same into a whole buffer: the message's length, or -1 when it does not
// fit.
int encodeMsgInto_(char* buffer, size_t size, void* body, struct VYRHeader* hdr,
                   vyXdrFunc_ bodyFunc, struct vyrAuth* auth);
int xdr_encodeMsgExtra_(XDR* xdrs, void* body, struct VYRHeader* hdr, struct msgExtra* extra,
                        vyXdrFunc_ bodyFunc, int options, struct vyrAuth* auth);
int xdr_encodeUXTMsg_(XDR* xdrs, void* body, struct VYRHeader* hdr, vyXdrFunc_ bodyFunc,
                      int options, struct vyrAuth* auth);
// Encodes into the caller's buffer and writes it: 0; -1 (vyerrno 1) encode
// failure; -2 (vyerrno 2) short write.
int writeEncodeMsg_(int fd, char* buffer, int size, struct VYRHeader* hdr, void* body,
                    vyIoFunc_ writeFunc, vyXdrFunc_ bodyFunc, int options);
int packHeaderOnly_(char* dest, struct VYRHeader* hdr);
int packUXTHeaderOnly_(char* dest, struct VYRHeader* hdr);
int writeBareHdr_(int fd, struct VYRHeader* hdr, vyIoFunc_ writeFunc);
int writeBareUXTHdr_(int fd, struct VYRHeader* hdr, vyIoFunc_ writeFunc);
// Reads vyrHeaderSize_ bytes into the buffer (at least 24 bytes) and decodes
// them from the caller's stream over it: 0; -1 (vyerrno 1) decode failure;
// -2 (vyerrno 2) short read.
int readDecodeHdr__(int fd, char* buffer, vyIoFunc_ readFunc, XDR* xdrs, struct VYRHeader* hdr);
// The same over a buffer and a stream of its own, for a caller that wants
// only the header.
int readHdrOnly_(int fd, vyIoFunc_ readFunc, struct VYRHeader* hdr);
int readDecodeHdrHandle_(intptr_t handle, char* buffer, vyIoFunc_ readFunc, XDR* xdrs,
                         struct VYRHeader* hdr);
// Reads the header's length bytes into the buffer of bufferSize bytes and
// decodes the caller record (when wanted) and the body from the caller's
// stream, which the caller has moved back to 0. A length the buffer cannot
// hold is refused before anything is read: -1 with vyerrno 84.
int readDecodeMsg_(int fd, char* buffer, int bufferSize, struct VYRHeader* hdr, vyIoFunc_ readFunc,
                   XDR* xdrs, void* body, vyXdrFunc_ bodyFunc, struct vyrAuth* auth);

// readDecodeMsg_ with the caller's memory stream over the buffer: the bytes
// the stream has left bound what is read, so a header's length the buffer
// cannot hold is refused (-1, vyerrno 84) before anything is read.
int readDecodeBody_(int fd, char* buffer, struct VYRHeader* hdr, vyIoFunc_ readFunc, XDR* xdrs,
                    void* body, vyXdrFunc_ bodyFunc, struct vyrAuth* auth);

// Forgets the strict-mode decisions (tests that switch modes in one process).
void resetHeaderMode_(void);
