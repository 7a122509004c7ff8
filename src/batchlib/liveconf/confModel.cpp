/*
 * Keeps the configuration files in memory as lists of lines, a hash table of items and a list of
 * operation tables, and turns them back into text. An item line holds only a key; printing looks
 * the item up in the table, so an edited item appears in the output without its line being
 * touched. Lists are circular, with the head as end mark, and are walked by casting their entries.
 * The free functions follow the same nesting, from file to section to line. No lock is taken here,
 * so callers that share the model with the worker must hold the model lock.
 */
#include "batchlib/liveconf/confModel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nameService.h"

// Null before LiC_confMappingInit and after cleanup, which is why the functions below test it
// before use.
LiC_ConfMappingFile* LiC_Psis_confMappingFile = nullptr;
// Raised by writeText, because the list callbacks return nothing. It is not lowered here: code
// that writes a file has to clear it beforehand and test it afterwards.
int LiC_Psis_writeFailed = 0;

namespace {

const int kItemTableBuckets = 10949;
const int kHostNameSize = 1025;

void logCalloc(const char* fn) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "calloc");
}

// The official name of a host, or the name itself when it does not resolve.
std::string officialHostName(const char* fn, const char* name) {
    char official[kHostNameSize];
    if (ns_getHostNameByName_(name, official, sizeof official) == nullptr) {
        if (LiC_logOn_()) {
            vy_syslog(LOG_DEBUG, "%s: can not get official name for host <%s>", fn, name);
        }
        return name;
    }
    return official;
}

// Declared ahead because this function and appendSubList call each other, which lets sub lists
// nest to any depth.
void appendTokens(std::string& out, LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end);

// A missing sub list is logged and adds nothing; the rest of the text is still built.
void appendSubList(std::string& out, vyList* list) {
    if (list == nullptr) {
        vy_syslog(LOG_ERR, "%s: null list", "LiC_getStringFromItemInfoList");
        return;
    }
    appendTokens(out, LiC_firstToken_(list), LiC_tokenHead_(list));
}

void appendTokens(std::string& out, LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end) {
    // The end token is not included. No separators are added: the tokens "a", a sub list of "b"
    // and "c", and "d" give "abcd", so blanks must be part of the tokens.
    for (LiC_itemInfoEntry* t = begin; t != end && t != nullptr; t = t->forw) {
        if (t->isSubList) {
            appendSubList(out, static_cast<vyList*>(t->data));
        } else if (t->data != nullptr) {
            out += static_cast<const char*>(t->data);
        }
    }
}

// Null text writes nothing and is no error, and neither is empty text, where 0 bytes are both
// asked for and written. The stream may buffer, so an error can also appear only when it is
// flushed or closed.
void writeText(FILE* file, const char* text) {
    if (text == nullptr) {
        return;
    }
    size_t length = strlen(text);
    if (fwrite(text, 1, length, file) != length) {
        LiC_Psis_writeFailed = 1;
    }
}

void dumpTokens(vyList* list);

// Logs one token; for a sub list it calls dumpTokens, which comes back here for each member.
void dumpToken(LiC_itemInfoEntry* t) {
    vy_syslog(LOG_DEBUG3, "Item name:%d", t->type);
    if (t->key != nullptr) {
        vy_syslog(LOG_DEBUG3, "Item title name:%s", t->key);
    }
    if (t->isSubList) {
        dumpTokens(static_cast<vyList*>(t->data));
    } else {
        vy_syslog(LOG_DEBUG3, "Item data:%s",
                  t->data != nullptr ? static_cast<const char*>(t->data) : "");
    }
}

void dumpTokens(vyList* list) {
    if (list == nullptr) {
        return;
    }
    for (LiC_itemInfoEntry* t = LiC_firstToken_(list); t != LiC_tokenHead_(list); t = t->forw) {
        dumpToken(t);
    }
}

void dumpLine(LiC_lineEntry* e) {
    // Usable as a string only for lines that are not sections; a section's data is a LiC_section,
    // which its case below casts for itself.
    const char* text = e->data != nullptr ? static_cast<const char*>(e->data) : "";
    switch (e->lineType) {
        case LIC_LINE_EMPTY:
            vy_syslog(LOG_DEBUG3, "EmptyLine Entry:");
            vy_syslog(LOG_DEBUG3, "name:%d\n", e->lineType);
            break;
        case LIC_LINE_COMMENT:
            vy_syslog(LOG_DEBUG3, "Comments Entry:");
            vy_syslog(LOG_DEBUG3, "name:%d", e->lineType);
            vy_syslog(LOG_DEBUG3, "data:%s", text);
            break;
        case LIC_LINE_SECTION: {
            auto* s = static_cast<LiC_section*>(e->data);
            vy_syslog(LOG_DEBUG3, "Section Entry:");
            vy_syslog(LOG_DEBUG3, "name:%d", e->lineType);
            vy_syslog(LOG_DEBUG3, "Section Name:%s", s->name != nullptr ? s->name : "");
            if (s->titleList != nullptr) {
                vy_syslog(LOG_DEBUG3, "Section TitleList:");
                dumpTokens(s->titleList);
            }
            vy_syslog(LOG_DEBUG3, "Section LineList:");
            for (LiC_lineEntry* l = reinterpret_cast<LiC_lineEntry*>(s->lineList->forw);
                 l != LiC_lineHead_(s->lineList); l = l->forw) {
                // Lines within a section are logged by the same function, one level deeper.
                dumpLine(l);
            }
            break;
        }
        case LIC_LINE_ITEM:
            vy_syslog(LOG_DEBUG3, "item name:%d", e->lineType);
            vy_syslog(LOG_DEBUG3, "item data:%s", text);
            break;
        default:
            vy_syslog(LOG_DEBUG3, "Common Entry:");
            vy_syslog(LOG_DEBUG3, "name:%d", e->lineType);
            vy_syslog(LOG_DEBUG3, "data:%s", text);
            break;
    }
}

}  // namespace

int LiC_logOn_(void) {
    return logclassArray[LC2_LIVECONF] != 0;
}

// Makes a token with its own copies of text and key, either of which may be null. calloc leaves
// isSubList at 0, so the data counts as a string. The caller links the token into a list or frees
// it.
LiC_itemInfoEntry* LiC_newToken_(int type, const char* text, const char* key) {
    auto* t = static_cast<LiC_itemInfoEntry*>(calloc(1, sizeof(LiC_itemInfoEntry)));
    if (t == nullptr) {
        return nullptr;
    }
    t->type = type;
    if ((text != nullptr && (t->data = strdup(text)) == nullptr) ||
        (key != nullptr && (t->key = strdup(key)) == nullptr)) {
        // Frees whichever copy was made before memory ran out; the other pointer is still null
        // from calloc.
        LiC_freeItemInfoEntry(LiC_asEntry_(t));
        return nullptr;
    }
    return t;
}

// Makes an unlinked line with its own copy of the text, or with null data when there is no text.
// For a section or an item the data must fit what the print and free functions expect of that
// type.
LiC_lineEntry* LiC_newLineEntry_(int lineType, const char* text) {
    auto* e = static_cast<LiC_lineEntry*>(calloc(1, sizeof(LiC_lineEntry)));
    if (e == nullptr) {
        return nullptr;
    }
    e->lineType = lineType;
    if (text != nullptr && (e->data = strdup(text)) == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

LiC_ConfMappingFile* LiC_createConfMappingFile(void) {
    auto* model = static_cast<LiC_ConfMappingFile*>(calloc(1, sizeof(LiC_ConfMappingFile)));
    if (model == nullptr) {
        return nullptr;
    }
    // Must come before the lists are made, because LiC_destroyConfMappingFile frees the table
    // without a test, also when a listCreate below has failed.
    h_initTab(&model->itemTable, kItemTableBuckets);
    model->listOfLineList = listCreate("listOfLineList");
    model->listOfOperationTable = listCreate("listOfOperationTable");
    if (model->listOfLineList == nullptr || model->listOfOperationTable == nullptr) {
        LiC_destroyConfMappingFile(model);
        return nullptr;
    }
    return model;
}

// Frees the items, the lines and the operation tables; lines refer to items by key and not by
// pointer. The global LiC_Psis_confMappingFile is not reset, so its owner has to set it to null
// afterwards.
void LiC_destroyConfMappingFile(LiC_ConfMappingFile* model) {
    if (model == nullptr) {
        return;
    }
    h_freeTabWith_(&model->itemTable, LiC_freeItem);
    if (model->listOfLineList != nullptr) {
        listDestroy(model->listOfLineList, LiC_freeLineListReg);
    }
    if (model->listOfOperationTable != nullptr) {
        listDestroy(model->listOfOperationTable, LiC_freeOperationTable);
    }
    free(model);
}

// On success the model owns lineList and frees it with the registration; on -1 it stays with the
// caller. A file id is not checked for duplicates: a second registration goes to the back, where
// LiC_getLineListReg does not reach it.
int LiC_registerLineList(int fileId, vyList* lineList) {
    static const char fn[] = "LiC_registerLineList";
    LiC_ConfMappingFile* model = LiC_Psis_confMappingFile;
    if (lineList == nullptr || model == nullptr) {
        return -1;
    }
    auto* reg = static_cast<LiC_lineListReg*>(calloc(1, sizeof(LiC_lineListReg)));
    if (reg == nullptr) {
        logCalloc(fn);
        return -1;
    }
    reg->fileId = fileId;
    reg->lineList = lineList;
    listInsertEntryAtBack(model->listOfLineList, LiC_asEntry_(reg));
    return 0;
}

// Takes over the entry on success. The order of registration matters, since the lookups by type
// and by section return the first match.
int LiC_registerOperationTable(LiC_operationTable* entry) {
    if (entry == nullptr || LiC_Psis_confMappingFile == nullptr) {
        return -1;
    }
    listInsertEntryAtBack(LiC_Psis_confMappingFile->listOfOperationTable, LiC_asEntry_(entry));
    return 0;
}

// Searches from the front and returns the model's own entry, which must not be freed; null when
// the file is not registered or there is no model.
LiC_lineListReg* LiC_getLineListReg(int fileId) {
    if (LiC_Psis_confMappingFile == nullptr) {
        return nullptr;
    }
    vyList* regs = LiC_Psis_confMappingFile->listOfLineList;
    for (auto* r = reinterpret_cast<LiC_lineListReg*>(regs->forw);
         r != reinterpret_cast<LiC_lineListReg*>(regs); r = r->forw) {
        if (r->fileId == fileId) {
            return r;
        }
    }
    return nullptr;
}

// Gives the entry that describes a type's file and section; the worker gets null here for a type
// without one and records a persistence failure.
LiC_operationTable* LiC_getOperationTable4Type(int objectType) {
    if (LiC_Psis_confMappingFile == nullptr) {
        return nullptr;
    }
    vyList* ops = LiC_Psis_confMappingFile->listOfOperationTable;
    for (auto* o = reinterpret_cast<LiC_operationTable*>(ops->forw);
         o != reinterpret_cast<LiC_operationTable*>(ops); o = o->forw) {
        if (o->objectType == objectType) {
            return o;
        }
    }
    return nullptr;
}

// An id without a registration is ignored without notice, so the file has to be registered before
// it can be marked.
void LiC_markOutOfTimeLines(int fileId) {
    if (LiC_lineListReg* reg = LiC_getLineListReg(fileId)) {
        reg->outOfTime = 1;
    }
}

int LiC_hasOutOfTimeLines(int fileId) {
    LiC_lineListReg* reg = LiC_getLineListReg(fileId);
    return reg != nullptr ? reg->outOfTime : 0;
}

// Compares without regard to case. When several types share a section name, the first one
// registered is returned; LiC_itemKey4Type_ relies on this to find the section's owner.
int LiC_getObjectType4Section(const char* sectionName) {
    if (sectionName == nullptr || LiC_Psis_confMappingFile == nullptr) {
        return -1;
    }
    vyList* ops = LiC_Psis_confMappingFile->listOfOperationTable;
    for (auto* o = reinterpret_cast<LiC_operationTable*>(ops->forw);
         o != reinterpret_cast<LiC_operationTable*>(ops); o = o->forw) {
        if (o->sectionName != nullptr && strcasecmp(o->sectionName, sectionName) == 0) {
            return o->objectType;
        }
    }
    return -1;
}

// For "Host" sections the name is resolved first, so an alias and the official name lead to the
// same key. Other sections use the name as given. With a null argument out is left alone; when the
// name is too long it becomes an empty string.
int LiC_getKeyID4Section(const char* name, const char* sectionName, char* out) {
    static const char fn[] = "LiC_getKeyID4Section";
    if (name == nullptr || sectionName == nullptr || out == nullptr) {
        return -1;
    }
    // The caller's buffer holds LIC_NAME_BUF_SIZE bytes; a longer name is
    // refused rather than cut, so two long names never share a key.
    std::string part = strcmp(sectionName, "Host") == 0 ? officialHostName(fn, name) : name;
    if (strncpyChecked_(out, part.c_str(), LIC_NAME_BUF_SIZE) != 0) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

// Builds the hash key of an item as name@section, or returns an empty string when the type, its
// section or a usable name is missing.
std::string LiC_itemKey4Type_(int objectType, const char* name) {
    LiC_operationTable* op = LiC_getOperationTable4Type(objectType);
    if (name == nullptr || op == nullptr || op->sectionName == nullptr) {
        return "";
    }
    char keyName[LIC_NAME_BUF_SIZE];
    if (LiC_getKeyID4Section(name, op->sectionName, keyName) != 0) {
        return "";
    }
    std::string key = keyName;
    LiC_operationTable* owner =
        LiC_getOperationTable4Type(LiC_getObjectType4Section(op->sectionName));
    // One table serves all files, so two files with the same section need different keys. If the
    // first type registered for "Queue" belongs to file 3 and this one to file 4, the name "night"
    // gives "night@Queue" there and "night_@Queue" here.
    if ((owner != nullptr ? owner->fileId : 0) != op->fileId) {
        key += "_";
    }
    return key + "@" + op->sectionName;
}

// Returns the table's own entry, with the item in hData, or null when there is no such item. An
// empty key means that none could be formed, and it is not looked up.
hEnt* LiC_findEntryFromHashTbl(int objectType, const char* name) {
    if (name == nullptr || LiC_Psis_confMappingFile == nullptr) {
        return nullptr;
    }
    std::string key = LiC_itemKey4Type_(objectType, name);
    return key.empty() ? nullptr : h_getEnt_(&LiC_Psis_confMappingFile->itemTable, key.c_str());
}

// Joins the tokens from begin up to but not including end. An empty range gives null, while tokens
// without text give an empty string. The result is allocated and the caller frees it.
char* LiC_getStringFromItemInfoEntry(LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end) {
    if (begin == nullptr || end == nullptr) {
        vy_syslog(LOG_ERR, "%s: null begin or end", "LiC_getStringFromItemInfoEntry");
        return nullptr;
    }
    if (begin == end) {
        return nullptr;
    }
    std::string out;
    appendTokens(out, begin, end);
    return strdup(out.c_str());
}

// Covers the whole list; an empty list gives null, because its first entry is then the head
// itself.
char* LiC_getStringFromItemInfoList(vyList* list) {
    if (list == nullptr) {
        vy_syslog(LOG_ERR, "%s: null list", "LiC_getStringFromItemInfoList");
        return nullptr;
    }
    return LiC_getStringFromItemInfoEntry(LiC_firstToken_(list), LiC_tokenHead_(list));
}

// A callback for listDisplay with two uses: with a FILE pointer it writes the token's text, with
// null it logs the token when debugging is on. Sub lists are written by passing the same pointer
// down.
void LiC_printItemInfoEntry(vyListEntry* entry, void* file) {
    auto* t = reinterpret_cast<LiC_itemInfoEntry*>(entry);
    if (t == nullptr) {
        return;
    }
    if (file == nullptr) {
        if (LiC_logOn_()) {
            dumpToken(t);
        }
        return;
    }
    if (t->isSubList) {
        if (t->data != nullptr) {
            listDisplay(static_cast<vyList*>(t->data), LIST_TRAVERSE_FORWARD,
                        LiC_printItemInfoEntry, file);
        }
        return;
    }
    writeText(static_cast<FILE*>(file), static_cast<const char*>(t->data));
}

// Writes one line to the FILE behind the pointer, or logs it when the pointer is null. Write
// errors show only in LiC_Psis_writeFailed.
void LiC_printLineEntry(vyListEntry* entry, void* file) {
    auto* e = reinterpret_cast<LiC_lineEntry*>(entry);
    if (e == nullptr) {
        return;
    }
    if (file == nullptr) {
        if (LiC_logOn_()) {
            dumpLine(e);
        }
        return;
    }
    switch (e->lineType) {
        // Only the section's line list is written. Its name and title list serve lookups and
        // logging, so what should appear in the file must be among the lines.
        case LIC_LINE_SECTION: {
            auto* s = static_cast<LiC_section*>(e->data);
            if (s != nullptr && s->lineList != nullptr) {
                listDisplay(s->lineList, LIST_TRAVERSE_FORWARD, LiC_printLineEntry, file);
            }
            break;
        }
        // The data is the item's key, and the text comes from the item's tokens as they are now. A
        // key that is not in the table writes nothing and raises no failure.
        case LIC_LINE_ITEM: {
            if (LiC_Psis_confMappingFile == nullptr || e->data == nullptr) {
                break;
            }
            hEnt* ent =
                h_getEnt_(&LiC_Psis_confMappingFile->itemTable, static_cast<const char*>(e->data));
            auto* item = ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
            if (item != nullptr && item->itemInfoList != nullptr) {
                listDisplay(item->itemInfoList, LIST_TRAVERSE_FORWARD, LiC_printItemInfoEntry,
                            file);
            }
            break;
        }
        // Stored text goes out unchanged, without an added newline, so the newline has to be part
        // of the text.
        default:
            writeText(static_cast<FILE*>(file), static_cast<const char*>(e->data));
            break;
    }
}

// Logs the lines of one file, followed by the whole item table, which holds the items of all
// files. It returns early when logging is off, so the walk costs nothing then.
void LiC_dumpConfMapping(int fileId) {
    if (!LiC_logOn_() || LiC_Psis_confMappingFile == nullptr) {
        return;
    }
    if (LiC_lineListReg* reg = LiC_getLineListReg(fileId)) {
        listDisplay(reg->lineList, LIST_TRAVERSE_FORWARD, LiC_printLineEntry, nullptr);
    }
    vy_syslog(LOG_DEBUG3, "Item Table:");
    hWalk walk;
    for (hEnt* ent = h_walkFirst_(&LiC_Psis_confMappingFile->itemTable, &walk); ent != nullptr;
         ent = h_walkNext_(&walk)) {
        vy_syslog(LOG_DEBUG3, "Item Entry:");
        vy_syslog(LOG_DEBUG3, "key:%s", ent->keyname);
        auto* item = static_cast<LiC_item*>(ent->hData);
        if (item != nullptr) {
            dumpTokens(item->itemInfoList);
        }
    }
}

void LiC_freeItemInfoEntry(vyListEntry* entry) {
    auto* t = reinterpret_cast<LiC_itemInfoEntry*>(entry);
    if (t == nullptr) {
        return;
    }
    free(t->key);
    // The flag decides how data is released, so it must match what data holds: a sub list is
    // destroyed token by token, anything else is a single allocated block.
    if (t->isSubList) {
        if (t->data != nullptr) {
            listDestroy(static_cast<vyList*>(t->data), LiC_freeItemInfoEntry);
        }
    } else {
        free(t->data);
    }
    free(t);
}

// Meant for the lines within a section, whose data is one block of text or a key. A section entry
// needs LiC_freeFileLineEntry instead, because its data has parts of its own.
void LiC_freeLineEntry(vyListEntry* entry) {
    auto* e = reinterpret_cast<LiC_lineEntry*>(entry);
    if (e == nullptr) {
        return;
    }
    free(e->data);
    free(e);
}

void LiC_freeFileLineEntry(vyListEntry* entry) {
    auto* e = reinterpret_cast<LiC_lineEntry*>(entry);
    if (e == nullptr) {
        return;
    }
    // The line type tells what data points to, so changing the type of an entry without its data
    // would free the wrong thing.
    if (e->lineType == LIC_LINE_COMMENT || e->lineType == LIC_LINE_EMPTY) {
        free(e->data);
    } else if (e->lineType == LIC_LINE_SECTION) {
        LiC_freeSection_(static_cast<LiC_section*>(e->data));
    }
    free(e);
}

// Frees the title tokens, the lines and the name. Items named by the lines stay in the item table
// and are freed with it.
void LiC_freeSection_(LiC_section* s) {
    if (s == nullptr) {
        return;
    }
    if (s->titleList != nullptr) {
        listDestroy(s->titleList, LiC_freeItemInfoEntry);
    }
    if (s->lineList != nullptr) {
        listDestroy(s->lineList, LiC_freeLineEntry);
    }
    free(s->name);
    free(s);
}

// Takes a void pointer because the hash table calls it for the stored values when the model is
// destroyed.
void LiC_freeItem(void* value) {
    auto* item = static_cast<LiC_item*>(value);
    if (item == nullptr) {
        return;
    }
    if (item->itemInfoList != nullptr) {
        listDestroy(item->itemInfoList, LiC_freeItemInfoEntry);
    }
    free(item);
}

// Frees the registered lines too, so nobody may keep a pointer to the list once the registration
// is gone.
void LiC_freeLineListReg(vyListEntry* entry) {
    auto* reg = reinterpret_cast<LiC_lineListReg*>(entry);
    if (reg == nullptr) {
        return;
    }
    if (reg->lineList != nullptr) {
        listDestroy(reg->lineList, LiC_freeFileLineEntry);
    }
    free(reg);
}

// Frees both strings with the entry, so each must be an allocated copy that belongs to this entry
// alone.
void LiC_freeOperationTable(vyListEntry* entry) {
    auto* op = reinterpret_cast<LiC_operationTable*>(entry);
    if (op == nullptr) {
        return;
    }
    free(op->sectionName);
    free(op->fileName);
    free(op);
}
