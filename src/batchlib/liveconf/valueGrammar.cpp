/*
 * Reads the text of a configuration value into a table of distinct items, with the form they were
 * written in and the kinds of value met. LiC_parseValue clears the result and starts
 * Parser::value, which descends through the grammar while Scanner supplies one token of lookahead.
 * Each parsing method starts on its first token and, on success, leaves the scanner on the first
 * one it did not use. A failure is kept in the parser and tested with failed() before further
 * work, so it travels up without return codes. Item texts are copies owned by the result until
 * LiC_freeParsedValue releases them, also after a failed parse.
 */
#include "batchlib/liveconf/valueGrammar.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

// The scanner takes the longest token at each place (the earlier pattern on
// equal length) and the parser reads the grammar below by descent, applying
// its rules in the order a bottom-up parser reduces them, so the rule trace
// reads the same as the grammar's own:
//
//   value : def_string | "(" def_string ")" | "(" ")"
//   def_string : normal_def_string | encap_def_string | "-" | "!"
//   encap_def_string : q_encap_def_string | normal_encap_def_string
//   normal_def_string : normal_item | normal_def_string normal_item
//   q_encap_def_string : USER_SHARES "[" normal_encap_def_string "]"
//                      | USER_SHARES empty_encap_item
//   normal_encap_def_string : empty_encap_item | encap_item_list
//   encap_item_list : encap_item | encap_item_list encap_item
//   encap_item : "[" normal_item "," INTVAL "]" | "[" normal_item "," PERCENTAGE "]"
//   empty_encap_item : "[" "]"
//   normal_item : str_value | num_value | rang_value | HOSTRESVAL | GRPADMRS
//               | group_admin | PERCENTAGE
//   str_value : NORMALWORD | EXCLWORD | ALL | ALLREMOTE | OTHERS | RANGE | STAR
//   num_value : INTVAL | FLOATVAL
//   rang : RANGE | INTVAL | rang "," rang        (right-associative)
//   rang_value : normal_item "[" rang "]"
//   group_admin : normal_item grp_admin_rights
//   grp_admin_rights : "[" GRPADMRS "]" | "[" GRPADMRS "," GRPADMRS "]"
//
// Lists are read in loops, so no value is too long for the parser.

namespace {

// The order of these names decides nothing; on equal length it is the order of the consider calls
// in Scanner::next that counts. No grammar rule takes T_BAD, so it ends in a syntax error.
enum Token {
    T_END,
    T_BAD,
    T_OTHERS,
    T_ALL,
    T_ALLREMOTE,
    T_USER_SHARES,
    T_GRPADMRS,
    T_LPAREN,
    T_RPAREN,
    T_LBRACK,
    T_RBRACK,
    T_COMMA,
    T_DASH,
    T_BANG,
    T_STAR,
    T_RANGE,
    T_HOSTRESVAL,
    T_PERCENTAGE,
    T_INTVAL,
    T_FLOATVAL,
    T_EXCLWORD,
    T_NORMALWORD,
};

// The rules by number, as the trace prints them; rule 20 prints nothing.
const char* const ruleNames[44] = {
    nullptr,
    "value:def_string",
    "value:encap_def_string",
    "value:empty",
    "def_string:normal_def_string",
    "def_string:encap_def_string",
    "def_string:-",
    "def_string:!",
    "encap_def_string:q_encap_def_string",
    "encap_def_string:normal_encap_def_string",
    "normal_def_string:normal_item",
    "normal_def_string:recursion",
    "q_encap_def_string:unempty",
    "q_encap_def_string:empty",
    "normal_encap_def_string: empty_encap_item",
    "normal_encap_def_string: encap_item_list",
    "encap_item_list: encap_item",
    "encap_item_list: recursion",
    "encap_item:INT",
    "encap_item:PERC",
    nullptr,
    "normal_item:str_value",
    "normal_item:num_value",
    "normal_item:rang_value",
    "normal_item:HOSTRESVAL",
    "normal_item:GRPADMRS",
    "normal_item:group_admin",
    "normal_item:PERCENTAGE",
    "str_value:NORMALWORD",
    "str_value:EXCLWORD",
    "str_value:ALL",
    "str_value:ALLREMOTE",
    "str_value:OTHERS",
    "str_value:RANGE",
    "str_value:STAR",
    "num_value:INTVAL",
    "num_value:FLOATVAL",
    "rang: RANGE",
    "rang: INTVAL",
    "rang: recursion",
    "rang_value",
    "group_admin",
    "grp_admin_rights:single_right",
    "grp_admin_rights:two_rights",
};

// Once the environment asked for the trace, it stays on for the process.
std::atomic<bool> traceOn{false};

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Digits, "-", "." and "*" may begin a word, so words overlap with numbers, ranges and the star.
// "node-1" is one word, while "5" matches both as word and integer and is settled by the order in
// Scanner::next.
bool isWordStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' ||
           c == '\\' || c == '.' || c == '*' || c == '-';
}
// "@" and "/" may continue a word but not begin one: "grp@" is a single word, while a value
// starting with "@" matches no pattern.
bool isWordChar(unsigned char c) {
    return isWordStart(c) || c == '@' || c == '/';
}

size_t digitsAt(const char* s) {
    size_t n = 0;
    while (isDigit(static_cast<unsigned char>(s[n]))) {
        ++n;
    }
    return n;
}

// Tests just the beginning of the text. "allhosts" gives 3 for "all", but the word pattern gives 8
// and wins as the longer match.
size_t matchKeyword(const char* s, const char* word) {
    size_t n = strlen(word);
    return strncmp(s, word, n) == 0 ? n : 0;
}

size_t matchWord(const char* s) {
    if (!isWordStart(static_cast<unsigned char>(s[0]))) {
        return 0;
    }
    size_t n = 1;
    while (isWordChar(static_cast<unsigned char>(s[n]))) {
        ++n;
    }
    return n;
}

// digits, blanks, "-", blanks, digits.
size_t matchRange(const char* s) {
    // "1 - 5" matches with all 5 characters. "1-5" is as long as a word as it is as a range, and
    // the range wins because it is considered earlier; "1-5a" is longer as a word and becomes one.
    size_t n = digitsAt(s);
    if (n == 0) {
        return 0;
    }
    while (s[n] == ' ') {
        ++n;
    }
    if (s[n] != '-') {
        return 0;
    }
    ++n;
    while (s[n] == ' ') {
        ++n;
    }
    size_t tail = digitsAt(s + n);
    // Without digits after the "-" there is no range, and the leading number is left to the other
    // patterns.
    return tail == 0 ? 0 : n + tail;
}

// An optional "-", digits, an optional "." with digits; any part may be
// missing, so the number may be empty.
size_t matchSignedNumber(const char* s) {
    // "-1.5" gives 4, "-." gives 2 and a text that starts with none of these parts gives 0. A
    // result of 0 is therefore no error here, and the caller must look for something else, as
    // matchHostResVal does with the "/".
    size_t n = s[0] == '-' ? 1 : 0;
    n += digitsAt(s + n);
    if (s[n] == '.') {
        n += 1 + digitsAt(s + n + 1);
    }
    return n;
}

// A load threshold pair. Its numbers may be empty, so a "/" standing alone
// is one too: "1.0 / 2.0" reads as three items and reaches the threshold
// check, which tells how to write it.
size_t matchHostResVal(const char* s) {
    size_t n = matchSignedNumber(s);
    if (s[n] != '/') {
        return 0;
    }
    // "1.0/2.0" gives 3 + 1 + 3 = 7. The word pattern also takes 7 characters, so the pair depends
    // on being considered before the word.
    return n + 1 + matchSignedNumber(s + n + 1);
}

// A leading zero is a number by itself. "007" gives 1 here but 3 as a word, so it is read as a
// word and does not count as a number.
size_t matchIntval(const char* s) {
    if (s[0] == '0') {
        return 1;
    }
    return s[0] >= '1' && s[0] <= '9' ? digitsAt(s) : 0;
}

size_t matchPercentage(const char* s) {
    size_t n = matchIntval(s);
    // Leading zeros rule a percentage out: in "05%" the integer stops after "0", where no "%"
    // follows. No upper limit is set, so "150%" matches.
    return n != 0 && s[n] == '%' ? n + 1 : 0;
}

// Digits may be missing on either side of the point: "5." and ".5" both give 2. A second point
// makes the word longer, so "1.5.2" is a word.
size_t matchFloat(const char* s) {
    size_t n = digitsAt(s);
    if (s[n] != '.') {
        return 0;
    }
    return n + 1 + digitsAt(s + n + 1);
}

// The mark counts as part of the match, so the recorded item text begins with it: "~ann" gives 4.
// A mark with no word after it gives 0.
size_t matchExclWord(const char* s) {
    if (s[0] != '~' && s[0] != '!') {
        return 0;
    }
    size_t n = matchWord(s + 1);
    return n == 0 ? 0 : n + 1;
}

// The token is written only when the answer is 1; for other characters it keeps what it held.
size_t matchSingle(const char* s, Token* token) {
    switch (s[0]) {
        case '(':
            *token = T_LPAREN;
            return 1;
        case ')':
            *token = T_RPAREN;
            return 1;
        case '[':
            *token = T_LBRACK;
            return 1;
        case ']':
            *token = T_RBRACK;
            return 1;
        case ',':
            *token = T_COMMA;
            return 1;
        case '-':
            *token = T_DASH;
            return 1;
        case '!':
            *token = T_BANG;
            return 1;
        default:
            return 0;
    }
}

// The current token is a pointer and a length into the value, not a copy. The value must outlive
// the scan, and the text has no terminator of its own. A new scanner holds T_END until next() is
// called once.
struct Scanner {
    const char* at;
    Token token = T_END;
    const char* text = nullptr;  // where the token's text starts
    size_t length = 0;

    // The next token; T_BAD for a character no token takes, which ends the
    // scan.
    void next() {
        // Blanks, tabs and newlines separate tokens and are otherwise ignored, so "ann bob" is two
        // items.
        while (*at == ' ' || *at == '\t' || *at == '\n') {
            ++at;
        }
        text = at;
        // The position stays on the terminator, so asking again gives T_END again.
        if (*at == '\0') {
            token = T_END;
            length = 0;
            return;
        }
        Token best = T_BAD;
        size_t longest = 0;
        auto consider = [&](Token candidate, size_t n) {
            if (n > longest) {  // equal length: the earlier pattern stays
                best = candidate;
                longest = n;
            }
        };
        // The keywords must come before the word pattern, which matches them at the same length.
        // "allremote" gives 3 for "all", 9 for the full keyword and 9 as a word, and the keyword
        // stays because it came first.
        consider(T_OTHERS, matchKeyword(at, "others"));
        consider(T_ALL, matchKeyword(at, "all"));
        consider(T_ALLREMOTE, matchKeyword(at, "allremote"));
        consider(T_USER_SHARES, matchKeyword(at, "USER_SHARES"));
        consider(T_GRPADMRS, matchKeyword(at, "full"));
        consider(T_GRPADMRS, matchKeyword(at, "usershares"));
        Token single = T_BAD;
        consider(single, matchSingle(at, &single));
        consider(T_STAR, at[0] == '*' ? 1 : 0);
        consider(T_RANGE, matchRange(at));
        consider(T_HOSTRESVAL, matchHostResVal(at));
        consider(T_PERCENTAGE, matchPercentage(at));
        consider(T_INTVAL, matchIntval(at));
        consider(T_FLOATVAL, matchFloat(at));
        consider(T_EXCLWORD, matchExclWord(at));
        consider(T_NORMALWORD, matchWord(at));
        token = best;
        length = longest;
        // For T_BAD the length is 0 and the position does not move, so further calls stay on the
        // same character.
        at += longest;
    }
};

// LiC_parseValue fills this with a braced list, so the first four fields must keep their order.
// The result is borrowed from the caller and must have been cleared before parsing.
struct Parser {
    Scanner scan;
    int keyFlags;
    bool trace;
    LiC_parsedValue* out;
    // Slots allocated for the items, as opposed to numItems, the slots in use. It starts at 0 to
    // agree with the cleared result.
    int capacity = 0;
    int failure = LIC_VALUE_OK;

    bool failed() const { return failure != LIC_VALUE_OK; }
    void syntaxError() {
        // The first failure stays, so a lack of memory is not turned into a syntax error by a
        // later mismatch.
        if (!failed()) {
            failure = LIC_VALUE_SYNTAX;
        }
    }
    // Only prints; parsing does not depend on it. A wrong rule number would spoil the trace, or
    // read past the name table.
    void reduce(int rule) {
        if (trace && ruleNames[rule] != nullptr) {
            fputs(ruleNames[rule], stdout);
            fputc('\n', stdout);
        }
    }
    bool accept(Token token) {
        // On a mismatch the scanner stays where it is and the failure is set, so callers have only
        // to return.
        if (scan.token != token) {
            syntaxError();
            return false;
        }
        scan.next();
        return true;
    }

    // A text already in the table counts once more; a new one is appended.
    void record(const char* text, size_t length) {
        // The length is compared first because the new text has no terminator; without that "ann"
        // would match the start of "anna". The list "ann bob ann" ends with two entries, ann
        // counted twice and bob once.
        for (int i = 0; i < out->numItems; ++i) {
            if (strlen(out->items[i].text) == length &&
                strncmp(out->items[i].text, text, length) == 0) {
                ++out->items[i].count;
                return;
            }
        }
        // The table grows from 8 to 16 to 32 slots, so the ninth distinct item causes the first
        // move.
        if (out->numItems == capacity) {
            int grown = capacity == 0 ? 8 : capacity * 2;
            auto* items = static_cast<LiC_valueItem*>(
                realloc(out->items, static_cast<size_t>(grown) * sizeof(LiC_valueItem)));
            // A failed realloc leaves the old block valid. It is still in the result, so the items
            // gathered so far can be released.
            if (items == nullptr) {
                failure = LIC_VALUE_NO_MEMORY;
                return;
            }
            out->items = items;
            capacity = grown;
        }
        char* copy = strndup(text, length);
        if (copy == nullptr) {
            failure = LIC_VALUE_NO_MEMORY;
            return;
        }
        // The count goes up only once the copy exists, so no entry below numItems has a null text.
        out->items[out->numItems++] = {copy, 1};
    }

    // Must name the same tokens as the cases in item(). One missing here would end a list early
    // and make value() refuse what is left over.
    static bool startsItem(Token token) {
        switch (token) {
            case T_NORMALWORD:
            case T_EXCLWORD:
            case T_ALL:
            case T_ALLREMOTE:
            case T_OTHERS:
            case T_RANGE:
            case T_STAR:
            case T_INTVAL:
            case T_FLOATVAL:
            case T_HOSTRESVAL:
            case T_GRPADMRS:
            case T_PERCENTAGE:
                return true;
            default:
                return false;
        }
    }

    // An item and the bracketed ranges or rights after it; its name is its
    // leading token.
    void item(const char** name, size_t* length) {
        *name = scan.text;
        *length = scan.length;
        // Numbers and percentages set a kind, which LiC_checkValue later compares with the flags
        // of the key. Words, ranges and threshold pairs set none.
        switch (scan.token) {
            case T_NORMALWORD:
                reduce(28), reduce(21);
                break;
            case T_EXCLWORD:
                reduce(29), reduce(21);
                break;
            case T_ALL:
                reduce(30), reduce(21);
                break;
            case T_ALLREMOTE:
                reduce(31), reduce(21);
                break;
            case T_OTHERS:
                reduce(32), reduce(21);
                break;
            case T_RANGE:
                reduce(33), reduce(21);
                break;
            case T_STAR:
                reduce(34), reduce(21);
                break;
            case T_INTVAL:
                out->kinds |= LIC_KIND_NUMBER;
                reduce(35), reduce(22);
                break;
            case T_FLOATVAL:
                out->kinds |= LIC_KIND_NUMBER;
                reduce(36), reduce(22);
                break;
            case T_HOSTRESVAL:
                reduce(24);
                break;
            case T_GRPADMRS:
                reduce(25);
                break;
            case T_PERCENTAGE:
                out->kinds |= LIC_KIND_PERCENT;
                reduce(27);
                break;
            default:
                syntaxError();
                return;
        }
        scan.next();
        // Brackets may follow one another, as in "node[1-5][7]". The name was taken before
        // scanning on, so what is recorded is "node" without its ranges.
        while (!failed() && scan.token == T_LBRACK) {
            scan.next();
            // The first token inside the brackets decides: a right leads to adminRights, which
            // takes the closing bracket itself, while after ranges() it is taken here.
            if (scan.token == T_GRPADMRS) {
                adminRights();
            } else {
                ranges();
                if (accept(T_RBRACK)) {
                    reduce(40), reduce(23);
                }
            }
        }
    }

    // After "[": one right or two, and "]".
    void adminRights() {
        scan.next();
        bool two = false;
        if (scan.token == T_COMMA) {
            scan.next();
            two = accept(T_GRPADMRS);
            if (!two) {
                return;
            }
        }
        if (!accept(T_RBRACK)) {
            return;
        }
        reduce(two ? 43 : 42);
        // Set only when the closing bracket was found, so a broken rights list does not mark the
        // value as a group admin.
        out->kinds |= LIC_KIND_GROUP_ADMIN;
        reduce(41), reduce(26);
    }

    // rang "," rang groups to the right: every range first, then the joins.
    void ranges() {
        int count = 0;
        // For "1-3,5,7-9" the trace shows RANGE, INTVAL, RANGE and then two joins, as three parts
        // need two. A comma with nothing after it comes back to the top of the loop and fails
        // there.
        for (;;) {
            if (scan.token == T_RANGE) {
                reduce(37);
            } else if (scan.token == T_INTVAL) {
                reduce(38);
            } else {
                syntaxError();
                return;
            }
            ++count;
            scan.next();
            if (scan.token != T_COMMA) {
                break;
            }
            scan.next();
        }
        while (--count > 0) {
            reduce(39);
        }
    }

    void listItems() {
        const char* name;
        size_t length;
        // The first item is required, so a value of blanks alone reaches this with T_END and is a
        // syntax error.
        item(&name, &length);
        if (failed()) {
            return;
        }
        record(name, length);
        out->form = LIC_FORM_LIST;
        reduce(10);
        while (!failed() && startsItem(scan.token)) {
            item(&name, &length);
            // A failed item is not recorded, but those before it stay in the table until the
            // caller frees the result.
            if (failed()) {
                return;
            }
            record(name, length);
            out->form = LIC_FORM_LIST;
            reduce(11);
        }
    }

    // After "[": [name, share].
    void shareItem() {
        const char* name;
        size_t length;
        item(&name, &length);
        if (failed() || !accept(T_COMMA)) {
            return;
        }
        // The share is noted before scan.next() overwrites the token. Only its type and whether it
        // is zero are kept; the number itself is not stored in the result.
        Token share = scan.token;
        bool zero = share == T_INTVAL && scan.length == 1 && scan.text[0] == '0';
        if (share != T_INTVAL && share != T_PERCENTAGE) {
            syntaxError();
            return;
        }
        scan.next();
        if (!accept(T_RBRACK)) {
            return;
        }
        // Applies to integer shares alone: under this rule a share of 0 is refused, while 0%
        // passes. The refusal is an ordinary syntax error and comes before the name is recorded.
        if (share == T_INTVAL && zero && (keyFlags & LIC_RULE_NO_ZERO_SHARE) != 0) {
            syntaxError();
            return;
        }
        out->kinds |= share == T_INTVAL ? LIC_KIND_SHARE_INT : LIC_KIND_SHARE_PERCENT;
        record(name, length);
        out->form = LIC_FORM_SHARE;
        reduce(share == T_INTVAL ? 18 : 19);
    }

    // At "[": "[" "]", or share items.
    void shareList() {
        // Cannot fail, since both callers come here only with "[" as the current token.
        accept(T_LBRACK);
        if (scan.token == T_RBRACK) {
            // Empty brackets record no item and leave the form as it was cleared; the caller still
            // sets the kind.
            scan.next();
            reduce(14);
            return;
        }
        shareItem();
        if (failed()) {
            return;
        }
        reduce(16);
        // Share items follow each other without a comma; a further "[" is what starts the next
        // one.
        while (!failed() && scan.token == T_LBRACK) {
            scan.next();
            shareItem();
            if (!failed()) {
                reduce(17);
            }
        }
        if (!failed()) {
            reduce(15);
        }
    }

    // At USER_SHARES: USER_SHARES[] or USER_SHARES[<share list>].
    void userShares() {
        scan.next();
        if (!accept(T_LBRACK)) {
            return;
        }
        if (scan.token == T_RBRACK) {
            scan.next();
            reduce(13);
            return;
        }
        // Keeps the condition shareList relies on. The outer brackets must hold bracketed items,
        // so USER_SHARES[ann] is refused here while USER_SHARES[[ann, 3]] goes on.
        if (scan.token != T_LBRACK) {
            syntaxError();
            return;
        }
        shareList();
        if (!failed() && accept(T_RBRACK)) {
            reduce(12);
        }
    }

    void defString() {
        switch (scan.token) {
            case T_DASH:
            case T_BANG:
                // A dash or bang standing alone counts as a number for the kind check and adds no
                // item to the table.
                out->kinds |= LIC_KIND_NUMBER;
                reduce(scan.token == T_DASH ? 6 : 7);
                scan.next();
                return;
            case T_USER_SHARES:
                userShares();
                if (!failed()) {
                    // Added to the kinds set by the share items: USER_SHARES[[ann, 3]] ends with
                    // both LIC_KIND_USER_SHARES and LIC_KIND_SHARE_INT. A key with flags must
                    // allow both, or the value is refused.
                    out->kinds |= LIC_KIND_USER_SHARES;
                    reduce(8), reduce(5);
                }
                return;
            case T_LBRACK:
                shareList();
                if (!failed()) {
                    out->kinds |= LIC_KIND_SHARE_LIST;
                    reduce(9), reduce(5);
                }
                return;
            default:
                listItems();
                if (!failed()) {
                    reduce(4);
                }
        }
    }

    void value() {
        // Loads the first token; the scanner starts on T_END, which would make every value look
        // empty.
        scan.next();
        if (scan.token == T_LPAREN) {
            scan.next();
            if (scan.token == T_RPAREN) {
                scan.next();
                reduce(3);
            } else {
                defString();
                if (!failed() && accept(T_RPAREN)) {
                    reduce(2);
                }
            }
        } else {
            defString();
            if (!failed()) {
                reduce(1);
            }
        }
        // A complete value must use up the whole text. In "ann USER_SHARES" the list stops before
        // USER_SHARES, which starts no item, and the rest makes the value a syntax error.
        if (!failed() && scan.token != T_END) {
            syntaxError();
        }
    }
};

}  // namespace

int LiC_parseValue(const char* value, int keyFlags, LiC_parsedValue* parsed) {
    if (parsed == nullptr) {
        return LIC_VALUE_SYNTAX;
    }
    // Cleared before the value is tested, so the caller may free the result after a failure as
    // well. Items from an earlier parse would be lost here, so they must be freed before the
    // struct is used again.
    memset(parsed, 0, sizeof *parsed);
    if (value == nullptr) {
        return LIC_VALUE_SYNTAX;
    }
    const char* debug = getenv("VYQ_LIVCONF_SYNTAX_DEBUG");
    // Only the exact text "Y" turns the trace on. A later change of the variable does not turn it
    // off, as the flag is never reset.
    if (debug != nullptr && strcmp(debug, "Y") == 0) {
        traceOn = true;
    }
    Parser parser{Scanner{value}, keyFlags, traceOn.load(), parsed};
    parser.value();
    if (parser.trace) {
        fflush(stdout);
    }
    return parser.failure;
}

void LiC_freeParsedValue(LiC_parsedValue* parsed) {
    if (parsed == nullptr) {
        return;
    }
    for (int i = 0; i < parsed->numItems; ++i) {
        free(parsed->items[i].text);
    }
    free(parsed->items);
    // Clearing the struct makes a second call find nothing to free. The struct itself remains the
    // caller's.
    memset(parsed, 0, sizeof *parsed);
}
