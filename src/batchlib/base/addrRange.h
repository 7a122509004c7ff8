#pragma once

// Address patterns of VYR_HOST_NET_FILTER: blank-separated words, each a
// dotted IPv4 pattern (decimal components) or an IPv6 pattern (hexadecimal
// groups, "::" for the missing zero groups); a component is "*", a number,
// or a range "low-high" where either side may be "*" and an empty low side
// is 0. A word with fewer components than an address matches as a prefix.

enum { VY_ADDR_DECIMAL = 1, VY_ADDR_HEX = 2 };

// 1 when the value lies within the component range (family 1 decimal, 2
// hexadecimal); 0 otherwise, also for text that is not a number.
int compareAddrValues(const char* range, const char* value, int family);
// 1 when the text is a valid component range of the family.
int validAddrComponent_(const char* text, int family);
// 1 when every word of the pattern is valid (null is valid); else 0 after
// logging the word.
int validateAddrRange(const char* pattern);
// 1 when a word of the pattern matches the address text (a null pattern
// matches every address).
int matchAddrRange_(const char* pattern, const char* address);
// The text with its "::" replaced by zero groups up to 8, in a static buffer.
const char* expandIPv6Text_(const char* text);
// True when the text, lower-cased in place, is "::ffff:" and a dotted text.
int isMappedIPv4_(char* text);
// 1 when some word is of the family (2 IPv4, 10 IPv6); words of neither form
// count for both.
int addrListHasFamily_(const char* pattern, int family);
