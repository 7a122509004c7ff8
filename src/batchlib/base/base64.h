#pragma once

// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding, without
// line breaks.

// Writes the text and a NUL; gives the characters written plus one, or -1.
// Each 3-byte group is written only while at least 6 places remain.
int encodeBase64(const unsigned char* bytes, int length, char* out, int capacity);
// Strict decoder: white space is skipped, any other character outside the
// alphabet fails, padding must be complete and carry no stray bits. Gives the
// number of bytes, or -1. A null buffer only validates and counts.
int decodeBase64(const char* text, unsigned char* out, int capacity);
