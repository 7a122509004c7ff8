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

// A seed of 16 characters derived from facts of the local cluster (its name,
// its master, the master's host entry and the master's vyr.conf), the same on
// every host that sees them alike. The record is 24 bytes: the seed, then
// zeros. 0 when derived (mode 1 or 2 pick one of two seeds, any other mode
// keeps the default); -1 with the default seed otherwise.
enum { SEED_RECORD_SIZE = 24, SEED_LENGTH = 16 };
int generateSeed(char seed[SEED_RECORD_SIZE], int mode);
// The seed generateSeed leaves when it cannot derive one.
extern const char defaultSeed_[SEED_LENGTH + 1];
