/*
 * Changes the value of one key inside an item's token list, leaving the surrounding tokens as they
 * are. LiC_updateOneKeyInItem finds the old value tokens, measures their layout, has the new text
 * cut into tokens and puts these in their place; a key that is not there yet goes through
 * LiC_addNewKeyToSection. The section type steers the work: an 'H' item holds its own key lines,
 * while a 'V' item is a table row, so a new key there means a new column in the title and the
 * rows. Rows are found through the item table of LiC_Psis_confMappingFile, whose keys are the data
 * of the item lines. Token data is mostly handed from one token to another rather than copied, so
 * a source token must be emptied before its list is destroyed.
 */
#include "batchlib/liveconf/itemEdits.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/confTokens.h"
#include "batchlib/liveconf/valueLayout.h"

namespace {

bool isFairshare(const char* key) {
    return strcmp(key, "FAIRSHARE") == 0;
}

bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\f';
}

// The token is gone afterwards, so a caller walking the list has to fetch forw before the call.
void removeToken(vyList* list, LiC_itemInfoEntry* t) {
    listRemoveEntry(list, LiC_asEntry_(t));
    LiC_freeItemInfoEntry(LiC_asEntry_(t));
}

LiC_itemInfoEntry* firstValue(vyList* list) {
    for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != LiC_tokenHead_(list); t = t->forw) {
        if (LiC_isValueToken_(t)) {
            return t;
        }
    }
    return nullptr;
}

LiC_itemInfoEntry* lastValue(vyList* list) {
    for (auto* t = reinterpret_cast<LiC_itemInfoEntry*>(list->back); t != LiC_tokenHead_(list);
         t = t->back) {
        if (LiC_isValueToken_(t)) {
            return t;
        }
    }
    return nullptr;
}

// Moves the data of the token into the one given; the token keeps nothing.
void takeData(LiC_itemInfoEntry* into, LiC_itemInfoEntry* from) {
    // Whatever the receiving token held is overwritten without being freed, so it must be empty.
    // Emptying the source lets its list be destroyed without taking the data along.
    into->data = from->data;
    into->isSubList = from->isSubList;
    from->data = nullptr;
    from->isSubList = 0;
}

void failed(const char* fn, const char* what) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", fn, what);
}

// Removes every line of an 'H' item that sets the key, continuation lines
// included.
void removeKey(vyList* list, const char* key) {
    LiC_itemInfoEntry* head = LiC_tokenHead_(list);
    LiC_itemInfoEntry* lineStart = LiC_firstToken_(list);
    bool matching = false;
    bool continued = false;
    for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != head;) {
        LiC_itemInfoEntry* next = t->forw;
        if (t->type == LIC_TOK_KEY && !t->isSubList &&
            strcasecmp(static_cast<char*>(t->data), key) == 0) {
            matching = true;
        } else if (t->type == LIC_TOK_CONTINUE) {
            continued = true;
        } else if (t->type == LIC_TOK_NEWLINE) {
            // A newline after a continuation mark does not end the setting, so the matching state
            // is carried on to the next physical line.
            if (continued) {
                continued = false;
            } else {
                if (matching) {
                    // After the first line, lineStart is the newline that closed the line before.
                    // In A=1, B=2, C=3, removing B drops the newline after A together with B=2,
                    // and the newline after B then closes A. The first line has no newline ahead
                    // of it, so its own is removed as well.
                    bool atFirst = lineStart == LiC_firstToken_(list);
                    for (LiC_itemInfoEntry* r = lineStart; r != t;) {
                        LiC_itemInfoEntry* gone = r;
                        r = r->forw;
                        removeToken(list, gone);
                    }
                    if (atFirst) {
                        removeToken(list, t);
                        t = nullptr;
                    }
                    matching = false;
                }
                // When the first line went, its newline token is already freed, and the next line
                // starts at the new head of the list.
                lineStart = t != nullptr ? t : LiC_firstToken_(list);
            }
        }
        t = next;
    }
}

// Blanks at either end do not count: " u1 " gives false, "u1 u2" and "[u1" give true.
bool needsBrackets(const char* value) {
    std::string v(value);
    size_t first = 0;
    while (first < v.size() && isBlankChar(v[first])) {
        ++first;
    }
    size_t last = v.size();
    while (last > first && isBlankChar(v[last - 1])) {
        --last;
    }
    for (size_t i = first; i < last; ++i) {
        if (isBlankChar(v[i]) || v[i] == '[') {
            return true;
        }
    }
    return false;
}

}  // namespace

// A value of a table column: the whole bracket list when the value holds
// inner white space or "[", else its first value.
LiC_itemInfoEntry* LiC_makeTableValue_(LiC_section* section, const char* key, const char* value,
                                       const char* fn) {
    // LiC_createBracketValue trims its text in place, so it gets a copy. needsBrackets reads the
    // same copy, which is why it is freed only afterwards.
    char* copy = strdup(value);
    vyList* list = copy != nullptr ? LiC_createBracketValue(section, copy) : nullptr;
    bool whole = copy != nullptr && needsBrackets(copy);
    free(copy);
    if (list == nullptr) {
        failed(fn, "LiC_createBracketValue");
        return nullptr;
    }
    LiC_itemInfoEntry* token = LiC_newToken_(LIC_TOK_VALUE, nullptr, key);
    LiC_itemInfoEntry* first = firstValue(list);
    // A single value must yield at least one value token; a whole list is accepted even without
    // one.
    if (token == nullptr || (!whole && first == nullptr)) {
        failed(fn, token == nullptr ? "calloc" : "LiC_getFirstValidValue");
        LiC_freeItemInfoEntry(LiC_asEntry_(token));
        listDestroy(list, LiC_freeItemInfoEntry);
        return nullptr;
    }
    // The list now belongs to the token. "u1 u2" ends up as one sub-list token, whereas "u1" gives
    // a plain token and the rest of its list is destroyed below.
    if (whole) {
        token->data = list;
        token->isSubList = 1;
        return token;
    }
    takeData(token, first);
    listDestroy(list, LiC_freeItemInfoEntry);
    return token;
}

// Both ends are inclusive, and both are null when the key is not found. In an 'H' item the last
// setting that has a value wins: with A=1 followed by A=2 3 the range runs from 2 to 3. In a 'V'
// item it spans the first to the last value carrying the key.
int LiC_findEntryFromItem(LiC_item* item, const char* key, LiC_itemInfoEntry** begin,
                          LiC_itemInfoEntry** end) {
    static const char fn[] = "LiC_findEntryFromItem";
    if (item == nullptr || key == nullptr || begin == nullptr || end == nullptr) {
        vy_syslog(LOG_ERR, "%s: null pItem, key, begin or end", fn);
        return -1;
    }
    *begin = *end = nullptr;
    vyList* list = item->itemInfoList;
    char type = item->section != nullptr ? item->section->sectionType : 0;
    if (type == 'H') {
        LiC_itemInfoEntry* b = nullptr;
        LiC_itemInfoEntry* e = nullptr;
        bool inKey = false;
        for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != LiC_tokenHead_(list); t = t->forw) {
            if (t->type == LIC_TOK_KEY) {
                // A range is stored when the next key begins, and the test after the loop stores
                // the final one. A later setting without values therefore does not displace an
                // earlier one.
                if (b != nullptr) {
                    *begin = b;
                    *end = e;
                }
                b = e = nullptr;
                inKey = !t->isSubList && strcasecmp(static_cast<char*>(t->data), key) == 0;
            } else if (inKey && t->type == LIC_TOK_VALUE) {
                // For FAIRSHARE, plain words ahead of the bracketed list are passed over, so begin
                // is the sub-list itself. LiC_fairshareStart_ gets back to the skipped word.
                if (b == nullptr && !(isFairshare(key) && !t->isSubList)) {
                    b = t;
                }
                if (b != nullptr) {
                    e = t;
                }
            }
        }
        if (b != nullptr) {
            *begin = b;
            *end = e;
        }
    } else if (type == 'V') {
        for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != LiC_tokenHead_(list); t = t->forw) {
            if (LiC_isValueToken_(t) && t->key != nullptr && strcasecmp(t->key, key) == 0) {
                if (*begin == nullptr) {
                    *begin = t;
                }
                *end = t;
            }
        }
    } else {
        vy_syslog(LOG_ERR, "%s: section type <%d> is wrong", fn, type);
        return -1;
    }
    if (*begin == nullptr) {
        *end = nullptr;
        if (LiC_logOn_()) {
            vy_syslog(LOG_DEBUG, "%s: key named <%s> not found in item", fn, key);
        }
        return -1;
    }
    return 0;
}

// Takes the begin found by LiC_findEntryFromItem, which must belong to this item's list. It
// returns the first value of the same setting, or begin itself when none stands ahead of it.
LiC_itemInfoEntry* LiC_fairshareStart_(LiC_item* item, LiC_itemInfoEntry* begin) {
    LiC_itemInfoEntry* head = LiC_tokenHead_(item->itemInfoList);
    if (item->section->sectionType == 'H') {
        LiC_itemInfoEntry* t = begin;
        // Goes back to the key token, or to the first token if there is none, then forward to the
        // first value after it.
        while (t->back != head && t->type != LIC_TOK_KEY) {
            t = t->back;
        }
        for (t = t->forw; t != begin; t = t->forw) {
            if (t->type == LIC_TOK_VALUE) {
                return t;
            }
        }
        return begin;
    }
    LiC_itemInfoEntry* first = begin;
    // In a table row the separators between cells are stepped over; the walk ends at the first
    // value with another key or with none.
    for (LiC_itemInfoEntry* t = begin->back; t != head; t = t->back) {
        if (LiC_isValueToken_(t)) {
            if (t->key == nullptr || strcasecmp(t->key, "FAIRSHARE") != 0) {
                break;
            }
            first = t;
        }
    }
    return first;
}

// Returns 0 for yes and -1 for no, so it must be compared with 0 and not used as a truth value. A
// sub-list qualifies when it holds the opening bracket of its kind, "[" for FAIRSHARE and "("
// otherwise, or a further sub-list.
int LiC_isBracketValue(const char* key, LiC_itemInfoEntry* token) {
    if (token == nullptr || !token->isSubList || token->data == nullptr) {
        return -1;
    }
    const char* open = key != nullptr && isFairshare(key) ? "[" : "(";
    auto* list = static_cast<vyList*>(token->data);
    for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != LiC_tokenHead_(list); t = t->forw) {
        if (t->isSubList || (t->type == LIC_TOK_BRACKET && t->data != nullptr &&
                             strcmp(static_cast<char*>(t->data), open) == 0)) {
            return 0;
        }
    }
    return -1;
}

// Returns 0 when done, and also when an argument or the section is null, in which case nothing is
// changed.
int LiC_updateOneKeyInItem(LiC_item* item, const char* key, const char* value) {
    static const char fn[] = "LiC_updateOneKeyInItem";
    if (item == nullptr || key == nullptr || value == nullptr || item->section == nullptr) {
        return 0;
    }
    LiC_section* section = item->section;
    std::string v(value);
    // An empty value removes the key's lines from an 'H' item. Where removal does not fit, that is
    // in a table row, for FAIRSHARE, or in the section "Limit", it is written as "-" instead; for
    // FAIRSHARE this becomes "[-]" after the next step.
    if (v.empty()) {
        if (section->sectionType == 'H' && !isFairshare(key)) {
            if (section->name == nullptr || strcmp(section->name, "Limit") != 0) {
                removeKey(item->itemInfoList, key);
                return 0;
            }
        }
        v = "-";
    }
    if (isFairshare(key)) {
        v = "[" + v + "]";
    }
    LiC_itemInfoEntry* begin = nullptr;
    LiC_itemInfoEntry* end = nullptr;
    // The value is not empty at this point, so LiC_addNewKeyToSection really adds the key and the
    // second lookup has something to find.
    if (LiC_findEntryFromItem(item, key, &begin, &end) != 0) {
        if (LiC_addNewKeyToSection(item, key, v.c_str()) != 0) {
            failed(fn, "LiC_addNewKeyToSection");
            return -1;
        }
        if (LiC_findEntryFromItem(item, key, &begin, &end) != 0) {
            failed(fn, "LiC_findEntryFromItem");
            return -1;
        }
        // A sub-list in a table cell or for FAIRSHARE is laid out by itself; other values are laid
        // out as a range of the item's own list.
        bool sub = begin->isSubList && (section->sectionType == 'V' || isFairshare(key));
        int rc = sub ? LiC_layoutValues(static_cast<vyList*>(begin->data), nullptr, nullptr, 0, 0)
                     : LiC_layoutValues(item->itemInfoList, begin, end, 0, 0);
        if (rc != 0) {
            failed(fn, "LiC_layoutValues");
        }
        return rc;
    }
    int perLine = 0;
    int indent = 0;
    // The old values per line and the indent are measured here because the tokens they are read
    // from are about to be removed. For a bracketed value they come from the inside of the
    // sub-list.
    if (LiC_isBracketValue(key, begin) == 0) {
        auto* sub = static_cast<vyList*>(begin->data);
        auto* last = reinterpret_cast<LiC_itemInfoEntry*>(sub->back);
        perLine = LiC_calcPopularNumber(LiC_firstToken_(sub), last);
        indent = LiC_calcIndent(LiC_firstToken_(sub), last);
    } else {
        perLine = LiC_calcPopularNumber(begin, end->forw);
        indent = LiC_calcIndent(begin, end->forw);
    }
    if (perLine < 0) {
        failed(fn, "LiC_calcPopularNumber");
        return -1;
    }
    if (isFairshare(key) && section->sectionType == 'H') {
        // The word before the bracketed list ("USER_SHARES[...]" written
        // without the outer brackets) is part of the value it replaces.
        begin = LiC_fairshareStart_(item, begin);
    }
    // LiC_createBracketValue works in place, and v is still needed for the bracket test below.
    // Building the new tokens before any old one goes means that a failure here leaves the item
    // unchanged.
    std::string copy = v;
    vyList* fresh = LiC_createBracketValue(section, copy.data());
    if (fresh == nullptr) {
        failed(fn, "LiC_createBracketValue");
        return -1;
    }
    // In a table row the token stays and only its data is exchanged, so the cell keeps its place
    // and its key.
    if (section->sectionType == 'V') {
        if (begin->isSubList) {
            listDestroy(static_cast<vyList*>(begin->data), LiC_freeItemInfoEntry);
        } else {
            free(begin->data);
        }
        // The data has just been freed; clearing the pointer and the sub-list mark keeps the token
        // valid until new data arrives.
        begin->data = nullptr;
        begin->isSubList = 0;
        if (needsBrackets(v.c_str())) {
            begin->data = fresh;
            begin->isSubList = 1;
            return LiC_layoutValues(fresh, nullptr, nullptr, 0, 0);
        }
        LiC_itemInfoEntry* first = firstValue(fresh);
        if (first == nullptr) {
            listDestroy(fresh, LiC_freeItemInfoEntry);
            // The cell is filled with "-" on this failure as well, so the row does not lose a
            // column.
            begin->data = strdup("-");
            failed(fn, "LiC_getFirstValidValue");
            return -1;
        }
        takeData(begin, first);
        listDestroy(fresh, LiC_freeItemInfoEntry);
        return 0;
    }
    // Only 'H' items get this far: table rows have returned, and other section types fail in the
    // lookup and in LiC_addNewKeyToSection.
    vyList* list = item->itemInfoList;
    // The token ahead of the range is remembered as the place to insert, since begin itself is
    // freed. It is the list head when the range opens the list.
    LiC_itemInfoEntry* prev = begin->back;
    for (LiC_itemInfoEntry* t = begin;;) {
        LiC_itemInfoEntry* next = t->forw;
        // Both the successor and the comparison with end are taken before the token is freed.
        bool last = t == end;
        removeToken(list, t);
        if (last) {
            break;
        }
        t = next;
    }
    LiC_itemInfoEntry* firstNew = nullptr;
    LiC_itemInfoEntry* at = prev;
    // Only the values are carried over, so the outer brackets added by LiC_createBracketValue do
    // not reach the item.
    for (LiC_itemInfoEntry* t = LiC_firstToken_(fresh); t != LiC_tokenHead_(fresh); t = t->forw) {
        if (!LiC_isValueToken_(t)) {
            continue;
        }
        // Two words, or two sub-lists, get a blank between them. A word followed by a sub-list
        // gets none, which keeps a form such as USER_SHARES[...] joined.
        if (at != LiC_tokenHead_(list) && LiC_isValueToken_(at) && at->isSubList == t->isSubList) {
            LiC_itemInfoEntry* blank = LiC_newToken_(LIC_TOK_BLANKS, " ", nullptr);
            if (blank == nullptr) {
                listDestroy(fresh, LiC_freeItemInfoEntry);
                failed(fn, "calloc");
                return -1;
            }
            listInsertEntryAfter(list, LiC_asEntry_(at), LiC_asEntry_(blank));
            at = blank;
        }
        LiC_itemInfoEntry* moved = LiC_newToken_(LIC_TOK_VALUE, nullptr, nullptr);
        if (moved == nullptr) {
            listDestroy(fresh, LiC_freeItemInfoEntry);
            failed(fn, "calloc");
            return -1;
        }
        // The data moves to a token of the item's own list; the emptied one is destroyed with the
        // fresh list.
        takeData(moved, t);
        listInsertEntryAfter(list, LiC_asEntry_(at), LiC_asEntry_(moved));
        at = moved;
        if (firstNew == nullptr) {
            firstNew = moved;
        }
    }
    listDestroy(fresh, LiC_freeItemInfoEntry);
    if (firstNew == nullptr) {
        return 0;
    }
    int rc = 0;
    // The old layout figures are applied inside the brackets for a FAIRSHARE list, otherwise to
    // the range from the first new token to the last.
    if (strcasecmp(key, "FAIRSHARE") == 0 && firstNew->isSubList) {
        rc = LiC_layoutValues(static_cast<vyList*>(firstNew->data), nullptr, nullptr, perLine,
                              indent);
    } else {
        rc = LiC_layoutValues(list, firstNew, at, perLine, indent);
    }
    if (rc != 0) {
        failed(fn, "LiC_layoutValues");
    }
    return rc;
}

// Finds the newline that ends the setting whose key contains "NAME", so that a new line can go in
// right after it. Null means there is no such key, or no newline ending its setting.
LiC_itemInfoEntry* LiC_findTopPosition(vyList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    LiC_itemInfoEntry* head = LiC_tokenHead_(list);
    bool afterName = false;
    for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != head; t = t->forw) {
        if (t->type == LIC_TOK_KEY && !t->isSubList && t->data != nullptr &&
            strstr(static_cast<char*>(t->data), "NAME") != nullptr) {
            afterName = true;
            continue;
        }
        if (!afterName || t->type != LIC_TOK_NEWLINE) {
            continue;
        }
        bool continued = false;
        // Looks back over the same physical line: a newline behind a continuation mark belongs to
        // the middle of the setting, and the search goes on to a later one.
        for (LiC_itemInfoEntry* b = t->back; b != head && b->type != LIC_TOK_NEWLINE; b = b->back) {
            if (b->type == LIC_TOK_CONTINUE) {
                continued = true;
                break;
            }
        }
        if (!continued) {
            return t;
        }
    }
    return nullptr;
}

namespace {

// True when a comment token contains the key and its text, after leading blanks, backslashes and
// newlines, does not open with "#". The match is a plain substring with case, so a longer word
// containing the key counts too.
bool commentNamesKey(vyList* list, const char* key) {
    for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != LiC_tokenHead_(list); t = t->forw) {
        if (t->type != LIC_TOK_COMMENT || t->isSubList || t->data == nullptr) {
            continue;
        }
        const char* text = static_cast<const char*>(t->data);
        if (strstr(text, key) == nullptr) {
            continue;
        }
        text += strspn(text, " \t\b\f\\\n");
        if (*text != '#') {
            return true;
        }
    }
    return false;
}

int addKeyLine(LiC_item* item, const char* key, const char* value) {
    static const char fn[] = "LiC_addNewKeyToSection";
    // The new setting is written as a text line and cut by the same tokenizer as other item text,
    // giving it the same kinds of tokens. The list pair holds them until they are complete, so a
    // failure does not touch the item.
    std::string line = std::string(key) + "=" + value + "\n";
    vyList* pair = listCreate("new key-value pair");
    if (pair == nullptr ||
        LiC_fillListWithOneItem(line.data(), pair, item->section, 0, nullptr) != 0) {
        failed(fn, "LiC_fillListWithOneItem");
        if (pair != nullptr) {
            listDestroy(pair, LiC_freeItemInfoEntry);
        }
        return -1;
    }
    vyList* list = item->itemInfoList;
    LiC_itemInfoEntry* at = reinterpret_cast<LiC_itemInfoEntry*>(list->back);
    // The new line normally goes to the end. If a comment names the key it goes behind the name
    // line instead, provided that line is found.
    if (commentNamesKey(list, key)) {
        if (LiC_itemInfoEntry* top = LiC_findTopPosition(list)) {
            at = top;
        } else if (LiC_logOn_()) {
            vy_syslog(LOG_DEBUG,
                      "%s: Cannot find top position for new pair <%s> in this item. Put it in "
                      "the rear.",
                      fn, key);
        }
    }
    // Tokens are unlinked one at a time, and the insertion point follows each of them, which
    // preserves their order. The list pair is empty at the end and only its shell is destroyed.
    while (pair->numEnts > 0) {
        vyListEntry* t = pair->forw;
        listRemoveEntry(pair, t);
        // In an empty list the last entry is the head itself, so the first token goes in at the
        // front.
        if (at == LiC_tokenHead_(list)) {
            listInsertEntryAtFront(list, t);
        } else {
            listInsertEntryAfter(list, LiC_asEntry_(at), t);
        }
        at = reinterpret_cast<LiC_itemInfoEntry*>(t);
    }
    listDestroy(pair, LiC_freeItemInfoEntry);
    return 0;
}

int addColumn(LiC_item* item, const char* key, const char* value) {
    static const char fn[] = "LiC_addNewKeyToSection";
    LiC_section* section = item->section;
    if (section->titleList == nullptr) {
        vy_syslog(LOG_ERR, "%s: can't find the <%s>", fn, "titleList");
        return -1;
    }
    // The name is added behind the last existing one and not at the end of the list, so tokens
    // that trail the names stay behind it.
    LiC_itemInfoEntry* lastKey = lastValue(section->titleList);
    if (lastKey == nullptr) {
        vy_syslog(LOG_ERR, "%s: can't find the <%s>", fn, "title key");
        return -1;
    }
    LiC_itemInfoEntry* tab = LiC_newToken_(LIC_TOK_TABS, "\t", nullptr);
    LiC_itemInfoEntry* name = LiC_newToken_(LIC_TOK_WORD, key, nullptr);
    if (tab == nullptr || name == nullptr) {
        LiC_freeItemInfoEntry(LiC_asEntry_(tab));
        LiC_freeItemInfoEntry(LiC_asEntry_(name));
        failed(fn, "calloc");
        return -1;
    }
    listInsertEntryAfter(section->titleList, LiC_asEntry_(lastKey), LiC_asEntry_(tab));
    listInsertEntryAfter(section->titleList, LiC_asEntry_(tab), LiC_asEntry_(name));
    ++section->numKeys;
    hTable* table = &LiC_Psis_confMappingFile->itemTable;
    // Each line has to follow the title change: title lines get new text and each item line gets
    // one more cell. Otherwise rows and title would differ in their number of columns.
    for (auto* e = reinterpret_cast<LiC_lineEntry*>(section->lineList->forw);
         e != LiC_lineHead_(section->lineList); e = e->forw) {
        if (e->lineType == LIC_LINE_TITLE) {
            // The title list already holds the new name here. The text is made anew for each title
            // line because the line entry owns and frees its string.
            char* title = LiC_getStringFromItemInfoList(section->titleList);
            if (title == nullptr) {
                failed(fn, "LiC_getStringFromItemInfoList");
                return -1;
            }
            free(e->data);
            e->data = title;
            continue;
        }
        if (e->lineType != LIC_LINE_ITEM) {
            continue;
        }
        if (e->data == nullptr) {
            vy_syslog(LOG_ERR, "%s: lineEntry->data null", fn);
            return -1;
        }
        hEnt* ent = h_getEnt_(table, static_cast<char*>(e->data));
        auto* row = ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
        if (row == nullptr) {
            vy_syslog(LOG_ERR, "%s: inValid hEntPtr", fn);
            return -1;
        }
        LiC_itemInfoEntry* last = lastValue(row->itemInfoList);
        if (last == nullptr) {
            vy_syslog(LOG_ERR, "%s: not valid value", fn);
            return -1;
        }
        LiC_itemInfoEntry* cell = nullptr;
        // Only the row being edited receives the requested value; the others start as "-", which
        // LiC_set2DefaultValue replaces with the key's default.
        if (row == item) {
            cell = LiC_makeTableValue_(section, key, value, fn);
        } else if ((cell = LiC_newToken_(LIC_TOK_VALUE, "-", key)) != nullptr &&
                   LiC_set2DefaultValue(section, cell, key) != 0) {
            LiC_freeItemInfoEntry(LiC_asEntry_(cell));
            cell = nullptr;
        }
        LiC_itemInfoEntry* gap = LiC_newToken_(LIC_TOK_TABS, "\t", nullptr);
        if (cell == nullptr || gap == nullptr) {
            LiC_freeItemInfoEntry(LiC_asEntry_(cell));
            LiC_freeItemInfoEntry(LiC_asEntry_(gap));
            failed(fn, "calloc");
            return -1;
        }
        // The tab goes in behind the old last value and the cell behind the tab, so a closing
        // newline or comment remains at the end of the row.
        listInsertEntryAfter(row->itemInfoList, LiC_asEntry_(last), LiC_asEntry_(gap));
        listInsertEntryAfter(row->itemInfoList, LiC_asEntry_(gap), LiC_asEntry_(cell));
    }
    return 0;
}

}  // namespace

int LiC_addNewKeyToSection(LiC_item* item, const char* key, const char* value) {
    static const char fn[] = "LiC_addNewKeyToSection";
    if (item == nullptr || item->section == nullptr || key == nullptr || value == nullptr) {
        vy_syslog(LOG_ERR, "%s: null pItem, key or value", fn);
        return -1;
    }
    // An empty value adds nothing and is reported as success, so a caller cannot conclude from 0
    // that the key now exists.
    if (value[0] == '\0') {
        return 0;
    }
    switch (item->section->sectionType) {
        case 'H':
            return addKeyLine(item, key, value);
        case 'V':
            return addColumn(item, key, value);
        default:
            vy_syslog(LOG_ERR, "%s: wrong section type <%c>", fn, item->section->sectionType);
            return -1;
    }
}

// Builds a complete row before the item table or the lines are touched, so that earlier failures
// need only free the item. Works for 'V' sections only and returns null otherwise. The item
// returned is also held by the item table and is not the caller's to free.
LiC_item* LiC_CreateEmptyItemInSection(LiC_section* section, const char* itemKey) {
    static const char fn[] = "LiC_CreateEmptyItemInSection";
    if (section == nullptr || itemKey == nullptr || section->sectionType != 'V' ||
        LiC_Psis_confMappingFile == nullptr) {
        return nullptr;
    }
    vyList* lines = section->lineList;
    LiC_lineEntry* position = nullptr;
    // Searched from the end, so lines of other types that close the section stay behind the new
    // row.
    for (auto* e = reinterpret_cast<LiC_lineEntry*>(lines->back); e != LiC_lineHead_(lines);
         e = e->back) {
        if (e->lineType == LIC_LINE_COMMENT || e->lineType == LIC_LINE_TITLE ||
            e->lineType == LIC_LINE_ITEM) {
            position = e;
            break;
        }
    }
    auto* item = static_cast<LiC_item*>(calloc(1, sizeof(LiC_item)));
    if (item == nullptr || (item->itemInfoList = listCreate("itemInfoList")) == nullptr) {
        free(item);
        failed(fn, "calloc");
        return nullptr;
    }
    item->section = section;
    bool first = true;
    vyList* title = section->titleList;
    // Makes one cell for each name in the title, in title order. With the names A and B the tokens
    // are cell, tab, cell, newline; without a title list only the newline remains.
    for (LiC_itemInfoEntry* k = title != nullptr ? LiC_firstToken_(title) : nullptr;
         k != nullptr && k != LiC_tokenHead_(title); k = k->forw) {
        if (k->type != LIC_TOK_WORD || k->isSubList) {
            continue;
        }
        const char* key = static_cast<const char*>(k->data);
        LiC_itemInfoEntry* cell = LiC_newToken_(LIC_TOK_VALUE, "-", key);
        if (cell == nullptr || LiC_set2DefaultValue(section, cell, key) != 0) {
            LiC_freeItemInfoEntry(LiC_asEntry_(cell));
            LiC_freeItem(item);
            failed(fn, "LiC_set2DefaultValue");
            return nullptr;
        }
        if (!first) {
            LiC_itemInfoEntry* tab = LiC_newToken_(LIC_TOK_TABS, "\t", nullptr);
            if (tab == nullptr) {
                LiC_freeItemInfoEntry(LiC_asEntry_(cell));
                LiC_freeItem(item);
                failed(fn, "calloc");
                return nullptr;
            }
            listInsertEntryAtBack(item->itemInfoList, LiC_asEntry_(tab));
        }
        listInsertEntryAtBack(item->itemInfoList, LiC_asEntry_(cell));
        first = false;
    }
    LiC_itemInfoEntry* newline = LiC_newToken_(LIC_TOK_NEWLINE, "\n", nullptr);
    if (newline == nullptr) {
        LiC_freeItem(item);
        failed(fn, "calloc");
        return nullptr;
    }
    listInsertEntryAtBack(item->itemInfoList, LiC_asEntry_(newline));
    int isNew = 0;
    hEnt* ent = h_addEnt_(&LiC_Psis_confMappingFile->itemTable, itemKey, &isNew);
    if (ent == nullptr) {
        LiC_freeItem(item);
        failed(fn, "h_addEnt");
        return nullptr;
    }
    // An existing row keeps its line entry, and numItems stays the same because no line is added.
    // The line pointer is read before the old item is freed.
    if (!isNew && ent->hData != nullptr) {
        // The row under this key is replaced where it stands.
        auto* old = static_cast<LiC_item*>(ent->hData);
        item->lineEntry = old->lineEntry;
        LiC_freeItem(old);
        ent->hData = item;
        return item;
    }
    LiC_lineEntry* entry = LiC_newLineEntry_(LIC_LINE_ITEM, itemKey);
    if (entry == nullptr) {
        // The key is taken out of the table again, since an entry without an item would make later
        // lookups find a row that has no data.
        h_removeEnt_(&LiC_Psis_confMappingFile->itemTable, ent);
        LiC_freeItem(item);
        failed(fn, "LiC_putTempLineEntry");
        return nullptr;
    }
    if (position != nullptr) {
        listInsertEntryAfter(lines, LiC_asEntry_(position), LiC_asEntry_(entry));
    } else {
        listInsertEntryAtFront(lines, LiC_asEntry_(entry));
    }
    // numItems must grow with each item line added, as LiC_initGroupInfo refuses a section whose
    // count and lines differ.
    ++section->numItems;
    item->lineEntry = entry;
    ent->hData = item;
    return item;
}
