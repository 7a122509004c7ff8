#pragma once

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
