#pragma once

#include <cstdint>

// The DES block cipher (FIPS 46-3) for the password cipher: one 8-byte key
// (its parity bits ignored), one 8-byte block at a time, no chaining. The
// schedule keeps the sixteen 48-bit round keys; deciphering runs them backwards.
class WKDes final {
  public:
    WKDes() = default;
    ~WKDes();
    WKDes(const WKDes&) = delete;
    WKDes& operator=(const WKDes&) = delete;

    void setKey(const unsigned char key[8]);
    void encryptBlock(const unsigned char in[8], unsigned char out[8]) const;
    void decryptBlock(const unsigned char in[8], unsigned char out[8]) const;
    // Forgets the round keys.
    void clear();

  private:
    void crypt(const unsigned char in[8], unsigned char out[8], bool decrypt) const;

    uint64_t m_roundKeys[16] = {};
};
