#pragma once

#include <string>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyList.h"

// The in-memory model of the configuration files that live reconfiguration
// edits. Each file is a list of line entries that, written one after another,
// give back the lines it was read from; sections and their items hold token
// lists whose texts, joined, give back the characters read, so an edit
// replaces the characters of one value and leaves the rest of the file alone.

// Room for an item's name and for the name in an item key, with its NUL.
enum { LIC_NAME_BUF_SIZE = 4352 };

// Kinds of line entry.
enum {
    LIC_LINE_COMMENT = 0,
    LIC_LINE_EMPTY = 1,
    LIC_LINE_SECTION = 2,
    LIC_LINE_BEGIN = 3,
    LIC_LINE_TITLE = 4,
    LIC_LINE_ITEM = 5,
    LIC_LINE_END = 6,
    LIC_LINE_OUTOFTIME = 7,  // only while a file is read
};

// Kinds of token.
enum {
    LIC_TOK_BLANKS = 1,
    LIC_TOK_TABS = 2,
    LIC_TOK_CONTINUE = 3,
    LIC_TOK_COMMENT = 4,
    LIC_TOK_BRACKET = 5,
    LIC_TOK_NEWLINE = 6,
    LIC_TOK_EQUAL = 8,
    LIC_TOK_WORD = 9,
    LIC_TOK_KEY = 10,
    LIC_TOK_VALUE = 11,
};

struct LiC_section;

typedef struct LiC_lineEntry {
    struct LiC_lineEntry* forw;
    struct LiC_lineEntry* back;
    int lineType;
    void* data;  // the text, the item key (type 5) or the LiC_section (type 2)
} LiC_lineEntry;

typedef struct LiC_itemInfoEntry {
    struct LiC_itemInfoEntry* forw;
    struct LiC_itemInfoEntry* back;
    int type;
    char* key;   // the column or key a value belongs to, or null
    void* data;  // the text, or a vyList of tokens when isSubList is 1
    int isSubList;
} LiC_itemInfoEntry;

typedef struct LiC_section {
    char* name;
    char sectionType;   // 'H' key = value lines, 'V' a table, 'T' while a title is read
    vyList* titleList;  // tokens of the title line ('V' only)
    vyList* lineList;   // LiC_lineEntry
    int numItems;
    int numKeys;
    vyList* fileLineList;
    LiC_lineEntry* sectionEntry;
} LiC_section;

typedef struct LiC_item {
    LiC_section* section;
    LiC_lineEntry* lineEntry;
    vyList* itemInfoList;
} LiC_item;

typedef struct LiC_lineListReg {
    struct LiC_lineListReg* forw;
    struct LiC_lineListReg* back;
    int fileId;
    vyList* lineList;
    int outOfTime;     // a line arrived outside its time window
    int timeBased;     // the file holds conditions, whose directive lines the model lacks
    int droppedLines;  // a line that arrived is not in the model
} LiC_lineListReg;

typedef struct LiC_operationTable {
    struct LiC_operationTable* forw;
    struct LiC_operationTable* back;
    int objectType;
    char* sectionName;
    int fileId;
    char* fileName;
} LiC_operationTable;

typedef struct LiC_ConfMappingFile {
    hTable itemTable;  // "name@section" -> LiC_item
    vyList* listOfLineList;
    vyList* listOfOperationTable;
} LiC_ConfMappingFile;

extern LiC_ConfMappingFile* LiC_Psis_confMappingFile;
// Set by the writer when fewer characters reached the file than it gave.
extern int LiC_Psis_writeFailed;

// The empty model, and its release (item table, line lists, operation tables).
LiC_ConfMappingFile* LiC_createConfMappingFile(void);
void LiC_destroyConfMappingFile(LiC_ConfMappingFile* model);

[[nodiscard]] int LiC_registerLineList(int fileId, vyList* lineList);
[[nodiscard]] int LiC_registerOperationTable(LiC_operationTable* entry);
LiC_lineListReg* LiC_getLineListReg(int fileId);
LiC_operationTable* LiC_getOperationTable4Type(int objectType);
void LiC_markOutOfTimeLines(int fileId);
int LiC_hasOutOfTimeLines(int fileId);

int LiC_getObjectType4Section(const char* sectionName);
int LiC_getKeyID4Section(const char* name, const char* sectionName, char* out);
// The item table's key of an object of the type, as the listener keys the
// items it reads: two types may share a section name (the two host kinds),
// and the items of a file other than the one of the type that owns the name
// carry "_" after it, so that a look-up by name never finds the other kind's
// item. Empty for an unknown type or a name too long.
std::string LiC_itemKey4Type_(int objectType, const char* name);
hEnt* LiC_findEntryFromHashTbl(int objectType, const char* name);
char* LiC_getStringFromItemInfoEntry(LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end);
char* LiC_getStringFromItemInfoList(vyList* list);

void LiC_printLineEntry(vyListEntry* entry, void* file);
void LiC_printItemInfoEntry(vyListEntry* entry, void* file);
void LiC_dumpConfMapping(int fileId);

void LiC_freeItemInfoEntry(vyListEntry* entry);
void LiC_freeLineEntry(vyListEntry* entry);
void LiC_freeFileLineEntry(vyListEntry* entry);
void LiC_freeItem(void* item);
void LiC_freeLineListReg(vyListEntry* entry);
void LiC_freeOperationTable(vyListEntry* entry);
// A section's title list, line list and name; not its items.
void LiC_freeSection_(LiC_section* section);

// Small makers the builder and the edits share; null when memory runs out.
LiC_itemInfoEntry* LiC_newToken_(int type, const char* text, const char* key);
LiC_lineEntry* LiC_newLineEntry_(int lineType, const char* text);
// The list's entries as the tokens or lines they are.
inline LiC_itemInfoEntry* LiC_firstToken_(vyList* list) {
    return reinterpret_cast<LiC_itemInfoEntry*>(list->forw);
}
inline LiC_itemInfoEntry* LiC_tokenHead_(vyList* list) {
    return reinterpret_cast<LiC_itemInfoEntry*>(list);
}
inline LiC_lineEntry* LiC_lineHead_(vyList* list) {
    return reinterpret_cast<LiC_lineEntry*>(list);
}
inline vyListEntry* LiC_asEntry_(void* record) {
    return static_cast<vyListEntry*>(record);
}
// A value of a row or of a key.
inline int LiC_isValueToken_(const LiC_itemInfoEntry* token) {
    return token->type == LIC_TOK_WORD || token->type == LIC_TOK_VALUE;
}
// True for the live reconfiguration log class.
int LiC_logOn_(void);
