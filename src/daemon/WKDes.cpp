/*
 * Enciphers and deciphers single 8-byte blocks with DES by loading them into 64-bit integers and
 * moving their bits through tables. setKey turns the key bytes into sixteen round keys, and crypt
 * takes a block through sixteen rounds of feistel with them, forwards to encipher and backwards to
 * decipher. setKey has to come first, because the block methods use whatever round keys are there
 * and report nothing. The round keys are the object's only state, so setKey and clear must not
 * overlap with another thread's block calls.
 */
#include "daemon/WKDes.h"

#include <openssl/crypto.h>

namespace {

// Every table numbers the bits of its input from 1, most significant first, as
// the standard prints them.

const uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

// Undoes the initial permutation: that one moves bit 58 to place 1, and entry 58 here is 1, which
// moves it back.
const uint8_t kFinalPermutation[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};

// Stretches 32 bits to 48, six for each S-box. Neighbouring groups share two bits: the first is
// 32, 1, 2, 3, 4, 5 and the second 4 to 9.
const uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const uint8_t kRoundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                       26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                       3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// Bits 8, 16 and so on up to 64 do not appear, which is how the parity bits drop out. The first 28
// entries make up the half c in setKey, the other 28 the half d.
const uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                      10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                      63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                      14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries take bits of c (1 to 28), the last 24 bits of d (29 to 56).
const uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn, so after the last round both halves are back where they
// began.
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each four rows of sixteen.
const uint8_t kSBoxes[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                    {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                    {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                    {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                   {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                    {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                    {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                    {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                   {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                    {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                    {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                    {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                   {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                    {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                    {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                    {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                   {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                    {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                    {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                    {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                   {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                    {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                    {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                    {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                   {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                    {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                    {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                    {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                   {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                    {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                    {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                    {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Picks the bits the table names out of an input of inputBits bits.
template <size_t N>
uint64_t permute(uint64_t input, int inputBits, const uint8_t (&table)[N]) {
    uint64_t out = 0;
    for (uint8_t position : table) {
        // Position 1 of a 64-bit input is shifted by 63, position 64 by 0. inputBits sets this
        // numbering, so it must be the width the table was made for (32, 56 or 64 here), not the
        // width of the type.
        out = (out << 1) | ((input >> (inputBits - position)) & 1U);
    }
    return out;
}

// The first byte ends up most significant whatever the machine's byte order, as the numbering in
// the tables requires.
uint64_t load(const unsigned char bytes[8]) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Reverses load by taking bytes off the low end, so the last byte is filled first.
void store(uint64_t value, unsigned char bytes[8]) {
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(value & 0xFFU);
        value >>= 8;
    }
}

uint32_t rotate28(uint32_t half, int count) {
    // The half must have no bits above the low 28. The mask drops what the left shift pushes out,
    // and the right shift brings it in at the bottom: 0x8000001 turned by 1 gives 3.
    return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFU;
}

// The cipher function: expand the right half, mix in the round key, substitute
// six bits at a time, then permute.
uint32_t feistel(uint32_t right, uint64_t roundKey) {
    uint64_t mixed = permute(right, 32, kExpansion) ^ roundKey;
    uint32_t substituted = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes the top six of the 48 bits (shift 42), box 7 the lowest six (shift 0).
        unsigned six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3FU);
        // The outer two bits choose the row and the middle four the column: 101101 gives row 3 and
        // column 6, where the first box holds 1.
        unsigned row = ((six >> 4) & 0x2U) | (six & 0x1U);
        unsigned column = (six >> 1) & 0xFU;
        // Each entry is below 16, so eight of them fill the 32 bits exactly.
        substituted = (substituted << 4) | kSBoxes[box][row][column];
    }
    return static_cast<uint32_t>(permute(substituted, 32, kRoundPermutation));
}

}  // namespace

WKDes::~WKDes() {
    clear();
}

void WKDes::setKey(const unsigned char key[8]) {
    uint64_t selected = permute(load(key), 64, kPermutedChoice1);
    uint32_t c = static_cast<uint32_t>(selected >> 28) & 0x0FFFFFFFU;
    uint32_t d = static_cast<uint32_t>(selected) & 0x0FFFFFFFU;
    for (int round = 0; round < 16; ++round) {
        // The rotations build on one another from round to round, so the round keys have to be
        // made in this order.
        c = rotate28(c, kShifts[round]);
        d = rotate28(d, kShifts[round]);
        // Joined again, the bits of c are numbered 1 to 28 and those of d 29 to 56, as
        // kPermutedChoice2 expects.
        uint64_t joined = (static_cast<uint64_t>(c) << 28) | d;
        m_roundKeys[round] = permute(joined, 56, kPermutedChoice2);
    }
}

void WKDes::encryptBlock(const unsigned char in[8], unsigned char out[8]) const {
    crypt(in, out, false);
}

void WKDes::decryptBlock(const unsigned char in[8], unsigned char out[8]) const {
    crypt(in, out, true);
}

void WKDes::clear() {
    OPENSSL_cleanse(m_roundKeys, sizeof m_roundKeys);
}

// The input is loaded in full before the output is stored, so in and out may be the same array. A
// round only XORs one half with a value made from the other, so the same steps with the round keys
// reversed undo it, and feistel needs no inverse.
void WKDes::crypt(const unsigned char in[8], unsigned char out[8], bool decrypt) const {
    uint64_t block = permute(load(in), 64, kInitialPermutation);
    uint32_t left = static_cast<uint32_t>(block >> 32);
    uint32_t right = static_cast<uint32_t>(block);
    for (int round = 0; round < 16; ++round) {
        uint64_t key = m_roundKeys[decrypt ? 15 - round : round];
        // Needs the old left and right, so it is worked out before either is overwritten.
        uint32_t next = left ^ feistel(right, key);
        left = right;
        right = next;
    }
    // The halves leave the last round swapped.
    uint64_t preOutput = (static_cast<uint64_t>(right) << 32) | left;
    store(permute(preOutput, 64, kFinalPermutation), out);
}
