/*
 * Works out a line order in which a group's definition follows those of the groups it names, then
 * writes that order into the section. LiC_orderGroup takes a snapshot of the item keys with
 * LiC_initGroupInfo and sorts this array, not the lines: LiC_reOrderGroup reads one group's member
 * names, and orderWords moves each member found behind the group ahead of it, calling
 * LiC_reOrderGroup again for the one it moved. The visited marks in the array end that recursion
 * on a ring. The section's lines change only after the whole sort has succeeded, so a quiet check
 * or a failed request leaves their order as it was.
 */
#include "batchlib/liveconf/groupOrder.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/confTokens.h"
#include "batchlib/liveconf/persistState.h"

namespace {

const char kFailed[] = "%s: %s() failed.";

// Compares the full "name@section" key, case included. -1 means the key is not in the snapshot and
// must be ruled out before the result is used as an index.
int findKey(const LiC_groupInfo* groups, int count, const char* key) {
    for (int i = 0; i < count; ++i) {
        if (strcmp(groups[i].key, key) == 0) {
            return i;
        }
    }
    return -1;
}

bool isHostGroupSection(const LiC_section* section) {
    return strcasecmp(section->name, "HostGroup") == 0;
}

// The member words of the tokens, bracket groups opened; a host group's
// "~" exclusion still names the group.
void collectWords(LiC_itemInfoEntry* first, LiC_itemInfoEntry* end, bool hostGroup,
                  std::vector<std::string>& out) {
    // The end token is exclusive, so passing t and t->forw reads a single token. Sub-lists are
    // flattened where they stand: (a (b c)) gives a, b, c.
    for (LiC_itemInfoEntry* t = first; t != end && t != nullptr; t = t->forw) {
        if (!LiC_isValueToken_(t)) {
            continue;
        }
        if (t->isSubList) {
            auto* sub = static_cast<vyList*>(t->data);
            if (sub != nullptr) {
                collectWords(LiC_firstToken_(sub), LiC_tokenHead_(sub), hostGroup, out);
            }
            continue;
        }
        const char* word = static_cast<const char*>(t->data);
        if (word == nullptr) {
            continue;
        }
        if (hostGroup && word[0] == '~') {
            ++word;
        }
        if (word[0] != '\0') {
            out.emplace_back(word);
        }
    }
}

// Declared ahead because LiC_orderMember needs it, and because it and LiC_reOrderGroup call each
// other.
int orderWords(const std::vector<std::string>& words, LiC_groupInfo* groups, int count,
               int index, LiC_section* section, int quiet);

}  // namespace

int LiC_isGroupListKey_(const char* key) {
    return key != nullptr && (strcmp(key, "GROUP_MEMBER") == 0 || strcmp(key, "GROUP_ADMIN") == 0 ||
                              strcmp(key, "ADMIN") == 0)
               ? 1
               : 0;
}

void LiC_freeGroupInfo(LiC_groupInfo* groups, int count) {
    if (groups == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free(groups[i].key);
    }
    free(groups);
}

LiC_groupInfo* LiC_initGroupInfo(LiC_section* section, int* count) {
    static const char fn[] = "LiC_initGroupInfo";
    *count = 0;
    if (section == nullptr || section->lineList == nullptr || section->numItems <= 0) {
        return nullptr;
    }
    int size = section->numItems;
    auto* groups =
        static_cast<LiC_groupInfo*>(calloc(static_cast<size_t>(size), sizeof(LiC_groupInfo)));
    if (groups == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "calloc");
        return nullptr;
    }
    int n = 0;
    vyList* lines = section->lineList;
    for (LiC_lineEntry* e = LiC_lineHead_(lines)->forw; e != LiC_lineHead_(lines); e = e->forw) {
        if (e->lineType != LIC_LINE_ITEM) {
            continue;
        }
        // Tested before the write, as the array has room for numItems keys only; the test after
        // the loop catches the opposite case. The counts must agree exactly, because
        // LiC_orderGroup later hands the keys back to the item lines one for one.
        if (n >= size) {
            vy_syslog(LOG_ERR, "actual item num more than item num<%d> saved in section", size);
            LiC_freeGroupInfo(groups, n);
            return nullptr;
        }
        groups[n].key = strdup(static_cast<const char*>(e->data));
        if (groups[n].key == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "putstr_");
            LiC_freeGroupInfo(groups, n);
            return nullptr;
        }
        ++n;
    }
    if (n < size) {
        vy_syslog(LOG_ERR, "actual item num less than item num<%d> saved in section", size);
        LiC_freeGroupInfo(groups, n);
        return nullptr;
    }
    *count = n;
    return groups;
}

// Copies the words out of the tokens before anything moves, then leaves the placing to orderWords.
// An index outside 0 to count - 1 gives -1.
int LiC_orderMember(LiC_itemInfoEntry* first, LiC_itemInfoEntry* end, LiC_groupInfo* groups,
                    int count, int index, LiC_section* section, int quiet) {
    if (groups == nullptr || section == nullptr || index < 0 || index >= count) {
        return -1;
    }
    std::vector<std::string> words;
    collectWords(first, end, isHostGroupSection(section), words);
    return orderWords(words, groups, count, index, section, quiet);
}

namespace {

// Example: the order is u1, u2, u3, u1 is to name u3, and u3 names u2. The word u3 is found at 2,
// behind u1 at 0, so the order becomes u3, u1, u2. The recursion for u3 then finds u2 behind it
// and gives u2, u3, u1.
int orderWords(const std::vector<std::string>& words, LiC_groupInfo* groups, int count,
               int index, LiC_section* section, int quiet) {
    static const char fn[] = "LiC_orderMember";
    // The user's position changes as members move ahead of it; its key does not.
    std::string user = groups[index].key;
    for (const std::string& word : words) {
        // Counts the "@" and the closing null byte too, so the complete key has to fit in
        // LIC_NAME_BUF_SIZE.
        if (word.size() + 1 + strlen(section->name) + 1 > LIC_NAME_BUF_SIZE) {
            if (!quiet) {
                vy_syslog(LOG_ERR, "%s: name<%s@%s> too long", fn, word.c_str(), section->name);
            }
            return -1;
        }
        std::string key = word + "@" + section->name;
        // A word without an item under this section's name has no definition here to place, so it
        // is passed over.
        if (h_getEnt_(&LiC_Psis_confMappingFile->itemTable, key.c_str()) == nullptr) {
            continue;
        }
        int b = findKey(groups, count, user.c_str());
        int i = findKey(groups, count, key.c_str());
        if (i < 0) {
            if (!quiet) {
                vy_syslog(LOG_WARNING, "%s: group<%s> not in the same section", fn, word.c_str());
            }
            continue;
        }
        // Nothing moves when the member already stands ahead, or when the group names itself (b
        // equals i).
        if (b < 0 || b >= i) {
            continue;
        }
        // Entry i is taken out, entries b to i - 1 shift up by one, and it goes in at b. The
        // struct moves whole, so the visited mark travels with its key.
        LiC_groupInfo moved = groups[i];
        memmove(&groups[b + 1], &groups[b], static_cast<size_t>(i - b) * sizeof *groups);
        groups[b] = moved;
        if (LiC_reOrderGroup(groups, count, b, section, nullptr, quiet) != 0) {
            if (!quiet) {
                vy_syslog(LOG_ERR, kFailed, fn, "LiC_reOrderGroup");
            }
            return -1;
        }
    }
    return 0;
}

}  // namespace

// With memberText the members come from that text, as for the group being changed; with null they
// come from the item's stored tokens, as for the groups moved in the recursion.
int LiC_reOrderGroup(LiC_groupInfo* groups, int count, int index, LiC_section* section,
                     const char* memberText, int quiet) {
    static const char fn[] = "LiC_reOrderGroup";
    if (groups == nullptr || section == nullptr || index < 0 || index >= count ||
        LiC_Psis_confMappingFile == nullptr) {
        return -1;
    }
    LiC_groupInfo& group = groups[index];
    hEnt* ent = h_getEnt_(&LiC_Psis_confMappingFile->itemTable, group.key);
    if (ent == nullptr) {
        if (!quiet) {
            vy_syslog(LOG_ERR, "%s: group named <%s> not found", fn, group.key);
        }
        return -1;
    }
    auto* item = static_cast<LiC_item*>(ent->hData);
    if (item == nullptr) {
        if (!quiet) {
            vy_syslog(LOG_ERR, "%s: invalid hEntPtr", fn);
        }
        return -1;
    }
    // A group comes here a second time when it has to move again. If a names b and b names a, b
    // moves ahead of a, then a ahead of b, and the call for a finds its mark set.
    if (group.visited) {
        if (!quiet) {
            vy_syslog(LOG_ERR, "%s: group<%s> is in a ring", fn, group.key);
        }
        return -1;
    }
    group.visited = 1;
    int rc = 0;
    if (memberText != nullptr) {
        std::string copy = memberText;
        vyList* value = LiC_createBracketValue(section, copy.data());
        if (value == nullptr) {
            return -1;
        }
        rc = LiC_orderMember(LiC_firstToken_(value), LiC_tokenHead_(value), groups, count, index,
                             section, quiet);
        listDestroy(value, LiC_freeItemInfoEntry);
    } else if (item->itemInfoList != nullptr) {
        // Gather first: placing members moves this group, not its tokens.
        std::vector<std::string> words;
        vyList* tokens = item->itemInfoList;
        for (LiC_itemInfoEntry* t = LiC_firstToken_(tokens); t != LiC_tokenHead_(tokens);
             t = t->forw) {
            if (LiC_isValueToken_(t) && LiC_isGroupListKey_(t->key)) {
                collectWords(t, t->forw, isHostGroupSection(section), words);
            }
        }
        rc = orderWords(words, groups, count, index, section, quiet);
    }
    if (rc != 0) {
        if (!quiet) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_orderMember");
        }
        return -1;
    }
    return 0;
}

int LiC_orderGroup(const char* identity, const char* value, int objectType, int quiet) {
    static const char fn[] = "LiC_orderGroup";
    LiC_operationTable* op = LiC_getOperationTable4Type(objectType);
    if (op == nullptr || op->sectionName == nullptr) {
        vy_syslog(LOG_ERR, "%s: object type <%d> of liveReq is wrong", fn, objectType);
        return -1;
    }
    hEnt* ent = LiC_findEntryFromHashTbl(objectType, identity);
    auto* item = ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
    if (item == nullptr || item->section == nullptr) {
        if (!quiet) {
            vy_syslog(LOG_ERR, "%s: invalid hEntPtr", fn);
        }
        return -1;
    }
    LiC_section* section = item->section;
    int count = 0;
    LiC_groupInfo* groups = LiC_initGroupInfo(section, &count);
    if (groups == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "LiC_initGroupInfo");
        return -1;
    }
    int before = findKey(groups, count, ent->keyname);
    std::string text = value != nullptr ? value : "";
    // Blanking "~" lets an excluded name still count as a word: "all ~h1" is read as "all  h1".
    for (char& c : text) {
        if (c == '~') {
            c = ' ';
        }
    }
    if (LiC_reOrderGroup(groups, count, before, section, text.c_str(), quiet) != 0) {
        if (!quiet) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_reOrderGroup");
        }
        LiC_freeGroupInfo(groups, count);
        return -1;
    }
    // Members are moved only to places ahead of the group, so a move raises the group's index. An
    // equal index means the present order already serves.
    int after = findKey(groups, count, ent->keyname);
    if (after != before && LiC_hasOutOfTimeLines(op->fileId)) {
        // Lines outside their time window are not in the model's order, so
        // moving definitions could put a group after one of its users.
        bool hostGroup = objectType == 3;
        LiC_setPersistFailFlag(hostGroup ? 12 : 11, nullptr);
        vy_syslog(LOG_ERR,
                  "%s: %s need to be reordered to handle the request but %s file with "
                  "time-based configuration does not support reorder.",
                  fn, hostGroup ? "hostgroup" : "usergroup", hostGroup ? "vyq.hosts" : "vyq.users");
        LiC_freeGroupInfo(groups, count);
        return -1;
    }
    if (quiet) {
        LiC_freeGroupInfo(groups, count);
        return 0;
    }
    int n = 0;
    vyList* lines = section->lineList;
    for (LiC_lineEntry* e = LiC_lineHead_(lines)->forw; e != LiC_lineHead_(lines) && n < count;
         e = e->forw) {
        if (e->lineType != LIC_LINE_ITEM) {
            continue;
        }
        // Only the keys change places; line entries of other types stay where they are. The entry
        // takes over the key string, which is nulled in the array so that LiC_freeGroupInfo does
        // not free it, and the item is pointed at its new line.
        free(e->data);
        e->data = groups[n].key;
        groups[n].key = nullptr;
        hEnt* moved = h_getEnt_(&LiC_Psis_confMappingFile->itemTable, static_cast<char*>(e->data));
        if (moved != nullptr && moved->hData != nullptr) {
            static_cast<LiC_item*>(moved->hData)->lineEntry = e;
        }
        ++n;
    }
    LiC_freeGroupInfo(groups, count);
    return 0;
}

// A letter other than 'U' or 'H' becomes type 0, and LiC_orderGroup looks that up like the others.
int LiC_checkGroupOrder(const char* identity, const char* value, char typeChar) {
    int objectType = typeChar == 'U' ? 1 : typeChar == 'H' ? 3 : 0;
    return LiC_orderGroup(identity, value, objectType, 1);
}
