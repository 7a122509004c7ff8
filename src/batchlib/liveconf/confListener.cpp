/*
 * Builds the model of a configuration file from its lines, so that the file can later be written
 * back. LiC_lineListenerFunc receives the lines one by one, from LiC_replayConf or another caller,
 * joins continuations and classifies the result. Outside a section, comments and empty lines go
 * straight to the file's line list; inside one, lines gather in rawLines until End, when
 * createSectionEntry turns them into a section whose items are keyed in the item table. All this
 * state sits in g_state, so files must be read one after another, each closed by
 * LiC_finishConfFile. Lines without a place set droppedLines.
 */
#include "batchlib/liveconf/confListener.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/liveconf/confTokens.h"
#include "batchlib/liveconf/persistState.h"

// Handed to LiC_Psis_getName4LimitV when a row has no name: 1 for the first such row, then cleared
// by LiC_createItemEntry.
int LiC_Psis_newStart = 1;

namespace {

// What the listener carries from one line to the next while a file is read.
struct ListenerState {
    std::string pending;
    bool havePending = false;
    int pendingActive = 1;
    bool inSection = false;
    std::string sectionName;
    bool expectTitle = false;
    vyList* rawLines = nullptr;  // "sectionOrgLineList"
};
ListenerState g_state;

bool isLineSpace(char c) {
    // The backslash and the newline count as space because the joined text of a continued line
    // still holds both; a continuation made of blanks alone is therefore classified as empty.
    return c == ' ' || c == '\t' || c == '\b' || c == '\f' || c == '\\' || c == '\n';
}

bool quiet() {
    return LiC_isPersistOff() || LiC_Psis_persistCheckMode;
}

void markDropped(int fileId) {
    if (LiC_lineListReg* reg = LiC_getLineListReg(fileId)) {
        reg->droppedLines = 1;
    }
}

void dropRawLines() {
    if (g_state.rawLines != nullptr) {
        listDestroy(g_state.rawLines, LiC_freeOrgLine);
        g_state.rawLines = nullptr;
    }
}

// A line ends in a continuation when only blanks follow its last backslash.
bool continues(const std::string& line) {
    // A '#' anywhere in the line rules out a continuation, so a comment ending in a backslash does
    // not swallow the next line.
    if (line.empty() || line.find('#') != std::string::npos) {
        return false;
    }
    size_t slash = line.rfind('\\');
    if (slash == std::string::npos) {
        return false;
    }
    for (size_t i = slash + 1; i + 1 < line.size(); ++i) {
        char c = line[i];
        if (c != ' ' && c != '\t' && c != '\b' && c != '\f') {
            return false;
        }
    }
    return true;
}

int classify(const std::string& p) {
    // The comment test comes before the keywords, so "# Begin Queue" opens nothing. Besides
    // returning the type, the function keeps expectTitle, so it must see each logical line once
    // and in file order.
    size_t lead = 0;
    while (lead < p.size() && isLineSpace(p[lead])) {
        ++lead;
    }
    if (lead < p.size() && p[lead] == '#') {
        return LIC_LINE_COMMENT;
    }
    if (lead == p.size()) {
        return LIC_LINE_EMPTY;
    }
    const char* rest = p.c_str() + lead;
    // The character after the keyword must be white space, so "Beginner" is data. A bare "Begin"
    // still passes, because the listener ends the text with a newline.
    if (strncasecmp(rest, "begin", 5) == 0 && isspace(static_cast<unsigned char>(rest[5]))) {
        g_state.expectTitle = true;
        return LIC_LINE_BEGIN;
    }
    if (strncasecmp(rest, "end", 3) == 0 && isspace(static_cast<unsigned char>(rest[3]))) {
        return LIC_LINE_END;
    }
    // The first data line after Begin decides the layout of the section: an '=' outside a comment
    // makes it a key = value item, otherwise it is the title of a table. Comment and empty lines
    // before it returned earlier and leave the flag set.
    if (g_state.expectTitle) {
        g_state.expectTitle = false;
        size_t start = 0;
        while (start < p.size()) {
            size_t stop = p.find('\n', start);
            std::string segment = p.substr(start, stop == std::string::npos ? stop : stop - start);
            // Comments are cut for each physical line separately. "NAME MAX # a=b" stays a title,
            // while an '=' on a later continued line still makes the whole text an item.
            segment = segment.substr(0, segment.find('#'));
            if (segment.find('=') != std::string::npos) {
                return LIC_LINE_ITEM;
            }
            if (stop == std::string::npos) {
                break;
            }
            start = stop + 1;
        }
        return LIC_LINE_TITLE;
    }
    return LIC_LINE_ITEM;
}

// The word after "Begin", for an "End" line written bare.
std::string beginName(const std::string& line) {
    size_t at = line.find_first_not_of(" \t\b\f");
    // Skips blanks, then the five letters of Begin. "Begin Queue # x" gives "Queue"; "Begin" alone
    // stops at the newline and gives an empty name.
    at = at == std::string::npos ? line.size() : at + 5;
    at = line.find_first_not_of(" \t\b\f", at);
    if (at == std::string::npos) {
        return "";
    }
    size_t stop = line.find_first_of(" \t\b\f#\n", at);
    return line.substr(at, stop == std::string::npos ? stop : stop - at);
}

[[nodiscard]] bool appendLine(vyList* list, int type, const char* text) {
    LiC_lineEntry* e = LiC_newLineEntry_(type, text);
    if (e == nullptr) {
        return false;
    }
    listInsertEntryAtBack(list, LiC_asEntry_(e));
    return true;
}

void logFailed(const char* fn, const char* what) {
    if (!LiC_Psis_persistCheckMode) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, what);
    }
}

// Keys the item into the item table; the key, or null after destroying the
// item.
char* putItemToTable(LiC_item* item, const char* name, LiC_section* section, int fileId) {
    static const char fn[] = "LiC_putItemToTable";
    hTable* table = &LiC_Psis_confMappingFile->itemTable;
    char keyName[LIC_NAME_BUF_SIZE];
    const char* secName = section->name != nullptr ? section->name : "";
    // The 72 spare bytes leave room for the separator and the suffixes appended below, in both key
    // buffers.
    if (LiC_getKeyID4Section(name, secName, keyName) != 0 ||
        strlen(keyName) + strlen(secName) + 72 > LIC_NAME_BUF_SIZE) {
        vy_syslog(LOG_ERR, "%s: name <%s@%s> too long", fn, name, secName);
        LiC_setPersistFailFlag(1, nullptr);
        return nullptr;
    }
    int objectType = LiC_getObjectType4Section(secName);
    LiC_operationTable* op = objectType >= 0 ? LiC_getOperationTable4Type(objectType) : nullptr;
    // An item from a file other than the one its section type belongs to gets a trailing
    // underscore, so "a" in section S is keyed "a_@S" and leaves "a@S" to the owning file. Without
    // an operation table the owning file counts as 0.
    if ((op != nullptr ? op->fileId : 0) != fileId) {
        strcat(keyName, "_");
    }
    char key[LIC_NAME_BUF_SIZE + 128];
    snprintf(key, sizeof key, "%s@%s", keyName, secName);
    if (hEnt* ent = h_getEnt_(table, key)) {
        if (objectType == 0 || objectType == 2) {
            // The later definition of a user or host owns the plain name.
            auto* old = static_cast<LiC_item*>(ent->hData);
            char moved[sizeof key];
            snprintf(moved, sizeof moved, "%s_%p@%s", keyName, static_cast<void*>(old), secName);
            char* movedCopy = strdup(moved);
            int isNew = 0;
            // The new key is entered before the old one is unlinked, so running out of memory here
            // leaves the earlier item reachable under its plain name.
            hEnt* again = movedCopy != nullptr ? h_addEnt_(table, moved, &isNew) : nullptr;
            if (again == nullptr) {
                free(movedCopy);
                return nullptr;
            }
            h_unlinkEnt_(table, h_getEnt_(table, key));
            again->hData = old;
            free(old->lineEntry->data);
            // The line entry holds the key, not the item, and the item is found by looking that
            // key up. The two must change together or the row loses its item.
            old->lineEntry->data = movedCopy;
            if (LiC_logOn_()) {
                vy_syslog(LOG_DEBUG,
                          "%s: Item key=<%s> with address <%p> reinserted into item "
                          "table.",
                          fn, moved, static_cast<void*>(old));
            }
        } else {
            // For the other types the first definition keeps the plain key and the newcomer gets
            // its own address in the key, which keeps duplicates apart.
            snprintf(key, sizeof key, "%s_%p@%s", keyName, static_cast<void*>(item), secName);
        }
    }
    int isNew = 0;
    hEnt* ent = h_addEnt_(table, key, &isNew);
    char* copy = strdup(key);
    if (ent == nullptr || copy == nullptr) {
        free(copy);
        return nullptr;
    }
    ent->hData = item;
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: Item key=<%s> with address <%p> inserted into item table.", fn,
                  key, static_cast<void*>(item));
    }
    // The returned copy belongs to the caller, which stores it as the data of the line entry.
    return copy;
}

// Tokenises one data line of a key = value item; a line that does not cut
// stays whole as one comment token.
int addDataLine(vyList* list, LiC_section* section, const char* text, char* name) {
    // Remembers the end of the list, so that tokens added by a failed cut can be taken off again.
    // The cut works on a copy, which leaves text whole for the comment token. A line that does not
    // cut still returns 0; -1 means that memory ran out.
    LiC_itemInfoEntry* last = reinterpret_cast<LiC_itemInfoEntry*>(list->back);
    char* copy = strdup(text);
    if (copy == nullptr) {
        return -1;
    }
    int rc = LiC_fillListWithOneItem(copy, list, section, 0, name);
    free(copy);
    if (rc == 0) {
        return 0;
    }
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: %s() failed.", "LiC_createItemElementH",
                  "LiC_fillListWithOneItem");
    }
    // The tokens of the keyName that did cut go, so the text is kept once.
    while (reinterpret_cast<LiC_itemInfoEntry*>(list->back) != last) {
        vyListEntry* gone = list->back;
        listRemoveEntry(list, gone);
        LiC_freeItemInfoEntry(gone);
    }
    LiC_itemInfoEntry* t = LiC_newToken_(LIC_TOK_COMMENT, text, nullptr);
    if (t == nullptr) {
        return -1;
    }
    listInsertEntryAtBack(list, LiC_asEntry_(t));
    return 0;
}

int fillKeyValueItem(vyList* list, LiC_section* section, vyList* rawLines, char* name) {
    // Comments and empty lines before the first data line are skipped, since createSectionEntry
    // has already stored them as lines of their own. Later ones become tokens of the item and so
    // keep their place between its keys.
    bool dataSeen = false;
    for (auto* r = reinterpret_cast<LiC_orgLine*>(rawLines->forw);
         r != reinterpret_cast<LiC_orgLine*>(rawLines); r = r->forw) {
        if (r->lineType == LIC_LINE_ITEM) {
            dataSeen = true;
            if (addDataLine(list, section, r->text, name) != 0) {
                return -1;
            }
        } else if (dataSeen && (r->lineType == LIC_LINE_COMMENT || r->lineType == LIC_LINE_EMPTY)) {
            if (r->lineType == LIC_LINE_COMMENT) {
                std::string text(r->text);
                if (!text.empty()) {
                    // Drops the newline that ends each raw line, because a separate newline token
                    // follows the comment.
                    text.pop_back();
                }
                LiC_itemInfoEntry* c = LiC_newToken_(LIC_TOK_COMMENT, text.c_str(), nullptr);
                if (c == nullptr) {
                    return -1;
                }
                listInsertEntryAtBack(list, LiC_asEntry_(c));
            }
            LiC_itemInfoEntry* nl = LiC_newToken_(LIC_TOK_NEWLINE, "\n", nullptr);
            if (nl == nullptr) {
                return -1;
            }
            listInsertEntryAtBack(list, LiC_asEntry_(nl));
        }
    }
    return 0;
}

LiC_lineEntry* asComment(LiC_lineEntry* entry, LiC_item* item, const char* text) {
    // The item has not been keyed yet, so it can be freed without touching the item table. On
    // failure the entry goes too, and the caller can return the null as it is.
    LiC_freeItem(item);
    entry->lineType = LIC_LINE_COMMENT;
    if ((entry->data = strdup(text)) == nullptr) {
        free(entry);
        return nullptr;
    }
    return entry;
}

LiC_section* newSection(vyList* fileLineList) {
    auto* s = static_cast<LiC_section*>(calloc(1, sizeof(LiC_section)));
    if (s == nullptr) {
        return nullptr;
    }
    // A section starts as key = value; makeTitle changes it to 'V' once a title line turns up.
    s->sectionType = 'H';
    s->fileLineList = fileLineList;
    if ((s->lineList = listCreate("section->lineList")) == nullptr) {
        free(s);
        return nullptr;
    }
    return s;
}

LiC_lineEntry* failSection(LiC_section* s, const char* what) {
    static const char fn[] = "LiC_createSectionEntry";
    logFailed(fn, what);
    // The rows already keyed go with the section, so no item points at it.
    hTable* table = &LiC_Psis_confMappingFile->itemTable;
    for (auto* e = reinterpret_cast<LiC_lineEntry*>(s->lineList->forw);
         e != LiC_lineHead_(s->lineList); e = e->forw) {
        hEnt* ent = e->lineType == LIC_LINE_ITEM && e->data != nullptr
                        ? h_getEnt_(table, static_cast<char*>(e->data))
                        : nullptr;
        if (ent != nullptr) {
            LiC_freeItem(ent->hData);
            // Cleared before the entry is removed, so that the table no longer refers to the item
            // freed just above.
            ent->hData = nullptr;
            h_removeEnt_(table, ent);
        }
    }
    LiC_freeSection_(s);
    return nullptr;
}

int makeTitle(LiC_section* s, const char* text) {
    // The type is 'T' just while the title is cut and becomes 'V' even when that fails. The rows
    // that follow are then read as table rows.
    s->sectionType = 'T';
    s->titleList = listCreate("titleList");
    char* copy = strdup(text);
    int rc = s->titleList != nullptr && copy != nullptr
                 ? LiC_fillListWithOneItem(copy, s->titleList, s, 0, nullptr)
                 : -1;
    free(copy);
    s->sectionType = 'V';
    if (rc != 0) {
        return -1;
    }
    s->numKeys = 0;
    for (LiC_itemInfoEntry* t = LiC_firstToken_(s->titleList); t != LiC_tokenHead_(s->titleList);
         t = t->forw) {
        // Counts the column names; comment and other tokens in the title are no keys.
        if (t->type == LIC_TOK_WORD) {
            ++s->numKeys;
        }
    }
    return 0;
}

// The section of the raw lines as its file line entry, or null.
LiC_lineEntry* createSectionEntry(vyList* raw, vyList* fileLineList, int fileId) {
    LiC_section* s = newSection(fileLineList);
    if (s == nullptr) {
        logFailed("LiC_createSectionEntry", "calloc");
        return nullptr;
    }
    std::string block;
    bool blockPending = false;
    int prevType = LIC_LINE_BEGIN;
    // A table gets one item per data line. A key = value section gets one item in all: its lines
    // collect in block from the first data line on, comments included, and the item is made when
    // End arrives. Lines before that are stored singly, and a section without data ends with
    // numItems 0.
    for (auto* r = reinterpret_cast<LiC_orgLine*>(raw->forw);
         r != reinterpret_cast<LiC_orgLine*>(raw); r = r->forw) {
        // g keeps the type the line came with, while the stored type turns into a comment. The
        // item code therefore treats lines of other time windows as comments, yet a table row can
        // still be recognised by g as one of them.
        int g = r->lineType;
        if (g == LIC_LINE_OUTOFTIME) {
            r->lineType = LIC_LINE_COMMENT;
        }
        if (g == LIC_LINE_END && blockPending) {
            LiC_lineEntry* e = LiC_createItemEntry(block.c_str(), prevType, s, raw, fileId);
            if (e == nullptr) {
                return failSection(s, "LiC_createItemEntry");
            }
            s->numItems += e->lineType == LIC_LINE_ITEM;
            listInsertEntryAtBack(s->lineList, LiC_asEntry_(e));
            block.clear();
            blockPending = false;
        }
        if (g == LIC_LINE_OUTOFTIME || g == LIC_LINE_ITEM || blockPending) {
            if (s->sectionType == 'V') {
                LiC_lineEntry* e = LiC_createItemEntry(r->text, g, s, raw, fileId);
                if (e == nullptr) {
                    return failSection(s, "LiC_createItemEntry");
                }
                // A row that did not cut comes back as a comment entry: it stays in the line list
                // but is not counted. Three rows with one such row give numItems 2.
                s->numItems += e->lineType == LIC_LINE_ITEM;
                listInsertEntryAtBack(s->lineList, LiC_asEntry_(e));
            } else {
                blockPending = true;
                block += r->text;
            }
        } else {
            if (g == LIC_LINE_BEGIN && s->name == nullptr) {
                char* cursor = r->text;
                // The first word is Begin itself and is skipped; the second is the section name,
                // or an empty string when there is none.
                takeNextWord_(&cursor);
                char* word = takeNextWord_(&cursor);
                if ((s->name = strdup(word != nullptr ? word : "")) == nullptr) {
                    return failSection(s, "calloc");
                }
            } else if (g == LIC_LINE_TITLE && makeTitle(s, r->text) != 0) {
                return failSection(s, "LiC_createSectionTitleList");
            }
            if (!appendLine(s->lineList, g, r->text)) {
                return failSection(s, "calloc");
            }
        }
        prevType = r->lineType;
    }
    LiC_lineEntry* entry = LiC_newLineEntry_(LIC_LINE_SECTION, nullptr);
    if (entry == nullptr) {
        return failSection(s, "calloc");
    }
    entry->data = s;
    s->sectionEntry = entry;
    return entry;
}

void closeSection(int fileId, LiC_lineListReg* reg) {
    // Cleared before anything can fail, so that the lines after End are treated as outside whether
    // or not the section could be built. The raw lines are released on each path, as the section
    // holds its own copies.
    g_state.inSection = false;
    if (reg == nullptr || reg->lineList == nullptr) {
        if (!quiet()) {
            vy_syslog(LOG_ERR, "%s: destination line list is NULL.", "LiC_putSectionEntry");
        }
        markDropped(fileId);
        dropRawLines();
        return;
    }
    LiC_lineEntry* entry = createSectionEntry(g_state.rawLines, reg->lineList, fileId);
    if (entry == nullptr) {
        logFailed("LiC_putSectionEntry", "LiC_createSectionEntry");
        reg->droppedLines = 1;
    } else {
        listInsertEntryAtBack(reg->lineList, LiC_asEntry_(entry));
    }
    dropRawLines();
}

void resetPending() {
    g_state.pending.clear();
    g_state.havePending = false;
}

// Lines outside a section: comments (and lines of other time windows) and
// empty lines are kept; anything else has no place and marks the file.
int keepOutside(int fileId, LiC_lineListReg* reg, int type) {
    if (type != LIC_LINE_COMMENT && type != LIC_LINE_OUTOFTIME && type != LIC_LINE_EMPTY) {
        markDropped(fileId);
        // Returns 0 on purpose: the file is marked, but reading goes on with the next line.
        return 0;
    }
    if (reg == nullptr || reg->lineList == nullptr) {
        if (!quiet()) {
            vy_syslog(LOG_ERR, "%s: destination line list is NULL.", "LiC_putLineEntry");
        }
        markDropped(fileId);
        return 0;
    }
    int kept = type == LIC_LINE_EMPTY ? LIC_LINE_EMPTY : LIC_LINE_COMMENT;
    if (!appendLine(reg->lineList, kept, g_state.pending.c_str())) {
        logFailed("LiC_lineListenerFunc", "calloc");
        return -1;
    }
    return 0;
}

int keepInSection(int type) {
    if (g_state.rawLines == nullptr &&
        (g_state.rawLines = listCreate("sectionOrgLineList")) == nullptr) {
        return -1;
    }
    auto* raw = static_cast<LiC_orgLine*>(calloc(1, sizeof(LiC_orgLine)));
    // calloc leaves text null, so when either allocation fails there is just the entry itself to
    // free.
    if (raw == nullptr || (raw->text = strdup(g_state.pending.c_str())) == nullptr) {
        free(raw);
        return -1;
    }
    raw->active = g_state.pendingActive;
    raw->lineType = type;
    listInsertEntryAtBack(g_state.rawLines, LiC_asEntry_(raw));
    return 0;
}

int replayBlock(int fileId, confHandle* table, confNode* node, int active) {
    for (; node != nullptr; node = node->next) {
        int rc = 0;
        if (node->cond != nullptr) {
            if (LiC_lineListReg* reg = LiC_getLineListReg(fileId)) {
                reg->timeBased = 1;
            }
            // The names in the table are compared exactly, so the condition of the block must lose
            // its comment and trailing blanks first. The trimming happens in place and stays in
            // the node.
            LiC_trimCondition(node->cond);
            bool on = false;
            // A condition that the table lacks, or a table without values, counts as false, and
            // the else part is then the one in effect.
            for (int i = 0; i < table->numConds; ++i) {
                if (strcmp(table->conds[i], node->cond) == 0) {
                    on = table->values != nullptr && table->values[i] != 0;
                    break;
                }
            }
            // A branch inside a branch that is not in effect is not either.
            if (node->thenPart != nullptr) {
                // Both branches are replayed, so the lines not in effect reach the model as well.
                // With active 1 and a false condition, the then part gets 0 and the else part 1;
                // with active 0 both get 0.
                rc = replayBlock(fileId, table, node->thenPart, active && on);
            }
            if (rc == 0 && node->elsePart != nullptr) {
                rc = replayBlock(fileId, table, node->elsePart, active && !on);
            }
        }
        for (int i = 0; rc == 0 && i < node->numLines; ++i) {
            rc = LiC_lineListenerFunc(fileId, node->lines[i], active);
        }
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

}  // namespace

int LiC_lineListenerFunc(int fileId, const char* line, int active) {
    static const char fn[] = "LiC_lineListenerFunc";
    LiC_lineListReg* reg = LiC_getLineListReg(fileId);
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG3, "%s: Flag:<%d> Line:<%s>", fn, active, line != nullptr ? line : "");
    }
    if (line == nullptr) {
        return -1;
    }
    if (!active) {
        LiC_markOutOfTimeLines(fileId);
    }
    std::string physical(line);
    if (physical == "End") {
        if (!g_state.inSection) {
            markDropped(fileId);
            return 0;
        }
        // A bare End takes the name from the Begin line, so the stored line reads, for example,
        // "End Queue".
        physical = "End " + g_state.sectionName;
    }
    if (!g_state.havePending) {
        g_state.havePending = true;
        // The flag of the first physical line holds for the whole continued line.
        g_state.pendingActive = active;
    }
    g_state.pending += physical;
    g_state.pending += '\n';
    // Nothing is classified until the last line of a continuation has arrived; until then the text
    // waits in g_state.pending.
    if (continues(physical)) {
        return 0;
    }
    int type = classify(g_state.pending);
    // A Begin or End that is not in effect becomes plain text of another time window here, so it
    // neither opens nor closes a section. Comments keep their type.
    if (!g_state.pendingActive && type != LIC_LINE_COMMENT) {
        type = LIC_LINE_OUTOFTIME;
    }
    if (type == LIC_LINE_BEGIN) {
        if (g_state.rawLines != nullptr && g_state.rawLines->numEnts > 0) {
            // A Begin inside an open section: the open one never ended.
            markDropped(fileId);
        }
        // The lines of a section that never ended are discarded, so the new section starts with an
        // empty list.
        dropRawLines();
        g_state.inSection = true;
        g_state.sectionName = beginName(g_state.pending);
    }
    int rc = 0;
    if (!g_state.inSection) {
        rc = keepOutside(fileId, reg, type);
    } else if (keepInSection(type) != 0) {
        logFailed(fn, "calloc");
        rc = -1;
    } else if (type == LIC_LINE_END) {
        closeSection(fileId, reg);
    }
    // Runs after failures too; otherwise the next line would be glued to this one.
    resetPending();
    return rc;
}

void LiC_finishConfFile(int fileId) {
    // Pending text means that the file stopped in the middle of a continuation, and raw lines mean
    // a section without End. Neither reached the model, so the file is marked before both are
    // discarded and the state is reset for the next file.
    if (g_state.havePending || (g_state.rawLines != nullptr && g_state.rawLines->numEnts > 0)) {
        markDropped(fileId);
    }
    dropRawLines();
    resetPending();
    g_state.inSection = false;
    g_state.expectTitle = false;
    g_state.sectionName.clear();
}

LiC_lineEntry* LiC_createItemEntry(const char* text, int lineType, LiC_section* section,
                                   vyList* rawLines, int fileId) {
    static const char fnV[] = "LiC_createItemElementV";
    if (text == nullptr || section == nullptr || LiC_Psis_confMappingFile == nullptr) {
        return nullptr;
    }
    LiC_lineEntry* entry = LiC_newLineEntry_(LIC_LINE_ITEM, nullptr);
    auto* item = static_cast<LiC_item*>(calloc(1, sizeof(LiC_item)));
    if (entry == nullptr || item == nullptr ||
        (item->itemInfoList = listCreate("itemInfoList")) == nullptr) {
        free(entry);
        free(item);
        logFailed("LiC_createItemEntry", "calloc");
        return nullptr;
    }
    item->section = section;
    item->lineEntry = entry;
    char name[LIC_NAME_BUF_SIZE] = {0};
    // A table row is cut from text. For a key = value section text is merely checked for null, and
    // the tokens come from rawLines, which keeps comments and line breaks apart.
    if (section->sectionType == 'V') {
        char* copy = strdup(text);
        int rc = copy != nullptr
                     ? LiC_fillListWithOneItem(copy, item->itemInfoList, section, 0, name)
                     : -1;
        free(copy);
        if (rc != 0) {
            if (LiC_logOn_()) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed.", fnV, "LiC_fillListWithOneItem");
                vy_syslog(LOG_DEBUG, "%s: format error: <%s>", fnV, text);
            }
            return asComment(entry, item, text);
        }
        // An empty name or "-" means that the row has to be named by the registered callback.
        // Without one the row cannot be keyed and is kept as a comment.
        bool unnamed = name[0] == '\0' || strcmp(name, "-") == 0;
        if (unnamed && LiC_Psis_getName4LimitV == nullptr) {
            if (LiC_logOn_()) {
                vy_syslog(LOG_DEBUG, "%s: LiC_Psis_getName4LimitV is not registered.", fnV);
            }
            return asComment(entry, item, text);
        }
        if (lineType == LIC_LINE_OUTOFTIME) {
            // Rows of other time windows share this one name, so they cannot take the key of a row
            // in effect. putItemToTable keeps them apart by adding an address to the key.
            snprintf(name, sizeof name, "%s", "#NO_NAME_OUTOFTIME");
        }
        if (name[0] == '\0' || strcmp(name, "-") == 0) {
            LiC_Psis_getName4LimitV(section->name, LiC_Psis_newStart, name);
            name[LIC_NAME_BUF_SIZE - 1] = '\0';
            LiC_Psis_newStart = 0;
        }
    } else if (fillKeyValueItem(item->itemInfoList, section, rawLines, name) != 0) {
        LiC_freeItem(item);
        free(entry);
        logFailed("LiC_createItemEntry", "calloc");
        return nullptr;
    }
    char* key = putItemToTable(item, name, section, fileId);
    // The item was not entered in the table, so it is still owned here and is freed together with
    // its entry.
    if (key == nullptr) {
        LiC_freeItem(item);
        free(entry);
        logFailed("LiC_createItemEntry", "LiC_putItemToTable");
        return nullptr;
    }
    entry->data = key;
    return entry;
}

int LiC_replayConf(int fileId, confHandle* table, confNode* block, int active) {
    if (table == nullptr || block == nullptr) {
        return -1;
    }
    if (!LiC_Psis_enablePersist) {
        return 0;
    }
    int rc = replayBlock(fileId, table, block, active);
    // Called even when the replay stopped early, so that a half-read section cannot leak into the
    // next file.
    LiC_finishConfFile(fileId);
    return rc;
}

void LiC_trimCondition(char* text) {
    if (text == nullptr) {
        return;
    }
    // Cuts at the first '#', then strips the white space left before it: "cond(a)  # note" becomes
    // "cond(a)".
    text[strcspn(text, "#")] = '\0';
    size_t length = strlen(text);
    while (length > 0 && isspace(static_cast<unsigned char>(text[length - 1]))) {
        text[--length] = '\0';
    }
}

void LiC_trimConditionNames(confHandle* table) {
    if (table == nullptr) {
        return;
    }
    for (int i = 0; i < table->numConds; ++i) {
        // replayBlock trims the conditions of the blocks and compares them exactly with these
        // names, so this has to run before LiC_replayConf. A name with a trailing blank would
        // match nothing, and its condition would count as false.
        if (table->conds[i] != nullptr && table->conds[i][0] != '\0') {
            LiC_trimCondition(table->conds[i]);
        }
    }
}

void LiC_freeOrgLine(vyListEntry* entry) {
    // The release function that dropRawLines gives to listDestroy: it frees the entry itself as
    // well as its text.
    auto* raw = reinterpret_cast<LiC_orgLine*>(entry);
    if (raw == nullptr) {
        return;
    }
    free(raw->text);
    free(raw);
}
