#pragma once

#include <memory>
#include <string>

// The daemon's ciphers, all class-wide and without object state:
// - the channel cipher (zero padding to whole 8-byte blocks, CAST-128 in ECB
//   mode, Base64) that protects requests and responses when QN_ENCRYPTION is on
//   and deciphers forwarded tickets and web-form tokens;
// - the password cipher (padding with the byte 28, DES in ECB mode, two
//   characters per cipher byte, Base64) for values put into a job's environment;
// - Base64 with the standard alphabet and "=" padding, without line breaks.
//
// The channel key and the password key come from QN_CHANNEL_KEY (32 hexadecimal
// digits) and QN_PASSWORD_KEY (16 hexadecimal digits); a missing or malformed
// setting falls back to the built-in key that every party knows, with a warning
// that names the setting. Keys and texts are never logged.
//
// No operation throws; failures are reported by the result and leave the
// output text unchanged.
class WKCrypto final {
  public:
    WKCrypto() = delete;

    // Whether the connection's header and bodies travel as channel text
    // (QN_ENCRYPTION "true" in any case); read afresh on every call.
    static bool isChannelEncryptionOn();

    // Channel text of every byte of the plain text (NULs included): the Base64
    // text followed by exactly one NUL, which is part of the channel text (the
    // response stream sends it). 0, or -1 when the encoding failed.
    [[nodiscard]] static int marshalChannel(const std::string& plain, std::string& channel);
    // Deciphers with the channel key. 0, or -1.
    [[nodiscard]] static int unmarshallChannel(const std::string& channel, std::string& plain);
    // Deciphers with the given CAST-128 key of keyLength bytes (1 to 16). The
    // text is read up to its first NUL; white space in it is ignored. Zero
    // bytes at the end of the plain text are dropped (the first byte always
    // stays), since the cipher cannot tell them from padding. -1 for a null or
    // unusable key, a text that is not strict Base64, or one whose decoded
    // length is not a whole number of blocks.
    [[nodiscard]] static int unmarshallChannel(const unsigned char* key, int keyLength,
                                               const std::string& channel, std::string& plain);
    // The same over a plain buffer: the plain text with a NUL after it, or null
    // when the key or the text is missing or the decipher fails.
    [[nodiscard]] static std::unique_ptr<char[]> unmarshallChannelBuffer(const unsigned char* key,
                                                                         int keyLength,
                                                                         const char* text,
                                                                         int textLength);

    // Password text of a NUL-terminated text: 24 characters for up to 7
    // characters, 20 more for every further block of 8. The output holds the
    // characters only; its c_str() is the NUL-terminated form its users take.
    [[nodiscard]] static bool encryptPassVYR(const char* text, std::string& out);
    // The text back, cut at its first byte 28 or NUL. False for a text that
    // does not decode to a whole number of cipher blocks.
    [[nodiscard]] static bool decryptPassVYR(const char* text, std::string& out);

    // Writes the Base64 text and a NUL; gives the characters written plus one,
    // or -1. Each 3-byte group is written only while at least 6 places remain.
    [[nodiscard]] static int encodeBase64(const unsigned char* bytes, int length, char* out,
                                          int capacity);
    // Strict decoder: white space is skipped, any other character outside the
    // alphabet fails, padding must be complete and carry no stray bits. Gives
    // the number of bytes, or -1. A null buffer only validates and counts.
    [[nodiscard]] static int decodeBase64(const char* text, unsigned char* out, int capacity);
};
