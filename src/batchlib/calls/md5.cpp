/*
 * Computes MD5 digests incrementally: MD5Init sets the starting state, MD5Update takes input in
 * pieces of any size, and MD5Final pads, writes the digest and wipes the context. The context
 * carries the chaining state, the bit count and a partly filled block between calls. MD5Transform
 * does the mixing, one 64-byte block at a time. A context must go through MD5Init again before it
 * is used for another message.
 */
#include "batchlib/calls/md5.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; kShift stays between 4 and 23.
inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The per-step shifts of the four rounds and the sine-derived constants.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Indexed by step, like kShift; a single changed entry alters the digests.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Writes low byte first on any host, so digests do not depend on the machine's byte order. length
// is in bytes and a multiple of 4.
void encodeWords(unsigned char* out, const uint32_t* in, unsigned int length) {
    for (unsigned int i = 0, j = 0; j < length; ++i, j += 4) {
        out[j] = static_cast<unsigned char>(in[i] & 0xff);
        out[j + 1] = static_cast<unsigned char>((in[i] >> 8) & 0xff);
        out[j + 2] = static_cast<unsigned char>((in[i] >> 16) & 0xff);
        out[j + 3] = static_cast<unsigned char>((in[i] >> 24) & 0xff);
    }
}

}  // namespace

void MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // The bytes are assembled one by one, so block needs no alignment and the host's byte
        // order does not matter.
        x[i] = static_cast<uint32_t>(block[i * 4]) |
               (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // Each round reads all 16 words once in its own order; step 16 takes word 1, step 17
            // word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = next;
    }
    // The block's result is added to the old state, which chains the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length) {
    // The bit count also tells how full the buffer is: after 70 bytes it is 560, and 560 / 8 mod
    // 64 gives 6.
    unsigned int index = (context->count[0] >> 3) & 0x3f;
    uint32_t bits = static_cast<uint32_t>(length) << 3;
    context->count[0] += bits;
    // A sum smaller than what was added means the low word wrapped, so one is carried.
    if (context->count[0] < bits) {
        ++context->count[1];
    }
    // These are the top three bits of length that the shift by 3 pushed out.
    context->count[1] += static_cast<uint32_t>(length) >> 29;
    unsigned int room = 64 - index;
    unsigned int i = 0;
    if (length >= room) {
        memcpy(&context->buffer[index], input, room);
        MD5Transform(context->state, context->buffer);
        // Whole blocks are hashed straight from the input without passing through the buffer.
        for (i = room; i + 63 < length; i += 64) {
            MD5Transform(context->state, &input[i]);
        }
        index = 0;
    }
    if (length > i) {
        memcpy(&context->buffer[index], &input[i], length - i);
    }
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
    unsigned char bits[8];
    // The length must be taken before padding, because MD5Update counts the padding too.
    encodeWords(bits, context->count, 8);
    unsigned int index = (context->count[0] >> 3) & 0x3f;
    // Padding ends 8 bytes short of a block, leaving room for the length. With 3 bytes buffered it
    // is 53 long; with 60 buffered it runs into the next block and is also 60. The longest case,
    // 64, is the size of the array.
    unsigned int padLength = index < 56 ? 56 - index : 120 - index;
    static const unsigned char padding[64] = {0x80};
    MD5Update(context, padding, padLength);
    MD5Update(context, bits, 8);
    encodeWords(digest, context->state, 16);
    memset(context, 0, sizeof *context);
}
