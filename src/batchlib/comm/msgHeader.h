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
