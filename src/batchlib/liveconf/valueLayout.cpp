#include "batchlib/liveconf/valueLayout.h"

#include <string.h>

#include <map>
#include <string>

#include "batchlib/base/vyLog.h"

namespace {

const int kTabWidth = 8;

bool isOpening(const LiC_itemInfoEntry* t) {
    return t->type == LIC_TOK_BRACKET && !t->isSubList && t->data != nullptr &&
           strcmp(static_cast<const char*>(t->data), "(") == 0;
}

int width(LiC_itemInfoEntry* t) {
    if (t->type == LIC_TOK_TABS) {
        return kTabWidth;
    }
    if (t->isSubList) {
        char* joined = LiC_getStringFromItemInfoList(static_cast<vyList*>(t->data));
        int n = joined != nullptr ? static_cast<int>(strlen(joined)) : 0;
        free(joined);
        return n;
    }
    return t->data != nullptr ? static_cast<int>(strlen(static_cast<const char*>(t->data))) : 0;
}

LiC_itemInfoEntry* insertAfter(vyList* list, LiC_itemInfoEntry* after, int type, const char* text) {
    LiC_itemInfoEntry* t = LiC_newToken_(type, text, nullptr);
    if (t == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "LiC_putTempItemEntry", "calloc");
        return nullptr;
    }
    listInsertEntryAfter(list, LiC_asEntry_(after), LiC_asEntry_(t));
    return t;
}

}  // namespace

int LiC_calcPopularNumber(LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end) {
    if (begin == nullptr || end == nullptr) {
        return 0;
    }
    std::map<int, int> frequency;
    int lines = 0;
    int values = 0;
    for (LiC_itemInfoEntry* t = begin; t != end; t = t->forw) {
        if (t->type == LIC_TOK_NEWLINE) {
            ++lines;
            if (values > 0) {
                ++frequency[values];
            }
            values = 0;
        } else if (LiC_isValueToken_(t)) {
            ++values;
        }
    }
    if (lines == 0) {
        return 0;
    }
    if (values > 0) {
        ++frequency[values];
    }
    int best = 0;
    int bestFrequency = 0;
    for (const auto& [count, times] : frequency) {
        if (times >= bestFrequency) {
            best = count;
            bestFrequency = times;
        }
    }
    return best;
}

int LiC_calcIndent(LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end) {
    if (begin == nullptr || end == nullptr || begin == end) {
        return 0;
    }
    LiC_itemInfoEntry* stop = begin->back;
    LiC_itemInfoEntry* newline = nullptr;
    for (LiC_itemInfoEntry* t = end->back; t != stop; t = t->back) {
        if (isOpening(t)) {
            return 0;
        }
        if (t->type == LIC_TOK_NEWLINE) {
            newline = t;
            break;
        }
    }
    if (newline == nullptr) {
        return 0;
    }
    int indent = 0;
    for (LiC_itemInfoEntry* t = newline->forw; t != end; t = t->forw) {
        if (LiC_isValueToken_(t) || t->type == LIC_TOK_BRACKET) {
            break;
        }
        indent += width(t);
    }
    return indent;
}

LiC_itemInfoEntry* LiC_putLineBreak(vyList* list, LiC_itemInfoEntry* token, int indent) {
    if (list == nullptr || token == nullptr) {
        return nullptr;
    }
    LiC_itemInfoEntry* last = insertAfter(list, token, LIC_TOK_BLANKS, " ");
    if (last != nullptr) {
        last = insertAfter(list, last, LIC_TOK_CONTINUE, "\\");
    }
    if (last != nullptr) {
        last = insertAfter(list, last, LIC_TOK_NEWLINE, "\n");
    }
    if (last != nullptr && indent > 0) {
        last = insertAfter(list, last, LIC_TOK_BLANKS, std::string(indent, ' ').c_str());
    }
    return last;
}

int LiC_layoutValues(vyList* list, LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end,
                     int valuesPerLine, int indent) {
    if (list == nullptr && begin == nullptr) {
        return -1;
    }
    if (begin == nullptr) {
        if (list->numEnts == 0) {
            return 0;
        }
        begin = LiC_firstToken_(list);
        end = reinterpret_cast<LiC_itemInfoEntry*>(list->back);
    }
    LiC_itemInfoEntry* head = list != nullptr ? LiC_tokenHead_(list) : nullptr;
    int finished = 0;
    for (LiC_itemInfoEntry* cur = begin; cur != end && cur != head; cur = cur->forw) {
        LiC_itemInfoEntry* next = cur->forw;
        if (next != head && LiC_isValueToken_(cur) && LiC_isValueToken_(next)) {
            LiC_itemInfoEntry* before = cur->back;
            LiC_itemInfoEntry* after = next->forw;
            bool wordGroupWordGroup = cur != begin && next != end && before != head &&
                                      after != head && !before->isSubList && cur->isSubList &&
                                      !next->isSubList && after->isSubList;
            if (cur->isSubList == next->isSubList || wordGroupWordGroup) {
                if (insertAfter(list, cur, LIC_TOK_BLANKS, " ") == nullptr) {
                    return -1;
                }
                next = cur->forw;
            }
        }
        if (valuesPerLine <= 0 || !LiC_isValueToken_(cur) || next == head ||
            LiC_isValueToken_(next)) {
            continue;
        }
        if (++finished < valuesPerLine) {
            continue;
        }
        for (LiC_itemInfoEntry* t = cur->forw; !LiC_isValueToken_(t);) {
            if (t == end || t == head) {
                return 0;
            }
            LiC_itemInfoEntry* gone = t;
            t = t->forw;
            listRemoveEntry(list, LiC_asEntry_(gone));
            LiC_freeItemInfoEntry(LiC_asEntry_(gone));
        }
        LiC_itemInfoEntry* last = LiC_putLineBreak(list, cur, indent);
        if (last == nullptr) {
            return -1;
        }
        finished = 0;
        cur = last;  // the walk goes on at the value after the break
    }
    return 0;
}
