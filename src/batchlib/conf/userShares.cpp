#include "batchlib/conf/userShares.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/conf/confMsg.h"

int defaultShareAcct = 0;

namespace {

const char kFn[] = "vyq_parseShares";

bool isSpecial(const std::string& holder) {
    return holder == "default" || holder == "others" || holder == "default@" || holder == "others@";
}

bool isBlankText(const char* text) {
    for (; *text != '\0'; ++text) {
        if (!isspace(static_cast<unsigned char>(*text))) {
            return false;
        }
    }
    return true;
}

// 1 to VY_MAX_SHARE written in decimal digits.
bool shareValue(const std::string& word, int* share) {
    if (word.empty() || word.size() > 10) {
        return false;
    }
    for (char c : word) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    long long value = atoll(word.c_str());
    if (value < 1 || value > VY_MAX_SHARE) {
        return false;
    }
    *share = static_cast<int>(value);
    return true;
}

struct Entries {
    std::vector<std::string> names;
    std::vector<int> shares;
    void add(const std::string& name, int share) {
        names.push_back(name);
        shares.push_back(share);
    }
};

}  // namespace

int vyq_parseShares(const char* value, const char* fileName, int* lineNum, char*** names,
                    int** shares, const char* context, char* msgBuffer, int options) {
    *names = nullptr;
    *shares = nullptr;
    const char* file = fileName != nullptr ? fileName : "";
    const char* ctx = context != nullptr ? context : "";
    int line = lineNum != nullptr ? *lineNum : 0;
    bool strict = (options & SHARES_STRICT) != 0;
    Entries entries;

    if (value == nullptr || isBlankText(value)) {
        if ((options & SHARES_FAIRSHARE) && msgBuffer != nullptr) {
            appendConfMsg(LOG_DEBUG, kFn, msgBuffer,
                          "Missing a valid value for keyword <FAIRSHARE>");
            if (strict) {
                vyqerrno = 55;
                return -1;
            }
        }
        if ((options & SHARES_QUIET_EMPTY) == 0) {
            vy_syslog(LOG_INFO,
                      "%s: File %s Line %d: USER_SHARES not specified. All users are eligible "
                      "and possess the same amount of shares",
                      kFn, file, line);
        }
        entries.add("default", 1);
        defaultShareAcct = 1;
    } else {
        // A problem logs its message, or under the strict option ends the
        // call without it.
        bool failed = false;
        auto problem = [&failed, strict]() {
            if (strict) {
                failed = true;
                return false;
            }
            vyqerrno = 98;
            return true;
        };
        std::string text(value);
        std::set<std::string> written;  // holders as written, for repeats
        std::set<std::string> own;      // holders that became entries of their own
        bool special = false;
        size_t at = 0;
        while (!failed) {
            size_t open = text.find('[', at);
            if (open == std::string::npos) {
                std::string rest = text.substr(at);
                if (!isBlankText(rest.c_str())) {
                    vyqerrno = 98;
                    vy_syslog(LOG_ERR,
                              "%s: File %s%s at line %d: Bad share definition <%s> - expecting "
                              "'[' but got none; ignored",
                              kFn, file, ctx, line, rest.c_str());
                }
                break;
            }
            size_t close = text.find(']', open);
            if (close == std::string::npos) {
                if (problem()) {
                    vy_syslog(LOG_ERR,
                              "%s: File %s%s at line %d: Bad share definition <%s> - unmatched "
                              "[; ignored",
                              kFn, file, ctx, line, text.substr(open).c_str());
                }
                break;
            }
            std::string entry = text.substr(open, close - open + 1);
            if (entry.size() > 1023) {
                entry = entry.substr(0, 1018) + "...]";
            }
            size_t comma = text.find(',', open);
            if (comma == std::string::npos || comma > close) {
                if (problem()) {
                    vy_syslog(LOG_ERR,
                              "%s: File %s%s at line %d: Bad share definition <%s> - expecting "
                              "',' but got none; ignored",
                              kFn, file, ctx, line, entry.c_str());
                }
                if (comma == std::string::npos) {
                    break;
                }
                at = close + 1;
                continue;
            }
            at = close + 1;
            std::string inside = text.substr(open + 1, close - open - 1);
            for (char& c : inside) {
                c = c == ',' ? ' ' : c;
            }
            std::vector<std::string> words;
            for (size_t i = 0; i < inside.size();) {
                while (i < inside.size() && isspace(static_cast<unsigned char>(inside[i]))) {
                    ++i;
                }
                size_t start = i;
                while (i < inside.size() && !isspace(static_cast<unsigned char>(inside[i]))) {
                    ++i;
                }
                if (i > start) {
                    words.push_back(inside.substr(start, i - start));
                }
            }
            std::string holder = words.empty() ? std::string() : words[0];
            if (isSpecial(holder) && (options & SHARES_KEEP_REPEATS) == 0) {
                if (special) {
                    if (problem()) {
                        vy_syslog(LOG_ERR,
                                  "%s: File %s%s at line %d: <others> or <default> is multiply "
                                  "defined; ignoring <%s>",
                                  kFn, file, ctx, line, holder.c_str());
                    }
                    continue;
                }
                special = true;
            }
            if (words.size() < 2) {
                if (problem()) {
                    vy_syslog(LOG_ERR,
                              "%s: File %s%s at line %d: Bad share definition <%s> - define one "
                              "user share for each user. User shares ignored.",
                              kFn, file, ctx, line, entry.c_str());
                }
                break;
            }
            int share = 0;
            if (!shareValue(words[1], &share)) {
                if (problem()) {
                    vy_syslog(LOG_ERR,
                              "%s: File %s%s at line %d: Share value <%s> is not a positive "
                              "integer between 1 and %d; ignored",
                              kFn, file, ctx, line, words[1].c_str(), VY_MAX_SHARE);
                }
                continue;
            }
            bool groupForm = holder.back() == '@';
            std::string name = groupForm ? holder.substr(0, holder.size() - 1) : holder;
            if (name.size() >= 512) {
                if (problem()) {
                    vy_syslog(LOG_WARNING,
                              "%s: File %s at line %d: The user/group name <%s> in USER_SHARES "
                              "cannot be longer than %d characters. Ignoring the user/group.",
                              kFn, file, line, name.c_str(), 511);
                }
                continue;
            }
            if (!written.insert(holder).second) {
                if (problem()) {
                    vy_syslog(LOG_ERR,
                              "%s: File %s at line %d: User name <%s> cannot be specified more "
                              "than once; ignoring line.",
                              kFn, file, line, holder.c_str());
                }
                continue;
            }
            groupConfEnt* userGroup = findGroup(name.c_str(), 1);
            if (userGroup != nullptr && (userGroup->flags & GROUP_FLAG_NOT_SHARE_GROUP)) {
                userGroup = nullptr;
            }
            if (options != 0 && (options & SHARES_NO_NAME_CHECKS) == 0 && userGroup == nullptr &&
                !isSpecial(holder)) {
                struct group* osGroup = classifyShareHolder(name.c_str());
                if (osGroup != nullptr && (options & SHARES_CONVERT_GROUPS)) {
                    vyqerrno = 0;
                    userGroup = addUnixGrp(osGroup, name.c_str(), file, line, ctx, 0);
                    if (userGroup == nullptr) {
                        if (vyqerrno == 55) {
                            failed = true;
                            break;
                        }
                        if (problem()) {
                            vy_syslog(LOG_WARNING,
                                      "%s: File %s at line %d: No valid users defined in Unix "
                                      "group <%s>; ignoring",
                                      kFn, file, line, name.c_str());
                        }
                        continue;
                    }
                } else if (osGroup == nullptr && name.back() != '/' &&
                           getpwvyruser_(name.c_str()) == nullptr &&
                           (options & SHARES_NO_UNKNOWN_WARNING) == 0) {
                    if (!problem()) {
                        continue;
                    }
                    appendConfMsg(LOG_DEBUG, kFn, msgBuffer,
                                  "Unknown name <%s> in [user, share]; May be a Windows user or "
                                  "of another domain.",
                                  name.c_str());
                    vy_syslog(LOG_WARNING,
                              "%s: File %s at line %d: Unknown name <%s> in [user, share]; May "
                              "be a Windows user or of another domain.",
                              kFn, file, line, name.c_str());
                }
            }
            if (groupForm && !isSpecial(holder)) {
                if (userGroup != nullptr || classifyShareHolder(name.c_str()) != nullptr) {
                    if ((options & SHARES_CONVERT_GROUPS) == 0 || userGroup == nullptr) {
                        entries.add(holder, share);
                        continue;
                    }
                    int count = 0;
                    char** members = expandGrp(name.c_str(), &count, 1);
                    if (count == -1 && members == nullptr) {
                        failed = vyqerrno == 55;
                        continue;
                    }
                    if (count > 0 && strcmp(members[0], "all") == 0) {
                        for (int i = 0; i < count; ++i) {
                            free(members[i]);
                        }
                        free(members);
                        if (problem()) {
                            appendConfMsg(LOG_DEBUG, kFn, msgBuffer,
                                          "User group <%s> with no members is ignored.",
                                          name.c_str());
                            vy_syslog(LOG_ERR,
                                      "%s: File %s at line %d: user group <%s> with no members "
                                      "is ignored",
                                      kFn, file, line, name.c_str());
                        }
                        continue;
                    }
                    for (int i = 0; i < count; ++i) {
                        if (own.count(members[i]) == 0) {
                            entries.add(members[i], share);
                        }
                        free(members[i]);
                    }
                    free(members);
                    continue;
                }
                if (!problem()) {
                    continue;
                }
                appendConfMsg(LOG_DEBUG, kFn, msgBuffer,
                              "Name <%s@> in [user, share] is not a user group name. To use the "
                              "\"@\" syntax for user shares, you must specify a user group name.",
                              name.c_str());
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: Name <%s@> in [user, share] is not a user "
                          "group name. To use the \"@\" syntax for user shares, you must specify "
                          "a user group name.",
                          kFn, file, line, name.c_str());
                holder = (options & SHARES_KEEP_REPEATS) ? holder : name;
            }
            if (own.insert(holder).second) {
                entries.add(holder, share);
            }
        }
        if (failed) {
            vyqerrno = 55;
            return -1;
        }
        if ((options & SHARES_NO_SINGLETON_CHECK) == 0 && entries.names.size() == 1 &&
            entries.names[0] == "others") {
            vyqerrno = 98;
            vy_syslog(LOG_ERR,
                      "%s: File %s%s at line %d: Bad share definition as a singleton [others, %d] "
                      "results, ignored",
                      kFn, file, ctx, line, entries.shares[0]);
            return 0;
        }
    }
    int count = static_cast<int>(entries.names.size());
    if (count == 0) {
        return 0;
    }
    *names = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    *shares = static_cast<int*>(malloc(static_cast<size_t>(count) * sizeof(int)));
    bool ok = *names != nullptr && *shares != nullptr;
    for (int i = 0; ok && i < count; ++i) {
        (*names)[i] = strdup(entries.names[i].c_str());
        (*shares)[i] = entries.shares[i];
        ok = (*names)[i] != nullptr;
    }
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kFn, "malloc",
                  static_cast<int>(static_cast<size_t>(count) * sizeof(char*)));
        for (int i = 0; *names != nullptr && i < count; ++i) {
            free((*names)[i]);
        }
        free(*names);
        free(*shares);
        *names = nullptr;
        *shares = nullptr;
        vyqerrno = 55;
        return -1;
    }
    return count;
}
