#pragma once

// Growable bit sets: bit n lives in word n / 32 at position n mod 32.
typedef struct vyBitSet_ {
    unsigned int* words;
    int numWords;
} vyBitSet_;

// A zeroed set of (bits + 31) / 32 words (2048 bits for 0 or less); null and
// vyerrno 23 when memory runs out.
vyBitSet_* bitSetNew_(int bits);
void bitSetFree_(vyBitSet_* set);
// Non-zero when the bit is set; 0 for a null set or a bit beyond the words.
int bitSetTest_(const vyBitSet_* set, int bit);
// Sets the bit, growing the words to (bit + 31) / 32 + 2 when needed; 0, or -1
// for a null set, a negative bit or no memory (vyerrno 23).
int bitSetAdd_(vyBitSet_* set, int bit);
// 1 for a null set or a negative bit, else 0.
int bitSetClear_(vyBitSet_* set, int bit);
void bitSetClearAll_(vyBitSet_* set);
