#pragma once

#include <cstdint>

// The message digest of RFC 1321 with its reference interface: client cache
// names, staged-file signatures and request digests are built with it.

struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];  // bits so far, low word first
    unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
// Writes the 16-byte digest and clears the whole context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);
void MD5Transform(uint32_t state[4], const unsigned char block[64]);
