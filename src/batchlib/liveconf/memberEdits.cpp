#include "batchlib/liveconf/memberEdits.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/confTokens.h"
#include "batchlib/liveconf/groupOrder.h"
#include "batchlib/liveconf/itemEdits.h"
#include "batchlib/liveconf/valueLayout.h"

vyList* LiC_attrCmpFuncList = nullptr;

namespace {

const char kFailed[] = "%s: %s() failed.";

// "KEY@Section" of the object type, or "" when there is none.
std::string attrName(int objectType, const char* key) {
    const char* section = "";
    if (objectType <= 14) {
        LiC_operationTable* op = LiC_getOperationTable4Type(objectType);
        if (op == nullptr || op->sectionName == nullptr) {
            return "";
        }
        section = op->sectionName;
    }
    std::string name = std::string(key) + "@" + section;
    return name.size() + 1 > LIC_NAME_BUF_SIZE ? "" : name;
}

bool isSpaceLike(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\f';
}

const char* textOf(const LiC_itemInfoEntry* t) {
    return t->isSubList ? nullptr : static_cast<const char*>(t->data);
}

void removeToken(vyList* list, LiC_itemInfoEntry* t) {
    listRemoveEntry(list, LiC_asEntry_(t));
    LiC_freeItemInfoEntry(LiC_asEntry_(t));
}

LiC_itemInfoEntry* insertTokenAfter(vyList* list, LiC_itemInfoEntry* after, int type,
                                    const char* text) {
    LiC_itemInfoEntry* t = LiC_newToken_(type, text, nullptr);
    if (t != nullptr) {
        listInsertEntryAfter(list, LiC_asEntry_(after), LiC_asEntry_(t));
    }
    return t;
}

// Members between the exclusive bounds.
int countMembers(LiC_itemInfoEntry* lo, LiC_itemInfoEntry* hi) {
    int n = 0;
    for (LiC_itemInfoEntry* t = lo->forw; t != hi; t = t->forw) {
        n += LiC_isValueToken_(t) ? 1 : 0;
    }
    return n;
}

LiC_itemInfoEntry* findMember(const std::string& attr, vyList* list, LiC_itemInfoEntry* lo,
                              LiC_itemInfoEntry* hi, LiC_itemInfoEntry* member) {
    static const char fn[] = "LiC_itemInfoListExist";
    if (lo == nullptr || hi == nullptr || member == nullptr) {
        vy_syslog(LOG_ERR, "%s: null begin, end or existItemInfoEntry", fn);
        return nullptr;
    }
    for (LiC_itemInfoEntry* t = lo->forw; t != hi; t = t->forw) {
        if (LiC_isValueToken_(t) && LiC_itemInfoEntryEqualIn_(attr.empty() ? nullptr : attr.c_str(),
                                                              t, member, list) == 0) {
            return t;
        }
    }
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: item not found", fn);
    }
    return nullptr;
}

// Where the members of a key's value live: inside a bracket list, or
// between two tokens of the item itself.
struct Range {
    vyList* list = nullptr;
    LiC_itemInfoEntry* lo = nullptr;
    LiC_itemInfoEntry* hi = nullptr;
    LiC_itemInfoEntry* holder = nullptr;  // the token holding the bracket list
    bool bracketed = false;               // the value was a bracket list already
    bool fromPlaceholder = false;         // a table placeholder was dropped
};

int chooseRange(LiC_item* item, const char* key, LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end,
                Range& r, const char* fn) {
    LiC_section* section = item->section;
    if (LiC_isBracketValue(key, begin) == 0) {
        r.bracketed = true;
        r.holder = begin;
        r.list = static_cast<vyList*>(begin->data);
        LiC_removeDashValues(r.list);
    } else if (section->sectionType == 'H') {
        r.list = item->itemInfoList;
        r.lo = begin->back;
        r.hi = end->forw;
        return 0;
    } else {
        bool empty = LiC_isEmptyValue(begin) == 0;
        r.holder = LiC_createMuliValueList(item->itemInfoList, begin, end);
        if (r.holder == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_contructMultiValueEntry");
            return -1;
        }
        r.list = static_cast<vyList*>(r.holder->data);
        if (empty) {
            LiC_itemInfoEntry* old = LiC_firstToken_(r.list)->forw;
            removeToken(r.list, old);
            r.fromPlaceholder = true;
        }
    }
    r.lo = LiC_firstToken_(r.list);
    r.hi = reinterpret_cast<LiC_itemInfoEntry*>(r.list->back);
    return 0;
}

// The new member takes the old one's place and kind.
int replaceMember(vyList* list, LiC_itemInfoEntry* old, LiC_itemInfoEntry* added) {
    added->type = old->type;
    free(added->key);
    added->key = old->key != nullptr ? strdup(old->key) : nullptr;
    if (old->key != nullptr && added->key == nullptr) {
        return -1;
    }
    listInsertEntryBefore(list, LiC_asEntry_(old), LiC_asEntry_(added));
    removeToken(list, old);
    return 0;
}

int appendMember(Range& r, LiC_itemInfoEntry* added, int perLine, int indent) {
    LiC_itemInfoEntry* last = nullptr;
    for (LiC_itemInfoEntry* t = r.hi->back; t != r.lo; t = t->back) {
        if (LiC_isValueToken_(t)) {
            last = t;
            break;
        }
    }
    LiC_itemInfoEntry* after = nullptr;
    if (last == nullptr) {
        after = r.lo;
        if (r.fromPlaceholder &&
            (after = insertTokenAfter(r.list, r.lo, LIC_TOK_BLANKS, " ")) == nullptr) {
            return -1;
        }
    } else {
        int onLine = 0;
        for (LiC_itemInfoEntry* t = last; t != r.lo && t->type != LIC_TOK_NEWLINE; t = t->back) {
            onLine += LiC_isValueToken_(t) ? 1 : 0;
        }
        after = perLine != 0 && onLine >= perLine
                    ? LiC_putLineBreak(r.list, last, indent)
                    : insertTokenAfter(r.list, last, LIC_TOK_BLANKS, " ");
        if (after == nullptr) {
            return -1;
        }
    }
    listInsertEntryAfter(r.list, LiC_asEntry_(after), LiC_asEntry_(added));
    return 0;
}

// The line a token is on ends in a backslash (blanks and tabs after it aside).
bool endsWithBackslash(LiC_itemInfoEntry* newline, LiC_itemInfoEntry* head) {
    LiC_itemInfoEntry* t = newline->back;
    while (t != head && (t->type == LIC_TOK_BLANKS || t->type == LIC_TOK_TABS)) {
        t = t->back;
    }
    return t != head && t->type == LIC_TOK_CONTINUE;
}

// After a member left: drop its line when nothing else is on it.
void cleanEmptiedLine(vyList* list, LiC_itemInfoEntry* lo, LiC_itemInfoEntry* p,
                      LiC_itemInfoEntry* n) {
    LiC_itemInfoEntry* head = LiC_tokenHead_(list);
    LiC_itemInfoEntry* s = nullptr;
    for (LiC_itemInfoEntry* t = p;; t = t->back) {
        if (t != head && LiC_isValueToken_(t)) {
            return;
        }
        if (t == lo || t == head || t->type == LIC_TOK_EQUAL || t->type == LIC_TOK_BRACKET) {
            s = t->forw;
            break;
        }
        if (t->type == LIC_TOK_NEWLINE) {
            s = endsWithBackslash(t, head) ? t->forw : t;
            break;
        }
    }
    LiC_itemInfoEntry* e = nullptr;
    bool continued = false;
    for (LiC_itemInfoEntry* t = n;; t = t->forw) {
        if (t != head && LiC_isValueToken_(t)) {
            return;
        }
        if (t == head || t->type == LIC_TOK_BRACKET) {
            e = t;
            break;
        }
        if (t->type == LIC_TOK_CONTINUE) {
            continued = true;
        }
        if (t->type == LIC_TOK_NEWLINE) {
            e = t;
            if (endsWithBackslash(t, head)) {
                e = t->forw;
                continued = true;
            }
            break;
        }
    }
    LiC_itemInfoEntry* before = s->back;
    if (before != head && (before->type == LIC_TOK_EQUAL || before->type == LIC_TOK_BRACKET) &&
        e != head && e->type != LIC_TOK_BRACKET) {
        for (LiC_itemInfoEntry* t = e; t != head; t = t->forw) {
            if (t->type == LIC_TOK_KEY || t->type == LIC_TOK_BRACKET) {
                break;
            }
            if (LiC_isValueToken_(t)) {
                e = t;
                break;
            }
        }
    }
    if (!continued) {
        for (LiC_itemInfoEntry* t = s->back; t != head; t = t->back) {
            if (t->type == LIC_TOK_EQUAL || t->type == LIC_TOK_BRACKET) {
                break;
            }
            if (t->type == LIC_TOK_CONTINUE) {
                s = t;
                break;
            }
        }
    }
    while (s != e && s != head) {
        LiC_itemInfoEntry* next = s->forw;
        removeToken(list, s);
        s = next;
    }
}

// The key = value line's tokens, from the start of its key's line to the
// newline ending its value; false when either is missing.
bool keyLineBounds(LiC_item* item, LiC_itemInfoEntry* begin, const char* key,
                   LiC_itemInfoEntry*& keyTok, LiC_itemInfoEntry*& valueEnd, const char* fn) {
    LiC_itemInfoEntry* head = LiC_tokenHead_(item->itemInfoList);
    valueEnd = nullptr;
    for (LiC_itemInfoEntry* t = begin; t != head && t->type != LIC_TOK_KEY; t = t->forw) {
        if (t->type == LIC_TOK_NEWLINE) {
            valueEnd = t;
            if (t->forw != head && t->forw->type == LIC_TOK_COMMENT) {
                break;
            }
        }
    }
    if (valueEnd == nullptr) {
        vy_syslog(LOG_ERR, "%s: the value of the key <%s> doesn't contain the line feed", fn, key);
        return false;
    }
    keyTok = begin;
    while (keyTok != head && keyTok->type != LIC_TOK_KEY) {
        keyTok = keyTok->back;
    }
    if (keyTok == head) {
        vy_syslog(LOG_ERR, "%s: can't find the key:<%s>", fn, key);
        return false;
    }
    return true;
}

void removeTokens(vyList* list, LiC_itemInfoEntry* from, LiC_itemInfoEntry* stop) {
    LiC_itemInfoEntry* head = LiC_tokenHead_(list);
    while (from != stop && from != head) {
        LiC_itemInfoEntry* next = from->forw;
        removeToken(list, from);
        from = next;
    }
}

// The words of a value as the section writes them (the value itself stays
// as it is); null after the message when they cannot be made.
vyList* valueWords(LiC_item* item, const char* value, const char* fn) {
    std::string copy = value;
    vyList* words = LiC_createBracketValue(item->section, copy.data());
    if (words == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "LiC_createBracketValue");
    }
    return words;
}

int rmOneKeyInItem(LiC_item* item, int objectType, const char* key, const char* value) {
    static const char fn[] = "LiC_rmOneKeyInItem";
    LiC_itemInfoEntry* begin = nullptr;
    LiC_itemInfoEntry* end = nullptr;
    if (LiC_findEntryFromItem(item, key, &begin, &end) != 0 || begin == nullptr) {
        if (LiC_logOn_()) {
            vy_syslog(LOG_DEBUG, "%s: can't find the key:<%s>", fn, key);
        }
        return 0;
    }
    char sectionType = item->section->sectionType;
    LiC_itemInfoEntry* keyTok = nullptr;
    LiC_itemInfoEntry* valueEnd = nullptr;
    if (sectionType == 'H' && !keyLineBounds(item, begin, key, keyTok, valueEnd, fn)) {
        return -1;
    }
    Range r;
    if (chooseRange(item, key, begin, end, r, fn) != 0) {
        return -1;
    }
    if (!r.bracketed && sectionType == 'H') {
        LiC_itemInfoEntry* head = LiC_tokenHead_(r.list);
        while (r.hi != head && r.hi->type != LIC_TOK_NEWLINE && r.hi->type != LIC_TOK_BRACKET) {
            r.hi = r.hi->forw;
        }
    }
    vyList* words = valueWords(item, value, fn);
    if (words == nullptr) {
        return -1;
    }
    std::string attr = attrName(objectType, key);
    bool admin = strcmp(key, "GROUP_ADMIN") == 0 || strcmp(key, "ADMIN") == 0;
    bool emptied = false;
    for (LiC_itemInfoEntry* w = LiC_firstToken_(words); !emptied && w != LiC_tokenHead_(words);
         w = w->forw) {
        if (!LiC_isValueToken_(w)) {
            continue;
        }
        for (LiC_itemInfoEntry* m;
             !emptied && (m = findMember(attr, r.list, r.lo, r.hi, w)) != nullptr;) {
            if (countMembers(r.lo, r.hi) < 2) {
                emptied = true;
                if (sectionType != 'H') {
                    // The column keeps its place with the empty mark.
                    listDestroy(static_cast<vyList*>(r.holder->data), LiC_freeItemInfoEntry);
                    r.holder->isSubList = 0;
                    r.holder->data = strdup("-");
                } else if (strcmp(key, "FAIRSHARE") == 0) {
                    removeTokens(r.list, r.lo->forw, r.hi);
                } else {
                    LiC_itemInfoEntry* head = LiC_tokenHead_(item->itemInfoList);
                    LiC_itemInfoEntry* start = keyTok;
                    while (start->back != head && start->back->type != LIC_TOK_NEWLINE) {
                        start = start->back;
                    }
                    removeTokens(item->itemInfoList, start, valueEnd->forw);
                }
                break;
            }
            LiC_itemInfoEntry* p = m->back;
            LiC_itemInfoEntry* next = m->forw;
            removeToken(r.list, m);
            if (admin && next != r.hi && next->isSubList) {
                LiC_itemInfoEntry* role = next;
                next = next->forw;
                removeToken(r.list, role);
            }
            while (next != r.hi && (next->type == LIC_TOK_BLANKS || next->type == LIC_TOK_TABS)) {
                LiC_itemInfoEntry* blank = next;
                next = next->forw;
                removeToken(r.list, blank);
            }
            cleanEmptiedLine(r.list, r.lo, p, p->forw);
        }
    }
    listDestroy(words, LiC_freeItemInfoEntry);
    return 0;
}

int addOneKey(LiC_item* item, int objectType, const char* key, const char* value) {
    static const char fn[] = "LiC_addMember";
    LiC_itemInfoEntry* begin = nullptr;
    LiC_itemInfoEntry* end = nullptr;
    if (LiC_findEntryFromItem(item, key, &begin, &end) != 0 || begin == nullptr) {
        if (LiC_addNewKeyToSection(item, key, value) != 0) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_addNewKeyToSection");
            return -1;
        }
        return 0;
    }
    char sectionType = item->section->sectionType;
    if (sectionType == 'H') {
        LiC_itemInfoEntry* head = LiC_tokenHead_(item->itemInfoList);
        LiC_itemInfoEntry* t = begin;
        while (t != head && t->type != LIC_TOK_KEY) {
            t = t->back;
        }
        if (t == head) {
            vy_syslog(LOG_ERR, "%s: can't find the key:<%s>", fn, key);
            return -1;
        }
    }
    Range r;
    if (chooseRange(item, key, begin, end, r, fn) != 0) {
        return -1;
    }
    int perLine = LiC_calcPopularNumber(r.lo->forw, r.hi);
    int indent = LiC_calcIndent(r.lo->forw, r.hi);
    if (perLine < 0) {
        perLine = 0;
    }
    vyList* words = valueWords(item, value, fn);
    if (words == nullptr) {
        return -1;
    }
    std::string attr = attrName(objectType, key);
    int rc = 0;
    for (LiC_itemInfoEntry* w = LiC_firstToken_(words); rc == 0 && w != LiC_tokenHead_(words);) {
        LiC_itemInfoEntry* next = w->forw;
        if (LiC_isValueToken_(w)) {
            listRemoveEntry(words, LiC_asEntry_(w));
            LiC_itemInfoEntry* old = findMember(attr, r.list, r.lo, r.hi, w);
            if (old != nullptr) {
                rc = replaceMember(r.list, old, w);
            } else {
                if (sectionType == 'H') {
                    w->type = LIC_TOK_VALUE;
                }
                rc = appendMember(r, w, perLine, indent);
            }
            if (rc != 0) {
                LiC_freeItemInfoEntry(LiC_asEntry_(w));
                vy_syslog(LOG_ERR, kFailed, fn, "calloc");
            }
        }
        w = next;
    }
    listDestroy(words, LiC_freeItemInfoEntry);
    return rc;
}

using KeyEdit = int (*)(LiC_item*, int, const char*, const char*);

int forEachKey(LiC_keyListEntry* keyList, liveConfRequest* req, const char* fn, bool order,
               KeyEdit edit) {
    if (keyList == nullptr || req == nullptr) {
        vy_syslog(LOG_ERR, "%s: null keyList or liveReq", fn);
        return -1;
    }
    hEnt* ent = LiC_findEntryFromHashTbl(req->objectType, req->objectName);
    auto* item = ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
    if (item == nullptr || item->section == nullptr || item->itemInfoList == nullptr) {
        vy_syslog(LOG_ERR, "%s: invalid hEntPtr", fn);
        return -1;
    }
    for (LiC_keyListEntry* k = keyList; k->key != nullptr; ++k) {
        if (strstr(k->key, "NAME") != nullptr || k->value == nullptr) {
            continue;
        }
        if (order && LiC_isGroupListKey_(k->key) &&
            LiC_orderGroup(req->objectName, k->value, req->objectType, 0) != 0) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_orderGroup");
            return -1;
        }
        if (edit(item, req->objectType, k->key, k->value) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int LiC_addMember(LiC_keyListEntry* keyList, liveConfRequest* req) {
    return forEachKey(keyList, req, "LiC_addMember", true, addOneKey);
}

int LiC_RmMember(LiC_keyListEntry* keyList, liveConfRequest* req) {
    return forEachKey(keyList, req, "LiC_RmMember", false, rmOneKeyInItem);
}

void LiC_freeAttrCmpFunc(vyListEntry* entry) {
    auto* f = reinterpret_cast<LiC_attrCmpFunc*>(entry);
    if (f != nullptr) {
        free(f->attrName);
        free(f);
    }
}

void LiC_registerAttrCmpFunc(int objectType, const char* key, LiC_attrCmpFn cmp) {
    if (key == nullptr || cmp == nullptr) {
        return;
    }
    std::string name = attrName(objectType, key);
    if (name.empty()) {
        return;
    }
    if (LiC_attrCmpFuncList == nullptr &&
        (LiC_attrCmpFuncList = listCreate("attrCmpFunc list")) == nullptr) {
        return;
    }
    auto* f = static_cast<LiC_attrCmpFunc*>(calloc(1, sizeof(LiC_attrCmpFunc)));
    if (f == nullptr || (f->attrName = strdup(name.c_str())) == nullptr) {
        free(f);
        return;
    }
    f->cmp = cmp;
    listInsertEntryAtBack(LiC_attrCmpFuncList, LiC_asEntry_(f));
}

int LiC_defaultAttrCmp(const char* existing, const char* added) {
    return existing != nullptr && added != nullptr && strcmp(existing, added) == 0 ? 1 : 0;
}

int LiC_itemInfoEntryEqual(const char* attr, LiC_itemInfoEntry* existing,
                           LiC_itemInfoEntry* added) {
    return LiC_itemInfoEntryEqualIn_(attr, existing, added, nullptr);
}

int LiC_itemInfoEntryEqualIn_(const char* attr, LiC_itemInfoEntry* existing,
                              LiC_itemInfoEntry* added, vyList* list) {
    LiC_itemInfoEntry* head = list != nullptr ? LiC_tokenHead_(list) : nullptr;
    if (existing == nullptr || added == nullptr || existing->isSubList != added->isSubList) {
        return -1;
    }
    if (existing->isSubList) {
        char* a = LiC_getStringFromItemInfoList(static_cast<vyList*>(existing->data));
        char* b = LiC_getStringFromItemInfoList(static_cast<vyList*>(added->data));
        int rc = -1;
        if (a != nullptr && b != nullptr) {
            auto skip = [](const char* s) {
                while (*s != '\0' && (isSpaceLike(*s) || *s == '\\' || *s == '\n')) {
                    ++s;
                }
                return s;
            };
            const char* x = skip(a);
            const char* y = skip(b);
            // Only the part before the first comma names the member: a share
            // for a name replaces the share of that name.
            while (*x != '\0' && *y != '\0' && *x == *y && *x != ',') {
                x = skip(x + 1);
                y = skip(y + 1);
            }
            rc = *x == '\0' || *y == '\0' || (*x == ',' && *y == ',') ? 0 : -1;
        } else if (a == nullptr && b == nullptr) {
            rc = 0;
        }
        free(a);
        free(b);
        return rc;
    }
    if (attr != nullptr && strcmp(attr, "GROUP_MEMBER@HostGroup") == 0) {
        // A word followed or preceded by a bracket is part of a name range.
        LiC_itemInfoEntry* next = existing->forw;
        LiC_itemInfoEntry* prev = existing->back;
        if ((next != nullptr && next != head && next->isSubList) ||
            (prev != nullptr && prev != head && prev->isSubList)) {
            return -1;
        }
    }
    LiC_attrCmpFn cmp = LiC_defaultAttrCmp;
    if (attr != nullptr && LiC_attrCmpFuncList != nullptr) {
        vyList* list = LiC_attrCmpFuncList;
        for (auto* f = reinterpret_cast<LiC_attrCmpFunc*>(list->forw);
             f != reinterpret_cast<LiC_attrCmpFunc*>(list); f = f->forw) {
            if (strncmp(f->attrName, attr, strlen(f->attrName)) == 0) {
                if (f->cmp != nullptr) {
                    cmp = f->cmp;
                }
                break;
            }
        }
    }
    return cmp(textOf(existing), textOf(added)) == 1 ? 0 : -1;
}

LiC_itemInfoEntry* LiC_createMuliValueList(vyList* list, LiC_itemInfoEntry* first,
                                           LiC_itemInfoEntry* last) {
    static const char fn[] = "LiC_createMuliValueList";
    if (list == nullptr || first == nullptr || last == nullptr) {
        return nullptr;
    }
    vyList* sub = listCreate("multiValue");
    LiC_itemInfoEntry* holder = LiC_newToken_(LIC_TOK_VALUE, "", nullptr);
    LiC_itemInfoEntry* open = LiC_newToken_(LIC_TOK_BRACKET, "(", nullptr);
    LiC_itemInfoEntry* close = LiC_newToken_(LIC_TOK_BRACKET, ")", nullptr);
    if (sub == nullptr || holder == nullptr || open == nullptr || close == nullptr) {
        vy_syslog(LOG_ERR, kFailed, "LiC_putTempItemEntry", "calloc");
        vy_syslog(LOG_ERR, kFailed, fn, "LiC_putTempItemEntry");
        if (sub != nullptr) {
            listDestroy(sub, LiC_freeItemInfoEntry);
        }
        LiC_freeItemInfoEntry(LiC_asEntry_(holder));
        LiC_freeItemInfoEntry(LiC_asEntry_(open));
        LiC_freeItemInfoEntry(LiC_asEntry_(close));
        return nullptr;
    }
    free(holder->data);
    holder->data = sub;
    holder->isSubList = 1;
    holder->key = first->key;
    first->key = nullptr;
    listInsertEntryBefore(list, LiC_asEntry_(first), LiC_asEntry_(holder));
    listInsertEntryAtBack(sub, LiC_asEntry_(open));
    LiC_itemInfoEntry* stop = last->forw;
    for (LiC_itemInfoEntry* t = first; t != stop;) {
        LiC_itemInfoEntry* next = t->forw;
        listRemoveEntry(list, LiC_asEntry_(t));
        listInsertEntryAtBack(sub, LiC_asEntry_(t));
        t = next;
    }
    first->type = LIC_TOK_WORD;
    listInsertEntryAtBack(sub, LiC_asEntry_(close));
    return holder;
}

void LiC_removeDashValues(vyList* sub) {
    if (sub == nullptr || sub->numEnts == 0) {
        return;
    }
    for (LiC_itemInfoEntry* t = LiC_firstToken_(sub); t != LiC_tokenHead_(sub);) {
        LiC_itemInfoEntry* next = t->forw;
        if (LiC_isValueToken_(t) && !t->isSubList && t->data != nullptr &&
            strcmp(static_cast<char*>(t->data), "-") == 0) {
            removeToken(sub, t);
        }
        t = next;
    }
}

int LiC_isEmptyValue(LiC_itemInfoEntry* token) {
    if (token == nullptr || token->data == nullptr) {
        return -1;
    }
    std::string text;
    if (token->isSubList) {
        char* joined = LiC_getStringFromItemInfoList(static_cast<vyList*>(token->data));
        if (joined == nullptr) {
            return 0;
        }
        text = joined;
        free(joined);
    } else {
        text = static_cast<const char*>(token->data);
    }
    size_t front = 0;
    size_t back = text.size();
    while (front < back && (isSpaceLike(text[front]) || text[front] == '(')) {
        ++front;
    }
    while (back > front && (isSpaceLike(text[back - 1]) || text[back - 1] == ')')) {
        --back;
    }
    std::string core = text.substr(front, back - front);
    return core.empty() || core == "-" || core == "!" ? 0 : -1;
}
