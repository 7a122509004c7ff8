#include "batchlib/liveconf/itemQueries.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/confMapping.h"
#include "batchlib/liveconf/groupOrder.h"
#include "batchlib/liveconf/itemEdits.h"

int LiC_OnlyParenthesesValue = 0;
int LiC_setMode = 0;
int LiC_setItemMissing = 0;

namespace {

const char kFailed[] = "%s: %s() failed.";

LiC_item* itemOf(int objectType, const char* identity) {
    hEnt* ent = LiC_findEntryFromHashTbl(objectType, identity);
    return ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
}

// Unlinks and frees the item of the entry, and its section when emptied.
void removeItem(hEnt* ent) {
    auto* item = static_cast<LiC_item*>(ent->hData);
    LiC_section* section = item != nullptr ? item->section : nullptr;
    if (section != nullptr) {
        section->numItems--;
        if (item->lineEntry != nullptr && section->lineList != nullptr) {
            listRemoveEntry(section->lineList, LiC_asEntry_(item->lineEntry));
            LiC_freeLineEntry(LiC_asEntry_(item->lineEntry));
            item->lineEntry = nullptr;
        }
        if (section->numItems <= 0 && section->sectionEntry != nullptr &&
            section->fileLineList != nullptr) {
            listRemoveEntry(section->fileLineList, LiC_asEntry_(section->sectionEntry));
            LiC_freeFileLineEntry(LiC_asEntry_(section->sectionEntry));
        }
    }
    h_unlinkEnt_(&LiC_Psis_confMappingFile->itemTable, ent);
    LiC_freeItem(item);
}

bool isStrip(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\f';
}

}  // namespace

LiC_item* LiC_findItem(const liveConfRequest* req) {
    if (req == nullptr) {
        return nullptr;
    }
    return itemOf(req->objectType, req->objectName);
}

int LiC_Update(LiC_keyListEntry* keyList, liveConfRequest* req) {
    static const char fn[] = "LiC_Update";
    if (keyList == nullptr || req == nullptr) {
        vy_syslog(LOG_ERR, "%s: null keylist or liveReq", fn);
        return -1;
    }
    LiC_item* item = LiC_findItem(req);
    if (item == nullptr) {
        if (LiC_setMode) {
            vy_syslog(LOG_DEBUG, kFailed, fn, "LiC_findItem");
            LiC_setItemMissing = 1;
        } else {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_findItem");
        }
        return -1;
    }
    if (keyList[0].key == nullptr) {
        vy_syslog(LOG_ERR, "%s: nothing in keylist", fn);
        return -1;
    }
    for (LiC_keyListEntry* k = keyList; k->key != nullptr; ++k) {
        if (strstr(k->key, "NAME") != nullptr || k->value == nullptr) {
            continue;
        }
        if (LiC_isGroupListKey_(k->key) &&
            LiC_orderGroup(req->objectName, k->value, req->objectType, 0) != 0) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_orderGroup");
            return -1;
        }
        (void)LiC_updateOneKeyInItem(item, k->key, k->value);
    }
    return 0;
}

int LiC_Delete(LiC_keyListEntry* /*keyList*/, liveConfRequest* req) {
    static const char fn[] = "LiC_Delete";
    if (req == nullptr || req->objectName == nullptr || LiC_Psis_confMappingFile == nullptr) {
        vy_syslog(LOG_ERR, "%s: null keyList or liveReq", fn);
        return -1;
    }
    LiC_operationTable* op = LiC_getOperationTable4Type(req->objectType);
    if (op == nullptr || op->sectionName == nullptr) {
        vy_syslog(LOG_ERR, "%s: object type <%d> of liveReq", fn, req->objectType);
        return -1;
    }
    for (int n = 0;; ++n) {
        std::string name = req->objectName;
        if (n > 0) {
            char digits[16];
            snprintf(digits, sizeof digits, "%03d", n);
            name += digits;
        }
        hEnt* ent = LiC_findEntryFromHashTbl(req->objectType, name.c_str());
        if (ent == nullptr) {
            return 0;
        }
        removeItem(ent);
    }
}

int LiC_itemExists(const liveConfRequest* req) {
    LiC_ModelLock lock;
    return LiC_findItem(req) != nullptr ? 0 : -1;
}

int LiC_keyExistInItem(const liveConfRequest* req, const char* key) {
    LiC_ModelLock lock;
    static const char fn[] = "LiC_keyExistInItem";
    LiC_item* item = LiC_findItem(req);
    if (item == nullptr || key == nullptr || item->itemInfoList == nullptr) {
        vy_syslog(LOG_ERR, "%s: invalid hEntPtr", fn);
        return -1;
    }
    bool keyValue = item->section != nullptr && item->section->sectionType == 'H';
    vyList* tokens = item->itemInfoList;
    for (LiC_itemInfoEntry* t = LiC_firstToken_(tokens); t != LiC_tokenHead_(tokens); t = t->forw) {
        if (keyValue) {
            if (t->type == LIC_TOK_KEY && !t->isSubList && t->data != nullptr &&
                strcmp(static_cast<char*>(t->data), key) == 0) {
                return 0;
            }
        } else if (t->type == LIC_TOK_VALUE && t->key != nullptr && strcmp(t->key, key) == 0) {
            return 0;
        }
    }
    return -1;
}

int LiC_getItemSectionType(const char* identity, int objectType) {
    LiC_ModelLock lock;
    LiC_item* item = itemOf(objectType, identity);
    return item != nullptr && item->section != nullptr ? item->section->sectionType : 0;
}

char* LiC_queryItemAttrValue(int objectType, const char* identity, const char* key) {
    LiC_ModelLock lock;
    LiC_OnlyParenthesesValue = 0;
    if (identity == nullptr || key == nullptr) {
        return nullptr;
    }
    LiC_item* item = itemOf(objectType, identity);
    if (item == nullptr || item->section == nullptr) {
        return nullptr;
    }
    LiC_itemInfoEntry* begin = nullptr;
    LiC_itemInfoEntry* end = nullptr;
    if (LiC_findEntryFromItem(item, key, &begin, &end) != 0 || begin == nullptr) {
        return nullptr;
    }
    if (strcasecmp(key, "FAIRSHARE") == 0) {
        begin = LiC_fairshareStart_(item, begin);
    }
    char* text = LiC_getStringFromItemInfoEntry(begin, end->forw);
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    size_t front = 0;
    while (front < length && (isStrip(text[front]) || text[front] == '(')) {
        ++front;
    }
    while (length > front && (isStrip(text[length - 1]) || text[length - 1] == ')')) {
        --length;
    }
    if (length == front) {
        free(text);
        LiC_OnlyParenthesesValue = 1;
        return nullptr;
    }
    if (front > 0 || text[length] != '\0') {
        memmove(text, text + front, length - front);
        text[length - front] = '\0';
    }
    return text;
}

char** LiC_getKeyList4LinesOfObjectSection(int objectType, int* count) {
    LiC_ModelLock lock;
    static const char fn[] = "LiC_getKeyList4LinesOfObjectSection";
    LiC_operationTable* op = LiC_getOperationTable4Type(objectType);
    if (op == nullptr || op->sectionName == nullptr) {
        return nullptr;
    }
    LiC_lineListReg* reg = LiC_getLineListReg(op->fileId);
    if (reg == nullptr || reg->lineList == nullptr) {
        return nullptr;
    }
    int size = 32;
    int n = 0;
    auto** names = static_cast<char**>(calloc(static_cast<size_t>(size), sizeof(char*)));
    bool failed = names == nullptr;
    vyList* lines = reg->lineList;
    for (LiC_lineEntry* e = LiC_lineHead_(lines)->forw; !failed && e != LiC_lineHead_(lines);
         e = e->forw) {
        auto* section = static_cast<LiC_section*>(e->data);
        if (e->lineType != LIC_LINE_SECTION || section == nullptr || section->name == nullptr ||
            strcmp(section->name, op->sectionName) != 0 || section->lineList == nullptr) {
            continue;
        }
        vyList* own = section->lineList;
        for (LiC_lineEntry* l = LiC_lineHead_(own)->forw; l != LiC_lineHead_(own); l = l->forw) {
            if (l->lineType != LIC_LINE_ITEM || l->data == nullptr) {
                continue;
            }
            if (n == size) {
                auto** grown = static_cast<char**>(realloc(names, sizeof(char*) * (size + 1)));
                if (grown == nullptr) {
                    failed = true;
                    break;
                }
                names = grown;
                ++size;
            }
            names[n] = strdup(static_cast<const char*>(l->data));
            if (names[n] == nullptr) {
                failed = true;
                break;
            }
            if (char* at = strrchr(names[n], '@')) {
                *at = '\0';
            }
            ++n;
        }
    }
    if (failed) {
        vy_syslog(LOG_ERR, kFailed, "LiC_getKeys4LineOfSection", "calloc");
        vy_syslog(LOG_ERR, kFailed, fn, "LiC_getKeys4LineOfSection");
        for (int i = 0; i < n; ++i) {
            free(names[i]);
        }
        free(names);
        if (count != nullptr) {
            *count = 0;
        }
        return nullptr;
    }
    if (count != nullptr) {
        *count = n;
    }
    if (n == 0) {
        free(names);
        return nullptr;
    }
    return names;
}

int LiC_isActionSupported(int objectType, int action) {
    return LiC_getActionSupport(objectType, action);
}

char* LiC_getActionMatrix(const char* prefix) {
    const char* p = prefix != nullptr ? prefix : "";
    static const int kActions[] = {0, 1, 2, 3, 4, 7};
    std::string out;
    char cell[64];
    auto header = [&](const char* create) {
        out += p;
        for (const char* name : {"addmember", "rmmember", "update", create, "delete", "set"}) {
            snprintf(cell, sizeof cell, "%-10s", name);
            out += cell;
        }
        out += "\n";
    };
    auto row = [&](int type) {
        out += p;
        for (int action : kActions) {
            snprintf(cell, sizeof cell, "%-10s", LiC_getActionSupport(type, action) ? "Y" : "-");
            out += cell;
        }
        out += "\t#";
        out += LiC_objectTypeName(type);
        out += "\n";
    };
    header("create");
    for (int type : {0, 1, 3, 5, 6, 9}) {
        row(type);
    }
    out += "\n";
    header("add");
    row(2);
    return strdup(out.c_str());
}
