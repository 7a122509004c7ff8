/*
 * Changes the owner names of a reservation by working on a copy of the user list and writing it
 * back only when every check has passed. Names are merged and removed in a local set that
 * remembers which ones are new, the new ones are checked against the per-user limit over the whole
 * table, and the result replaces the entry's array in one step. An error return therefore leaves
 * the entry as it was.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/rsv/rsvTable.h"

namespace {

// The reservations of the table, but this entry's and other clusters', whose
// owners include the name.
int reservationsOf(RsvTimeTbl* table, const std::string& name, const RsvEnt* self) {
    int count = 0;
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        // Keys with an at sign are skipped as entries of other clusters. The entry's own id may
        // still be null, in which case there is nothing of its own to leave out.
        if (strchr(h->keyname, '@') != nullptr ||
            (self->rsvId != nullptr && strcmp(h->keyname, self->rsvId) == 0)) {
            continue;
        }
        auto* other = static_cast<RsvEnt*>(h->hData);
        for (int i = 0; i < other->numUsers; ++i) {
            if (name == other->users[i]) {
                ++count;
                // A reservation counts once for the name, even if its user list held the name
                // twice.
                break;
            }
        }
    }
    return count;
}

// The entry's users become the names; the old array goes.
int setNames(RsvEnt* entry, const std::vector<std::string>& names) {
    // The names must not be empty, since calloc may return null for a size of 0 and that would be
    // taken for lack of memory. The caller has refused an empty set before.
    auto** users = static_cast<char**>(calloc(names.size(), sizeof(char*)));
    if (users == nullptr) {
        return 55;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        users[i] = strdup(names[i].c_str());
        if (users[i] == nullptr) {
            for (size_t j = 0; j < i; ++j) {
                free(users[j]);
            }
            free(users);
            return 55;
        }
    }
    // The old names go only after the new array is complete, so a failure above leaves the entry
    // untouched.
    for (int i = 0; i < entry->numUsers; ++i) {
        free(entry->users[i]);
    }
    free(entry->users);
    entry->users = users;
    entry->numUsers = static_cast<int>(names.size());
    return 0;
}

}  // namespace

int RsvEnt_setUser(RsvTimeTbl* table, const char* add, const char* remove, RsvEnt* entry) {
    static const char* const kName = "RsvEnt_setUser";
    if (entry == nullptr) {
        return 35;
    }
    if (add == nullptr && remove == nullptr) {
        return 0;
    }
    // Names in the order they entered, each marked new or old.
    std::vector<std::pair<std::string, bool>> set;
    auto find = [&set](const std::string& name) {
        return std::find_if(set.begin(), set.end(),
                            [&name](const auto& item) { return item.first == name; });
    };
    // Names already held twice are merged here, and before counts them once.
    for (int i = 0; i < entry->numUsers; ++i) {
        if (find(entry->users[i]) == set.end()) {
            set.emplace_back(entry->users[i], false);
        }
    }
    size_t before = set.size();
    bool anyNew = false;
    for (const std::string& word : wordsOf_(add)) {
        if (find(word) == set.end()) {
            set.emplace_back(word, true);
            anyNew = true;
        }
    }
    if (add != nullptr && !anyNew) {
        if (logclass & LC_ADVRSV) {
            vy_syslog(LOG_DEBUG,
                      "%s: all specified user/group names to be added are already in AR. Nothing "
                      "to do",
                      kName);
        }
        return 0;
    }
    if (remove != nullptr) {
        bool removedOld = false;
        for (const std::string& word : wordsOf_(remove)) {
            auto it = find(word);
            if (it != set.end()) {
                // Only the removal of a name that the entry held before counts. With users ann and
                // bob, adding cat and removing cat in one call ends with 663.
                removedOld = removedOld || !it->second;
                set.erase(it);
            }
        }
        if (!removedOld) {
            return 663;
        }
    }
    // A reservation must keep at least one user: removing ann from an entry owned by ann alone
    // gives 659.
    if (set.empty()) {
        return 659;
    }
    std::vector<std::string> names;
    for (const auto& item : set) {
        names.push_back(item.first);
    }
    if (anyNew) {
        // Without a table there is nothing to count, as when an entry is read from its text line.
        if (table != nullptr) {
            int limit = rsvPerUserLimit_();
            for (const auto& item : set) {
                // The entry itself isn't in the count, so with a limit of 3 a name found in three
                // other reservations is refused. Names the entry already had aren't checked again.
                if (item.second && reservationsOf(table, item.first, entry) >= limit) {
                    vy_syslog(LOG_ERR,
                              "%s: Too many reservations for <%s> in the system; can't accept any "
                              "new reservatoin for the moment",
                              kName, item.first.c_str());
                    return 192;
                }
            }
        }
        std::sort(names.begin(), names.end());
        // The copy for the entry's name is made before the users are replaced, so nothing can fail
        // between the two changes and they stay in step.
        char* first = strdup(names[0].c_str());
        if (first == nullptr || setNames(entry, names) != 0) {
            free(first);
            return 55;
        }
        free(entry->name);
        entry->name = first;
        return 0;
    }
    // Only pure removals come this far, as an add list either brought new names or has returned
    // above. The remaining names keep their order.
    if (set.size() < before) {
        return setNames(entry, names);
    }
    if (logclass & LC_ADVRSV) {
        vy_syslog(LOG_DEBUG1, "%s: specified names all are exist names. AR entry unchanged", kName);
    }
    return 0;
}
