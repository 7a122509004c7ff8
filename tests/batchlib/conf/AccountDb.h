/*
 * Puts a fixed account table behind the user and group lookups of the code under test for as long
 * as an AccountDb object lives. The constructor hands the static functions over through
 * setAccountDbHook_ and the destructor passes null; both then call freeGrentryCache. The records
 * handed out sit in static storage, so the next lookup of the same kind overwrites them.
 */
#pragma once

#include <grp.h>
#include <pwd.h>

#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/userIdentity.h"
#include "batchlib/conf/groupMembers.h"

// The account database of the tests: the users u1, u2 and u3 beside the
// machine's; the group g1
// listed twice (u1 u2, then u3) and the group gbad whose members are unknown.
struct AccountDb {
    struct Group {
        std::string name;
        std::vector<std::string> members;
    };
    static std::vector<Group>& groups() {
        static std::vector<Group> all = {
            {"g1", {"u1", "u2"}}, {"gbad", {"x1", "x2"}}, {"g1", {"u3"}}};
        return all;
    }
    static struct passwd* user(const char* name) {
        static struct passwd entry;
        static std::string held;
        if (strcmp(name, "u1") != 0 && strcmp(name, "u2") != 0 && strcmp(name, "u3") != 0) {
            // The accounts of the machine stay: the site programs run as one.
            return getpwnam(name);
        }
        // The entry only points at the name, so the text must outlive the call. The uid comes from
        // the digit: u2 gives 1000 + 2 = 1002.
        held = name;
        entry = {};
        entry.pw_name = const_cast<char*>(held.c_str());
        entry.pw_uid = 1000 + static_cast<uid_t>(held[1] - '0');
        return &entry;
    }
    static struct group* fill(const Group& g) {
        static struct group entry;
        static std::vector<char*> members;
        members.clear();
        for (const std::string& m : g.members) {
            members.push_back(const_cast<char*>(m.c_str()));
        }
        // Readers of gr_mem stop at a null pointer, so it is needed even for an empty member list.
        members.push_back(nullptr);
        entry = {};
        entry.gr_name = const_cast<char*>(g.name.c_str());
        entry.gr_passwd = const_cast<char*>("x");
        entry.gr_mem = members.data();
        return &entry;
    }
    static struct group* byName(const char* name) {
        ++s_byName;
        // The first match wins: g1 yields u1 and u2 here, and its second entry with u3 is reached
        // only by walking with rewind and next.
        for (const Group& g : groups()) {
            if (g.name == name) {
                return fill(g);
            }
        }
        return nullptr;
    }
    static void rewind() { s_next = 0; }
    static struct group* next() {
        return s_next < groups().size() ? fill(groups()[s_next++]) : nullptr;
    }
    static void done() {}

    AccountDb() {
        accountDbHook_ hook = {&AccountDb::user, &AccountDb::byName, &AccountDb::rewind,
                               &AccountDb::next, &AccountDb::done};
        setAccountDbHook_(&hook);
        freeGrentryCache();
        s_byName = 0;
    }
    ~AccountDb() {
        setAccountDbHook_(nullptr);
        freeGrentryCache();
    }
    static inline size_t s_next = 0;
    static inline int s_byName = 0;
};
