/*
 * Keeps sets of non-negative numbers as arrays of 32-bit words. Only adding a bit enlarges the
 * array; a bit beyond its end counts as clear, so testing and clearing need no memory. The caller
 * owns a set from bitSetNew_ until bitSetFree_, and nothing here locks it.
 */
#include "batchlib/base/bitSet.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyErrno.h"

vyBitSet_* bitSetNew_(int bits) {
    if (bits <= 0) {
        bits = 2048;
    }
    auto* set = static_cast<vyBitSet_*>(calloc(1, sizeof(vyBitSet_)));
    // Rounds up, so 33 bits take 2 words; the wider type keeps the sum from overflowing near
    // INT_MAX.
    int words = static_cast<int>((static_cast<long long>(bits) + 31) / 32);
    if (set != nullptr) {
        set->words = static_cast<unsigned int*>(calloc(static_cast<size_t>(words), sizeof(int)));
    }
    if (set == nullptr || set->words == nullptr) {
        free(set);
        vyerrno = 23;
        return nullptr;
    }
    set->numWords = words;
    return set;
}

void bitSetFree_(vyBitSet_* set) {
    if (set != nullptr) {
        free(set->words);
        free(set);
    }
}

int bitSetTest_(const vyBitSet_* set, int bit) {
    if (set == nullptr || bit < 0 || bit / 32 >= set->numWords) {
        return 0;
    }
    return (set->words[bit / 32] & (1u << (bit % 32))) != 0 ? 1 : 0;
}

int bitSetAdd_(vyBitSet_* set, int bit) {
    if (set == nullptr || bit < 0) {
        return -1;
    }
    if (bit / 32 >= set->numWords) {
        // The extra 2 words also cover multiples of 32: bit 64 has index 2, while rounding alone
        // would give just 2 words. Here it gets 4.
        int words = static_cast<int>((static_cast<long long>(bit) + 31) / 32 + 2);
        auto* grown = static_cast<unsigned int*>(
            realloc(set->words, sizeof(unsigned int) * static_cast<size_t>(words)));
        // A failed realloc leaves the old block valid, so the set is unchanged.
        if (grown == nullptr) {
            vyerrno = 23;
            return -1;
        }
        // realloc does not clear what it adds, and leftover data would read as set bits.
        memset(grown + set->numWords, 0,
               sizeof(unsigned int) * static_cast<size_t>(words - set->numWords));
        set->words = grown;
        set->numWords = words;
    }
    set->words[bit / 32] |= 1u << (bit % 32);
    return 0;
}

int bitSetClear_(vyBitSet_* set, int bit) {
    if (set == nullptr || bit < 0) {
        return 1;
    }
    if (bit / 32 < set->numWords) {
        set->words[bit / 32] &= ~(1u << (bit % 32));
    }
    return 0;
}

void bitSetClearAll_(vyBitSet_* set) {
    if (set != nullptr && set->words != nullptr) {
        memset(set->words, 0, sizeof(unsigned int) * static_cast<size_t>(set->numWords));
    }
}
