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

// The host-network filter: the words of VYR_HOST_NET_FILTER in order of
// preference, the first best. A word validateAddrRange refuses is no filter;
// it is kept among the rejected components that logBadVyrHostNetFIlters
// reports. No lock: filled once, from one thread, before lookups use it.
typedef struct vyHostNetFilter {
    int count;
    char** filters;
    int rejectedCount;
    char** rejected;  // a copy that could not be made is null
} vyHostNetFilter;

extern vyHostNetFilter vyrHostNetFilter;

// Fills the filter from the value (null or only blanks: no filter), releasing
// the previous one. 0, or -1 with vyerrno 23 when memory runs out (the filter
// is then empty).
int setVyrHostNetFilter_(const char* value);
void freeVyrHostNetFilter_(void);
