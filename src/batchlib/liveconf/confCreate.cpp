#include "batchlib/liveconf/confCreate.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/confTokens.h"
#include "batchlib/liveconf/itemEdits.h"
#include "batchlib/liveconf/valueLayout.h"

namespace {

const char kCreate[] = "LiC_create";

void failed(const char* what) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", kCreate, what);
}

bool hasValue(const LiC_keyListEntry& e) {
    return e.value != nullptr && e.value[0] != '\0';
}

LiC_section* sectionOf(LiC_lineEntry* e) {
    return e->lineType == LIC_LINE_SECTION ? static_cast<LiC_section*>(e->data) : nullptr;
}

int score(LiC_section* s, LiC_keyListEntry* keyList) {
    int n = 0;
    for (LiC_keyListEntry* k = keyList; k->key != nullptr; ++k) {
        if (!hasValue(*k)) {
            continue;
        }
        for (LiC_itemInfoEntry* t = LiC_firstToken_(s->titleList);
             t != LiC_tokenHead_(s->titleList); t = t->forw) {
            if (t->type == LIC_TOK_WORD && !t->isSubList &&
                strcmp(static_cast<char*>(t->data), k->key) == 0) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// The item's tokens from the key list; the title text of a table section.
int fillFromKeyList(LiC_item* item, LiC_keyListEntry* keyList, std::string& title) {
    LiC_section* s = item->section;
    vyList* list = item->itemInfoList;
    bool any = false;
    for (LiC_keyListEntry* k = keyList; k->key != nullptr; ++k) {
        if (!hasValue(*k)) {
            continue;
        }
        any = true;
        if (s->sectionType == 'H') {
            std::string line = std::string(k->key) + "=" + k->value + "\n";
            if (LiC_fillListWithOneItem(line.data(), list, s, 0, nullptr) != 0) {
                failed("LiC_fillListWithOneItem");
                return -1;
            }
            continue;
        }
        title += title.empty() ? "" : "\t";
        title += k->key;
        LiC_itemInfoEntry* cell = LiC_makeTableValue_(s, k->key, k->value, kCreate);
        LiC_itemInfoEntry* tab = LiC_newToken_(LIC_TOK_TABS, "\t", nullptr);
        if (cell == nullptr || tab == nullptr) {
            LiC_freeItemInfoEntry(LiC_asEntry_(cell));
            LiC_freeItemInfoEntry(LiC_asEntry_(tab));
            return -1;
        }
        listInsertEntryAtBack(list, LiC_asEntry_(cell));
        listInsertEntryAtBack(list, LiC_asEntry_(tab));
        ++s->numKeys;
    }
    if (!any) {
        vy_syslog(LOG_ERR, "%s: not key info", "LiC_createItemInfoFromKeyList");
        return -1;
    }
    if (s->sectionType == 'V') {
        LiC_itemInfoEntry* newline = LiC_newToken_(LIC_TOK_NEWLINE, "\n", nullptr);
        if (newline == nullptr) {
            return -1;
        }
        listInsertEntryAtBack(list, LiC_asEntry_(newline));
        title += "\n";
        s->titleList = listCreate("titleList");
        std::string copy = title;
        s->sectionType = 'T';
        int rc = s->titleList != nullptr
                     ? LiC_fillListWithOneItem(copy.data(), s->titleList, s, 0, nullptr)
                     : -1;
        s->sectionType = 'V';
        if (rc != 0) {
            return -1;
        }
    }
    return LiC_layoutValues(list, nullptr, nullptr, 0, 0);
}

[[nodiscard]] bool addLine(vyList* lines, int type, const std::string& text) {
    LiC_lineEntry* e = LiC_newLineEntry_(type, text.c_str());
    if (e == nullptr) {
        return false;
    }
    listInsertEntryAtBack(lines, LiC_asEntry_(e));
    return true;
}

// Inserts the section and an empty line into the file: before the given
// entry (section, empty line, that entry) or, without one, at the end.
[[nodiscard]] bool place(vyList* fileLines, LiC_lineEntry* section, LiC_lineEntry* before,
                         bool sectionFirst) {
    LiC_lineEntry* empty = LiC_newLineEntry_(LIC_LINE_EMPTY, "\n");
    if (empty == nullptr) {
        return false;
    }
    if (before != nullptr) {
        listInsertEntryBefore(fileLines, LiC_asEntry_(before), LiC_asEntry_(section));
        listInsertEntryBefore(fileLines, LiC_asEntry_(before), LiC_asEntry_(empty));
    } else if (sectionFirst) {
        listInsertEntryAtBack(fileLines, LiC_asEntry_(section));
        listInsertEntryAtBack(fileLines, LiC_asEntry_(empty));
    } else {
        listInsertEntryAtBack(fileLines, LiC_asEntry_(empty));
        listInsertEntryAtBack(fileLines, LiC_asEntry_(section));
    }
    return true;
}

LiC_lineEntry* firstSection(vyList* fileLines) {
    for (auto* e = reinterpret_cast<LiC_lineEntry*>(fileLines->forw); e != LiC_lineHead_(fileLines);
         e = e->forw) {
        if (e->lineType == LIC_LINE_SECTION) {
            return e;
        }
    }
    return nullptr;
}

LiC_lineEntry* sectionEntryOf(hEnt* ent) {
    auto* item = ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
    return item != nullptr && item->section != nullptr ? item->section->sectionEntry : nullptr;
}

int createSection(LiC_keyListEntry* keyList, liveConfRequest* req, LiC_operationTable* op,
                  vyList* fileLines, const char* itemKey, char type, LiC_lineEntry* userSection) {
    auto* s = static_cast<LiC_section*>(calloc(1, sizeof(LiC_section)));
    if (s == nullptr || (s->name = strdup(op->sectionName)) == nullptr ||
        (s->lineList = listCreate("sectionLineList")) == nullptr) {
        if (s != nullptr) {
            free(s->name);
            free(s);
        }
        failed("LiC_createTempSection");
        return -1;
    }
    s->sectionType = type;
    s->numItems = 1;
    s->fileLineList = fileLines;
    hTable* table = &LiC_Psis_confMappingFile->itemTable;
    int isNew = 0;
    hEnt* ent = h_addEnt_(table, itemKey, &isNew);
    if (ent == nullptr || !isNew) {
        LiC_freeSection_(s);
        failed("h_addEnt");
        return -1;
    }
    auto* item = static_cast<LiC_item*>(calloc(1, sizeof(LiC_item)));
    if (item == nullptr || (item->itemInfoList = listCreate("itemInfoList")) == nullptr) {
        free(item);
        h_removeEnt_(table, ent);
        LiC_freeSection_(s);
        failed("LiC_createTempItem");
        return -1;
    }
    item->section = s;
    std::string title;
    if (fillFromKeyList(item, keyList, title) != 0) {
        LiC_freeItem(item);
        h_removeEnt_(table, ent);
        LiC_freeSection_(s);
        failed("LiC_createItemInfoFromKeyList");
        return -1;
    }
    LiC_lineEntry* itemLine = LiC_newLineEntry_(LIC_LINE_ITEM, itemKey);
    LiC_lineEntry* sectionLine = LiC_newLineEntry_(LIC_LINE_SECTION, nullptr);
    bool ok = itemLine != nullptr && sectionLine != nullptr &&
              addLine(s->lineList, LIC_LINE_BEGIN, std::string("Begin ") + s->name + "\n") &&
              (type != 'V' || addLine(s->lineList, LIC_LINE_TITLE, title));
    if (ok) {
        listInsertEntryAtBack(s->lineList, LiC_asEntry_(itemLine));
        itemLine = nullptr;
        ok = addLine(s->lineList, LIC_LINE_END, std::string("End ") + s->name + "\n");
    }
    if (!ok) {
        free(itemLine);
        free(sectionLine);
        LiC_freeItem(item);
        h_removeEnt_(table, ent);
        LiC_freeSection_(s);
        failed("LiC_createEntireSectionLineList");
        return -1;
    }
    item->lineEntry = reinterpret_cast<LiC_lineEntry*>(s->lineList->back->back);
    ent->hData = item;
    sectionLine->data = s;
    s->sectionEntry = sectionLine;
    bool placed = userSection != nullptr ? place(fileLines, sectionLine, userSection, true)
                  : req->objectType == LIC_OBJ_USERGROUP
                      ? place(fileLines, sectionLine, firstSection(fileLines), true)
                      : place(fileLines, sectionLine, nullptr, false);
    if (!placed) {
        // The section stays out of the file; its item goes with it.
        h_removeEnt_(table, ent);
        LiC_freeItem(item);
        LiC_freeFileLineEntry(LiC_asEntry_(sectionLine));
        failed("LiC_putTempLineEntry");
        return -1;
    }
    return 0;
}

}  // namespace

int LiC_checkFileEditable(int fileId, const char* fileName, char* msgBuffer) {
    static const char fn[] = "LiC_checkFileEditable";
    LiC_lineListReg* reg = LiC_getLineListReg(fileId);
    const char* reason = nullptr;
    if (reg != nullptr && (reg->timeBased || reg->outOfTime)) {
        reason = "it holds time-based configuration";
    } else if (reg != nullptr && reg->droppedLines) {
        reason = "some of its lines are not in the live configuration model";
    }
    if (reason == nullptr) {
        return 0;
    }
    char local[VY_CONF_MSG_SIZE] = "";
    char* buffer = msgBuffer != nullptr ? msgBuffer : local;
    appendConfMsg(LOG_ERR, fn, buffer, "Live reconfiguration cannot change <%s>: %s",
                  fileName != nullptr ? fileName : "", reason);
    vyqerrno = 431;
    return -1;
}

LiC_section* LiC_findSectionForItem(const char* itemKey, LiC_lineEntry* start, LiC_lineEntry* end,
                                    const char* sectionName, LiC_keyListEntry* keyList) {
    if (itemKey == nullptr || start == nullptr || end == nullptr || sectionName == nullptr ||
        keyList == nullptr || LiC_Psis_confMappingFile == nullptr) {
        return nullptr;
    }
    if (hEnt* ent = h_getEnt_(&LiC_Psis_confMappingFile->itemTable, itemKey)) {
        auto* item = static_cast<LiC_item*>(ent->hData);
        return item != nullptr ? item->section : nullptr;
    }
    LiC_section* best = nullptr;
    int bestScore = -1;
    for (LiC_lineEntry* e = end->back;; e = e->back) {
        LiC_section* s = sectionOf(e);
        if (s != nullptr && s->sectionType == 'V' && s->name != nullptr &&
            strcmp(s->name, sectionName) == 0) {
            if (strcmp(sectionName, "UserGroup") == 0) {
                return s;
            }
            int points = score(s, keyList);
            if (points > bestScore || (points == bestScore && s->numKeys < best->numKeys)) {
                best = s;
                bestScore = points;
            }
        }
        if (e == start) {
            break;
        }
    }
    return best;
}

namespace {

bool namesItsQueue(const LiC_keyListEntry* keyList) {
    for (const LiC_keyListEntry* k = keyList; k->key != nullptr; ++k) {
        if (strcasecmp(k->key, "QUEUE_NAME") == 0 && k->value != nullptr && k->value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

int LiC_create(LiC_keyListEntry* keyList, liveConfRequest* req, char hint) {
    if (keyList == nullptr || req == nullptr) {
        vy_syslog(LOG_ERR, "%s: null keyList or liveReq", kCreate);
        return -1;
    }
    LiC_operationTable* op = LiC_getOperationTable4Type(req->objectType);
    if (op == nullptr || op->sectionName == nullptr || LiC_Psis_confMappingFile == nullptr) {
        vy_syslog(LOG_ERR, "%s: object type <%d> of liveReq is wrong", kCreate, req->objectType);
        return -1;
    }
    if (req->objectType == LIC_OBJ_QUEUE && !namesItsQueue(keyList)) {
        // Written without it, the section would be no queue to any reader.
        vy_syslog(LOG_ERR, "%s: a queue is created with its QUEUE_NAME; nothing written", kCreate);
        return -1;
    }
    const char* identity = req->objectName != nullptr ? req->objectName : "";
    if (strlen(identity) + strlen(op->sectionName) + 2 > LIC_NAME_BUF_SIZE) {
        return -1;
    }
    std::string itemKey = LiC_itemKey4Type_(req->objectType, identity);
    if (itemKey.empty()) {
        return -1;
    }
    char type = hint;
    if (type != 'H' && type != 'V') {
        int t = req->objectType;
        type = t == LIC_OBJ_USER || t == LIC_OBJ_USERGROUP || t == LIC_OBJ_HOST ||
                       t == LIC_OBJ_HOSTGROUP || t == LIC_OBJ_RESOURCEMAP
                   ? 'V'
                   : 'H';
    }
    LiC_lineListReg* reg = LiC_getLineListReg(op->fileId);
    if (reg == nullptr || reg->lineList == nullptr) {
        vy_syslog(LOG_ERR, "%s: fileidentity <%d> is wrong", kCreate, op->fileId);
        return -1;
    }
    if (LiC_checkFileEditable(op->fileId, op->fileName, nullptr) != 0) {
        return -1;
    }
    vyList* fileLines = reg->lineList;
    LiC_lineEntry* userSection = nullptr;
    if (type == 'V') {
        LiC_lineEntry* start = reinterpret_cast<LiC_lineEntry*>(fileLines->forw);
        LiC_lineEntry* end = LiC_lineHead_(fileLines);
        if (req->action == LIC_CREATE && req->objectType == LIC_OBJ_USERGROUP) {
            if (LiC_lineEntry* e =
                    sectionEntryOf(LiC_findEntryFromHashTbl(LIC_OBJ_USER, identity))) {
                end = userSection = e;
            }
        } else if (req->action == LIC_CREATE && req->objectType == LIC_OBJ_USER) {
            if (LiC_lineEntry* e =
                    sectionEntryOf(LiC_findEntryFromHashTbl(LIC_OBJ_USERGROUP, identity))) {
                start = e;
            }
        }
        LiC_section* s = start != end ? LiC_findSectionForItem(itemKey.c_str(), start, end,
                                                               op->sectionName, keyList)
                                      : nullptr;
        if (s != nullptr) {
            LiC_item* item = LiC_CreateEmptyItemInSection(s, itemKey.c_str());
            if (item == nullptr) {
                failed("LiC_createEmptyItemInSection");
                return -1;
            }
            for (LiC_keyListEntry* k = keyList; k->key != nullptr; ++k) {
                if (LiC_updateOneKeyInItem(item, k->key, k->value) != 0) {
                    failed("LiC_updateOneKeyInItem");
                    return -1;
                }
            }
            return 0;
        }
    }
    return createSection(keyList, req, op, fileLines, itemKey.c_str(), type, userSection);
}
