#pragma once

// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding, without
// line breaks.

// Writes the text and a NUL; gives the characters written plus one, or -1.
// Each 3-byte group is written only while at least 6 places remain.
int base64Encode_(const unsigned char* bytes, int length, char* out, int capacity);
// Strict decoder: white space is skipped, any other character outside the
// alphabet fails, padding must be complete and carry no stray bits. Gives the
// number of bytes, or -1. A null buffer only validates and counts.
int base64Decode_(const char* text, unsigned char* out, int capacity);

// The names the daemon's channel cipher and the measurement client know them by.
inline int encodeBase64(const unsigned char* bytes, int length, char* out, int capacity) {
    return base64Encode_(bytes, length, out, capacity);
}
inline int decodeBase64(const char* text, unsigned char* out, int capacity) {
    return base64Decode_(text, out, capacity);
}
