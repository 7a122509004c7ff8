#pragma once

// Scanners that take the next word or token of a text through a cursor (the
// address of a pointer into the text, advanced past what was taken). Results
// live in per-thread buffers that the scanner's next call in the same thread
// overwrites; every result is terminated and bounded by its buffer.

// The next word (leading white space skipped), at most 4095 characters; a
// longer word comes back in pieces. Null when nothing is left.
char* takeNextWord_(char** cursor);
// The same into the caller's buffer, at most size - 1 characters.
char* nextWordToBuf_(char** cursor, char* buffer, int size);
// A word up to white space, ",", "[", "]" or the end; null when empty (the
// cursor then stands on the stop character).
char* nextListWord_(char** cursor);
// The same under the name the submission and configuration code use.
char* nextKeyword_(char** cursor);
// One leading "=", ":" or blank skipped, then the characters up to the next
// ":" or "=" (at most 511); the cursor stays on that delimiter. Null at the
// end of the text or for a longer word.
char* nextKeyValueWord_(char** cursor);
// White space skipped, then a word up to white space; a word that opens with
// one of the delimiter characters runs to that character's next occurrence
// (both included, white space kept), or to the end. Null at the end.
char* nextWordDelim_(char** cursor, const char* delimiters);
// As takeNextWord_, but from a "[" to the next "]" white space is neither a
// stop nor copied.
char* nextWordBracket_(char** cursor);
char* nextWordBracketToBuf_(char** cursor, char* buffer, int size);
// The white space before the next word and the word, copied unchanged.
char* nextWordKeepBlanks_(char** cursor);
// Delimiters skipped, then characters up to a delimiter; null when empty. A
// token longer than the 4607-character buffer comes back in pieces.
char* nextTokenDelim_(char** cursor, const char* delimiters);
// The same in a growing buffer; vyerrno 23 and null when memory runs out.
char* nextTokenDelimAlloc_(char** cursor, const char* delimiters);
// A token quoted with one of the quote characters, or a plain token up to a
// blank or a quote character. vyerrno 126 for an unterminated, empty, blank or
// over-long (2047 characters) quoted token.
char* nextQuotedToken_(char** cursor, const char* quotes);
// A plain word, or the words between the opening and closing character joined
// by single blanks; vyerrno 68 for an unterminated value.
char* getDelimitedValue_(char** cursor, char open, char close);
char* getDelimitedValueKeepBlanks_(char** cursor, char open, char close);
char* getDelimitedValueNested_(char** cursor, char open, char close);
// The characters between the delimiters without white space; a plain word
// comes back with vyerrno 126.
char* getBracketedNoBlanks_(char** cursor, char open, char close);
// The same with the delimiters given as texts ("[" and "]"): the first
// character of each counts.
inline char* nextBracketGroup_(char** cursor, const char* open, const char* close) {
    return getBracketedNoBlanks_(cursor, open != nullptr ? open[0] : '[',
                                 close != nullptr ? close[0] : ']');
}
// A copy with the blanks between "[" and "]" removed (released at the next
// call); a text without "[" comes back as a new copy that the caller owns.
char* squeezeBracketBlanks_(const char* text);
int hasAnyChar_(const char* text, const char* set);
const char* lastOccurrence_(const char* text, const char* pattern);
// Splits a command line into new token copies ('...' keeps blanks) with extra
// unset places at the end; the count, -1 for a null argument, -2 for no token
// or a failure.
int parseString2Tokens(const char* text, int extra, char*** tokens, int* count);
