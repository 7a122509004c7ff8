#include "batchlib/liveconf/referenceInfo.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/confMapping.h"
#include "batchlib/liveconf/itemQueries.h"

namespace {

const char kFailed[] = "%s: %s() failed.";

bool sameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return strcmp(a, b) == 0;
}

bool isShareKey(const char* key) {
    return key != nullptr &&
           (strcasecmp(key, "FAIRSHARE") == 0 || strcasecmp(key, "USER_SHARES") == 0);
}

bool isTrim(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\n' || c == '\f' || c == '\\';
}

// Searches one value token: the words inside its brackets, or itself.
int searchToken(vyList* list, LiC_itemInfoEntry* token, const LiC_refInfoEntry* templ, char** forms,
                int numForms) {
    if (token->isSubList) {
        auto* sub = static_cast<vyList*>(token->data);
        return sub != nullptr ? LiC_reGetRefInfo(list, LiC_firstToken_(sub), LiC_tokenHead_(sub),
                                                 templ, forms, numForms)
                              : 0;
    }
    return LiC_reGetRefInfo(list, token, token->forw, templ, forms, numForms);
}

}  // namespace

LiC_refInfoEntry* LiC_createTempRefInfoEntry(int objectType, const char* objectName,
                                             const char* key, const char* memberText,
                                             const char* value) {
    static const char fn[] = "LiC_createTempRefInfoEntry";
    auto* e = static_cast<LiC_refInfoEntry*>(calloc(1, sizeof(LiC_refInfoEntry)));
    if (e == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "calloc");
        return nullptr;
    }
    e->objectType = objectType;
    const struct {
        char* LiC_refInfoEntry::*field;
        const char* text;
    } texts[] = {{&LiC_refInfoEntry::objectName, objectName},
                 {&LiC_refInfoEntry::key, key},
                 {&LiC_refInfoEntry::memberText, memberText},
                 {&LiC_refInfoEntry::value, value}};
    bool failed = false;
    for (const auto& text : texts) {
        if (text.text != nullptr) {
            e->*text.field = strdup(text.text);
            failed = failed || e->*text.field == nullptr;
        }
    }
    if (failed) {
        vy_syslog(LOG_ERR, kFailed, fn, "putstr_");
        LiC_freeRefInfoEntry(LiC_asEntry_(e));
        return nullptr;
    }
    for (char* c = e->key; c != nullptr && *c != '\0'; ++c) {
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    }
    return e;
}

void LiC_freeRefInfoEntry(vyListEntry* entry) {
    auto* e = reinterpret_cast<LiC_refInfoEntry*>(entry);
    if (e == nullptr) {
        return;
    }
    free(e->objectName);
    free(e->key);
    free(e->memberText);
    free(e->value);
    free(e);
}

int LiC_refInfoEntryEqual(const LiC_refInfoEntry* a, const LiC_refInfoEntry* b) {
    return a->objectType == b->objectType && sameText(a->objectName, b->objectName) &&
                   sameText(a->key, b->key) && sameText(a->memberText, b->memberText) &&
                   sameText(a->value, b->value)
               ? 1
               : 0;
}

int LiC_reGetRefInfo(vyList* list, LiC_itemInfoEntry* first, LiC_itemInfoEntry* end,
                     const LiC_refInfoEntry* templ, char** forms, int numForms) {
    static const char fn[] = "LiC_reGetRefInfo";
    for (LiC_itemInfoEntry* t = first; t != end; t = t->forw) {
        if (!LiC_isValueToken_(t)) {
            continue;
        }
        if (t->isSubList) {
            if (searchToken(list, t, templ, forms, numForms) != 0) {
                return -1;
            }
            continue;
        }
        if (t->data == nullptr) {
            continue;
        }
        std::string word = static_cast<const char*>(t->data);
        std::string written = word.substr(0, word.find(','));
        std::string name = written.substr(0, written.find('+'));
        bool match = false;
        for (int i = 0; i < numForms && !match; ++i) {
            match = name == forms[i];
        }
        if (!match) {
            continue;
        }
        std::string member = written;
        if (isShareKey(templ->key)) {
            char* whole = LiC_getStringFromItemInfoEntry(first, end);
            if (whole == nullptr) {
                vy_syslog(LOG_ERR, kFailed, fn, "LiC_createTempRefInfoEntry");
                return -1;
            }
            member = whole;
            free(whole);
        }
        LiC_refInfoEntry* e = LiC_createTempRefInfoEntry(templ->objectType, templ->objectName,
                                                         templ->key, member.c_str(), templ->value);
        if (e == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_createTempRefInfoEntry");
            return -1;
        }
        bool duplicate = false;
        for (auto* r = reinterpret_cast<LiC_refInfoEntry*>(list->forw);
             r != reinterpret_cast<LiC_refInfoEntry*>(list) && !duplicate; r = r->forw) {
            duplicate = LiC_refInfoEntryEqual(r, e) == 1;
        }
        if (duplicate) {
            LiC_freeRefInfoEntry(LiC_asEntry_(e));
        } else {
            listInsertEntryAtBack(list, LiC_asEntry_(e));
        }
    }
    return 0;
}

vyList* LiC_getReferenceInfo(const char* groupName) {
    static const char fn[] = "LiC_getReferenceInfo";
    if (groupName == nullptr) {
        vy_syslog(LOG_ERR, "%s: null groupName", fn);
        return nullptr;
    }
    std::string name = groupName;
    while (!name.empty() && isTrim(name.back())) {
        name.pop_back();
    }
    size_t front = 0;
    while (front < name.size() && isTrim(name[front])) {
        ++front;
    }
    name = name.substr(front);
    std::string formText[4];
    char* forms[4] = {};
    int numForms = 0;
    if (!name.empty()) {
        if (name[0] == '~') {
            name.erase(0, 1);
        }
        if (!name.empty() && name.back() == '@') {
            name.pop_back();
        }
        formText[0] = name;
        formText[1] = name + "@";
        formText[2] = name + "!";
        formText[3] = "~" + name;
        for (int i = 0; i < 4; ++i) {
            forms[i] = formText[i].data();
        }
        numForms = 4;
    }
    vyList* list = listCreate("refList");
    if (list == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "listCreate");
        return nullptr;
    }
    if (numForms == 0 || LiC_Psis_confMappingFile == nullptr) {
        return list;
    }
    LiC_ModelLock lock;
    hWalk walk;
    for (hEnt* ent = h_walkFirst_(&LiC_Psis_confMappingFile->itemTable, &walk); ent != nullptr;
         ent = h_walkNext_(&walk)) {
        auto* item = static_cast<LiC_item*>(ent->hData);
        if (item == nullptr || item->section == nullptr || item->itemInfoList == nullptr) {
            continue;
        }
        LiC_refInfoEntry templ{};
        templ.objectType = LiC_getObjectType4Section(item->section->name);
        std::string objectName = ent->keyname;
        objectName = objectName.substr(0, objectName.rfind('@'));
        templ.objectName = objectName.data();
        char type = item->section->sectionType;
        if (type != 'V' && type != 'H') {
            vy_syslog(LOG_ERR, "%s: section type<%c> is wrong", fn, type);
            listDestroy(list, LiC_freeRefInfoEntry);
            return nullptr;
        }
        vyList* tokens = item->itemInfoList;
        char* value = nullptr;
        std::string key;
        for (LiC_itemInfoEntry* t = LiC_firstToken_(tokens); t != LiC_tokenHead_(tokens);
             t = t->forw) {
            if (type == 'H' && t->type == LIC_TOK_KEY && !t->isSubList && t->data != nullptr) {
                key = static_cast<const char*>(t->data);
                free(value);
                value = LiC_queryItemAttrValue(templ.objectType, objectName.c_str(), key.c_str());
                continue;
            }
            if (!LiC_isValueToken_(t)) {
                continue;
            }
            if (type == 'V') {
                if (t->key == nullptr) {
                    continue;
                }
                key = t->key;
                free(value);
                value = LiC_queryItemAttrValue(templ.objectType, objectName.c_str(), key.c_str());
            } else if (key.empty()) {
                continue;
            }
            // A key that names the object is its definition, not a use.
            if (strcasestr(key.c_str(), "NAME") != nullptr) {
                continue;
            }
            templ.key = key.data();
            templ.value = value;
            // A failure stops this value's search, not the walk.
            (void)searchToken(list, t, &templ, forms, numForms);
        }
        free(value);
    }
    return list;
}
