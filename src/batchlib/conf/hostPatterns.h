#pragma once

// Host name patterns of the configuration files ("node[1-3]x", "h*", "~hostB")
// turned into extended regular-expression text, patterns the conversion
// refuses rewritten into ones it accepts, and host lists with "~" exclusions
// resolved into explicit host lists. Refused patterns set vyqerrno 249,
// exhausted memory 55 or 97.

// The hooks that compile and match the regular-expression texts: nothing in
// the library registers them and every use tests for their absence. A
// compiled value is the caller's; the release hook (free() when none is given)
// frees the ones this code compiles for its own use.
typedef void* (*regexCompileFn)(const char* text);
typedef void (*regexReleaseFn)(void* compiled);
// A positive answer is a match.
typedef int (*regexMatchFn)(void* compiled, const char* name, int flag);
void setRegexCompileHook(regexCompileFn compile, regexReleaseFn release);
void setRegexMatchHook(regexMatchFn match);
// The match hook's answer for a compiled expression and a name; 0 without a
// hook, an expression or a name.
int regexMatches(void* compiled, const char* name);
// Releases a value the compile hook made (through the release hook, else
// free()); null is ignored.
void releaseRegexValue(void* compiled);

// The most host names one pattern may be expanded into while it is rewritten;
// a pattern asking for more is refused (vyqerrno 249).
enum { VY_MAX_PATTERN_NAMES = 65536 };

// The compile hook's value for the regular-expression text of the words, or
// null (vyqerrno 249 for a refused pattern; without a hook vyqerrno is left
// as it was). A text with a word that is exactly "*" gives an allocated empty
// text instead, which the caller frees with free().
void* convertToRegExp(const char* pattern);
// The pattern words of the member text (plain names are passed over) split
// into the include and the exclude ("~") side and converted; either result
// stays null when its side has no words. 0, or -1 (vyqerrno 55 or 97). What
// was set is the caller's, also after a failure.
int handleRegMember(const char* member, void** include, void** exclude);
// 1 with a new text of the words rewritten into patterns the conversion
// accepts (each word after a blank), or 0 with nothing set.
int preprocess_reg_exp(const char* text, char** result);
// The number of ","-separated items of the word and a new text: a blank and
// the word, or its bracket-list split.
int split_multi_pattern(const char* word, char** result);
// prefix[range]suffix as one or more bracket words without zero-padded
// ranges, each followed by a blank. The suffix may be null.
char* adjust_reg_exp(const char* prefix, const char* range, const char* suffix);
void split_range(const char* range, char** low, char** high);
int extract_leading_zeros(const char* range, char** result);
// 2 when the range must be split, 0 when it cannot be, 1 otherwise.
int rangeNeedsSplit(const char* range);
// The alternation of the decimal numbers low to high (low below high) and of
// a digit range; both texts are replaced by the next call.
const char* numRangeToRegExp(int low, int high);
const char* digitRangeText(int low, int high);

// The host list with its "~" exclusions applied: the number of hosts removed
// (0 when nothing was excluded), or -1 (out of memory), -2 (syntax), -3
// (nothing left). With preferences set, "+digits" after a host is kept. A
// name excluded that is neither a host nor a group is removed from the
// caller's list as well.
int resolveBatchNegHosts(const char* text, char** result, int preferences, char** callerList);
// 0 with a new text of the host group's members, each followed by a blank;
// -1 (vyqerrno 55).
int expandHostgroup(char** result, const char* group);
// Removes the first word of the blank-separated list equal to the word (a "+"
// suffix and a leading "~" ignored; with sameHost, a word naming the same host
// counts too). 1, or 0 for null arguments.
int removeWordFromList(char** list, const char* word, int sameHost);
