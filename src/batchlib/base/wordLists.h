#pragma once

#include <string>
#include <string_view>
#include <vector>

// Blank-separated lists of words, cluster names and host names split into
// arrays of copies, and the minimum and maximum pair of option values.

// The blanks between the words of a configuration value: space and tab.
#define VY_BLANKS " \t"
// White space as the C locale knows it.
#define VY_WHITE_SPACE " \t\n\v\f\r"

// The words of the text between runs of the separator characters (blanks and
// tabs unless given), uncut; a null text has none. The library's one way to
// split a text into words where the caller keeps them as strings.
std::vector<std::string> wordsOf_(std::string_view text, std::string_view separators = " \t");
inline std::vector<std::string> wordsOf_(const char* text, std::string_view separators = " \t") {
    return wordsOf_(std::string_view(text != nullptr ? text : ""), separators);
}

// The words of the text in a process-wide array of copies cut at 64
// characters, replaced by the next call: 0, or -1 with vyerrno 23.
int splitWordList_(const char* text, char*** words, int* count);
// The cluster names of the text in a new array the caller owns (each name
// and the array freed with free): 0, or -1 with vyerrno 23.
int splitClusterList(const char* text, char*** names, int* count);

// Host lists: names cut at 64 characters, a name with "[" or "]" (a
// condensed expression, whose bracketed blanks the word reader drops) at
// 4096. With resolve set, each plain name is replaced by its official name;
// one that does not resolve fails with vyerrno 46 and its index in
// *unresolved. 0, or -1 with vyerrno 23 when memory runs out.
// The array and names are the caller's.
int splitHostList(const char* text, char*** names, int* count, int* unresolved, int resolve);
// The same in a process-wide array that the next call of the same routine
// replaces.
int splitHostList_(const char* text, char*** names, int* count, int* unresolved, int resolve);
int splitHostListStatic(const char* text, char*** names, int* count, int* unresolved, int resolve);

// The next word of the cursor as "min", "min,max", "min/max", ",max" or
// "/max"; a missing part is 2147483647. 0; -1 when a present part is not a
// decimal integer or both are missing. An exhausted cursor gives 0 with both
// parts 2147483647.
int parseMinMaxPair_(char** cursor, int* minimum, int* maximum);
