// A compute unit's MEMBER value with patterns and negations turned into the
// explicit member list the unit keeps: whatever the patterns select, minus
// whatever the negations take, followed by the plain words, each name checked
// as a member of the unit.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/hostPatterns.h"

namespace {

// A group nested below this depth counts as empty: the walks answer 0 there, so groups that
// contain each other cannot recurse without end.
constexpr int kMaxGroupDepth = 64;

// A "[" needs a "]" somewhere after it: "h[1-3]" is a pattern, while "h[1" and "a]b[" are plain
// words.
bool isPatternWord(const std::string& word) {
    size_t open = word.find('[');
    return word.find('*') != std::string::npos ||
           (open != std::string::npos && word.find(']', open) != std::string::npos);
}

bool isUnit(const groupConfEnt* group) {
    return group != nullptr && (group->flags & GROUP_FLAG_COMPUTE_UNIT) != 0;
}

bool hasWordIn(const std::vector<std::string>& words, const char* name) {
    for (const std::string& word : words) {
        if (word == name || hostNamePrefixEq_(word.c_str(), name) != 0) {
            return true;
        }
    }
    return false;
}

// The members of a group: its expanded host list when its members come from
// patterns (and it is no unit), else its member text. False when the
// expansion ran out of memory.
bool groupMembers(groupConfEnt* group, std::vector<std::string>* out) {
    // A unit is read from its member text even when the lazy flag is set, because the expansion is
    // used for host groups only.
    if ((group->flags & GROUP_FLAG_LAZY_FILL) && !isUnit(group)) {
        char* expanded = nullptr;
        if (expandHostgroup(&expanded, group->group) != 0) {
            return false;
        }
        *out = confWords(expanded);
        free(expanded);
        return true;
    }
    *out = confWords(group->memberList);
    return true;
}

// A "~" word of the unit takes the name: the name itself, a host group or a
// host partition holding it, or a pattern matching it.
bool isNegatedMember(const char* negList, const char* name) {
    // Each word still carries its "~", as takeNegations stored it, and substr(1) strips it. The
    // list must therefore hold only words that start with "~".
    for (const std::string& word : confWords(negList)) {
        std::string target = word.substr(1);
        if (target == name || hostNamePrefixEq_(target.c_str(), name) != 0) {
            return true;
        }
        // "~g1" with g1 holding a and b takes the name b although the word differs. A failed
        // expansion is treated as no match and the next kinds of target are tried.
        if (findGroup(target.c_str(), 2) != nullptr) {
            char* expanded = nullptr;
            if (expandHostgroup(&expanded, target.c_str()) == 0 &&
                hasWordIn(confWords(expanded), name)) {
                free(expanded);
                return true;
            }
            free(expanded);
        }
        hostPartition* partition = findPartition(target.c_str());
        if (partition != nullptr && hasWordIn(confWords(partition->members), name)) {
            return true;
        }
        // takeNegations leaves pattern words out, so this step matters only for a negation list
        // that was set in another way. A pattern that does not compile takes nothing.
        if (isPatternWord(target)) {
            void* compiled = convertToRegExp(target.c_str());
            bool match = compiled != nullptr && regexMatches(compiled, name) > 0;
            releaseRegexValue(compiled);
            if (match) {
                return true;
            }
        }
    }
    return false;
}

// Tests the name itself against both stores of negations: the "~" words in negList and the
// compiled negPattern. It does not look at the members of a group called name; excludedWalk does
// that.
bool isDirectlyExcluded(groupConfEnt* unit, const char* name) {
    return isNegatedMember(unit->negList, name) ||
           (unit->negPattern != nullptr && regexMatches(unit->negPattern, name) > 0);
}

// Answers 1 at the first host below the group that a negation takes, -1 when a member list cannot
// be built, else 0. One hit is enough: with "~b", a group of a, b and c answers 1, and the caller
// then has to sort out which members remain.
int excludedWalk(groupConfEnt* unit, groupConfEnt* group, int depth) {
    if (depth > kMaxGroupDepth) {
        return 0;
    }
    std::vector<std::string> members;
    if (!groupMembers(group, &members)) {
        return -1;
    }
    for (const std::string& word : members) {
        groupConfEnt* inner = findGroup(word.c_str(), 2);
        // An inner group is judged by its members, not by its own name. A "~" word naming that
        // inner group still counts, since isNegatedMember expands the word and finds the hosts in
        // it.
        int answer = inner != nullptr                         ? excludedWalk(unit, inner, depth + 1)
                     : isDirectlyExcluded(unit, word.c_str()) ? 1
                                                              : 0;
        if (answer != 0) {
            return answer;
        }
    }
    return 0;
}

// What the walks over a group append: its members that no negation takes.
int appendGroupRemainder(groupConfEnt* unit, groupConfEnt* group, std::string* result,
                         char** errName, int depth);

// One step of the flattening: a group is walked further, an excluded name is skipped without
// error, and any other name must pass checkCU_aMember before it is appended with a trailing blank.
// It and appendGroupRemainder call each other, and depth grows by one for each nested group.
int appendRemainderOf(groupConfEnt* unit, const std::string& word, std::string* result,
                      char** errName, int depth) {
    groupConfEnt* inner = findGroup(word.c_str(), 2);
    if (inner != nullptr) {
        return appendGroupRemainder(unit, inner, result, errName, depth + 1);
    }
    if (isDirectlyExcluded(unit, word.c_str())) {
        return 0;
    }
    int code = checkCU_aMember(unit, word.c_str(), errName);
    if (code < 0) {
        return code;
    }
    *result += word + " ";
    return 0;
}

// Stops at the first member that fails and hands its code up unchanged, so a single refused host
// ends the walk over the whole outer group.
int appendGroupRemainder(groupConfEnt* unit, groupConfEnt* group, std::string* result,
                         char** errName, int depth) {
    if (depth > kMaxGroupDepth) {
        return 0;
    }
    std::vector<std::string> members;
    if (!groupMembers(group, &members)) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "expandCU_aGroupWithoutNegExp",
                  "expandHostgroup");
        return -1;
    }
    for (const std::string& word : members) {
        bool nested = findGroup(word.c_str(), 2) != nullptr;
        int code = appendRemainderOf(unit, word, result, errName, depth);
        if (code < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "expandCU_aGroupWithoutNegExp",
                      nested ? "expandCU_aGroupWithoutNegExp" : "copyCU_aMemberWithoutNegExp");
            return code;
        }
    }
    return 0;
}

// The remaining members of a host group some of whose members are excluded.
int copyCU_aMemberWithoutNegExp(groupConfEnt* unit, const char* name, std::string* result,
                                char** errName) {
    // Called for names isCU_excludedMember answered 1 for. When the name itself is taken, or is a
    // plain host, nothing is appended and the answer is 0. Otherwise the group is replaced by its
    // remaining hosts: g1 with a, b and c under "~b" adds "a c " and the name g1 does not appear.
    groupConfEnt* group = findGroup(name, 2);
    if (isDirectlyExcluded(unit, name) || group == nullptr) {
        return 0;
    }
    std::vector<std::string> members;
    if (!groupMembers(group, &members)) {
        return -1;
    }
    for (const std::string& word : members) {
        int code = appendRemainderOf(unit, word, result, errName, 0);
        if (code < 0) {
            return code;
        }
    }
    return 0;
}

// Pattern texts made of one "*" word select everything: no expression is
// compiled for them.
bool selectsEverything(const std::string& patterns) {
    // Only a word that is exactly "*" counts; "h*" goes on to be compiled.
    for (const std::string& word : confWords(patterns.c_str())) {
        if (word == "*") {
            return true;
        }
    }
    return false;
}

// 0 with the expression compiled into *out; -25 when it does not compile;
// the everything code when a word is "*" alone.
int compileSide(const std::string& patterns, int everything, void** out) {
    if (selectsEverything(patterns)) {
        return everything;
    }
    // Clearing vyqerrno first makes a 55 seen after the call belong to this compilation. The
    // earlier value comes back on success; on failure the new one stays for the caller.
    int saved = vyqerrno;
    vyqerrno = 0;
    *out = convertToRegExp(patterns.c_str());
    if (*out != nullptr) {
        vyqerrno = saved;
    } else {
        // Running out of memory is logged here but answers the same code as a malformed pattern.
        if (vyqerrno == 55) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "parseCU_memberRegExp", "getCU_regExp");
        }
        return CU_ERR_BAD_PATTERN;
    }
    return 0;
}

// Adds the word to one side's text, with single blanks between words, the form in which
// compileSide passes it to convertToRegExp.
void appendPattern(std::string* side, const std::string& word) {
    std::string entry = word;
    if (word.find(',') != std::string::npos) {
        // Bracket alternatives become one word each; commas outside of
        // brackets stay in the word, which then fails to match.
        char* split = splitBracketList(word.c_str(), 2);
        // Without a split result the word goes in as it was written.
        if (split != nullptr) {
            entry = split;
            free(split);
        }
    }
    for (const std::string& piece : confWords(entry.c_str())) {
        *side += side->empty() ? piece : " " + piece;
    }
}

// Runs several times on the same unit: before parsing, on failures and after the expansion. The
// pointers must be nulled, or the next run would release the same expressions again.
void dropExpressions(groupConfEnt* unit) {
    releaseRegexValue(unit->pattern);
    releaseRegexValue(unit->negPattern);
    unit->pattern = nullptr;
    unit->negPattern = nullptr;
}

// Phase 1: the plain words stay in *members, the patterns become the unit's
// member and excluded-member expressions.
int parseCU_memberRegExp(std::string* members, groupConfEnt* unit, const char* fileName,
                         int lineNum) {
    std::string positive;
    std::string negative;
    std::string plain;
    // Sorts the words into three texts. "h* ~h3 ~x[1-2] m1" gives positive "h*", negative "h3
    // x[1-2]" and plain "m1 ". A lone "~" adds nothing.
    for (const std::string& word : confWords(members->c_str())) {
        if (word[0] == '~') {
            appendPattern(&negative, word.substr(1));
        } else if (isPatternWord(word)) {
            appendPattern(&positive, word);
        } else {
            plain += word + " ";
        }
    }
    // Expressions left on the unit from an earlier parse are released before new ones are stored
    // over them.
    dropExpressions(unit);
    int code = 0;
    bool negativePatterns = false;
    // If no negated word is a pattern, no expression is built and negList alone does the
    // excluding. Once one is a pattern, all negated words go into the expression, the plain ones
    // included.
    for (const std::string& word : confWords(negative.c_str())) {
        negativePatterns = negativePatterns || isPatternWord(word);
    }
    if (negativePatterns) {
        // A negated pattern that names host groups takes their hosts too.
        std::string text = negative;
        void* names = convertToRegExp(negative.c_str());
        // If the negated text does not compile, the loop is skipped and compileSide below answers
        // the error. Units are passed over; only host groups are expanded. For "~g*" and a group
        // g1 of a and b, the text becomes "g* a b".
        for (int i = 0; names != nullptr && i < numofhgroups; ++i) {
            groupConfEnt* group = hostgroups[i];
            if (group != nullptr && !isUnit(group) && group->group != nullptr &&
                regexMatches(names, group->group) > 0) {
                char* expanded = nullptr;
                if (expandHostgroup(&expanded, group->group) != 0) {
                    // Both expressions of the unit are still null here, so only the local one
                    // needs releasing.
                    releaseRegexValue(names);
                    return -1;
                }
                text += std::string(" ") + expanded;
                free(expanded);
            }
        }
        releaseRegexValue(names);
        void* excluded = nullptr;
        code = compileSide(text, CU_ERR_NEGATION_ALL, &excluded);
        unit->negPattern = static_cast<char*>(excluded);
    }
    // The positive side is compiled only after the negative one succeeded, so a line with errors
    // on both sides gets one warning, for the negation.
    if (code == 0 && !positive.empty()) {
        void* selected = nullptr;
        code = compileSide(positive, CU_ERR_PATTERN_ALL, &selected);
        unit->pattern = static_cast<char*>(selected);
    }
    if (code < 0) {
        if (code != -1) {
            // The text of *members is replaced only on success, so the warning can still show the
            // whole member value.
            reportCU_memberError(fileName, lineNum, "checkCU_memberRegExp", unit, members->c_str(),
                                 code, 2, nullptr);
        }
        dropExpressions(unit);
        return code;
    }
    // The flag outlives the expressions, which checkCU_memberRegExp drops once the list is built,
    // and so keeps the fact that the members came from expressions.
    if (unit->pattern != nullptr || unit->negPattern != nullptr) {
        unit->flags |= GROUP_FLAG_CU_EXPRESSIONS;
    }
    *members = plain;
    return 0;
}

// The plain "~name" words of the member text, the unit's negation list.
void takeNegations(groupConfEnt* unit, const char* members) {
    // The words keep their "~", which isNegatedMember expects. Pattern words are left to the
    // excluded-member expression.
    std::string list;
    for (const std::string& word : confWords(members)) {
        if (word.size() > 1 && word[0] == '~' && !isPatternWord(word)) {
            list += word + " ";
        }
    }
    // The old list is replaced even when the new text has no plain negation; the unit then has
    // none. Unlike the expressions, this list stays on the unit after the expansion.
    free(unit->negList);
    unit->negList = list.empty() ? nullptr : strdup(list.c_str());
}

// Phase 2's candidates of a unit above level 1: the units one level down the
// member expression selects and nothing excludes.
int upperCandidates(groupConfEnt* unit, std::vector<std::string>* out) {
    // Candidates come from the unit names entered so far, so lower units must be entered before an
    // upper unit's pattern is expanded. An empty table is an error, while a filled table without a
    // match gives an empty candidate list and 0.
    hTable* names = getCU_nameTable();
    if (names == nullptr || names->numEnts == 0) {
        return CU_ERR_HOST_IN_UPPER;
    }
    hWalk walk;
    for (hEnt* ent = h_walkFirst_(names, &walk); ent != nullptr; ent = h_walkNext_(&walk)) {
        // An entry without a level counts as 0 and never matches, because this function is called
        // for levels above 1 only. A level-2 unit takes entries of level 1.
        int level = ent->hData != nullptr ? *static_cast<int*>(ent->hData) : 0;
        if (level == unit->cuType - 1 && regexMatches(unit->pattern, ent->keyname) > 0 &&
            !isDirectlyExcluded(unit, ent->keyname)) {
            out->emplace_back(ent->keyname);
        }
    }
    return 0;
}

}  // namespace

int isCU_excludedMember(groupConfEnt* unit, const char* name) {
    if (unit == nullptr || name == nullptr) {
        return 0;
    }
    // The direct test comes first because it needs no group expansion; only a name that passes it
    // has its group walked.
    if (isDirectlyExcluded(unit, name)) {
        return 1;
    }
    groupConfEnt* group = findGroup(name, 2);
    return group != nullptr ? excludedWalk(unit, group, 0) : 0;
}

// Looks at the group's members only; the group's own name is not tested against the negations.
int isCU_excludedGroup(groupConfEnt* unit, groupConfEnt* group) {
    if (unit == nullptr || group == nullptr) {
        return 0;
    }
    return excludedWalk(unit, group, 0);
}

int checkCU_memberRegExp(char** members, groupConfEnt* unit, const char* fileName, int lineNum,
                         hostConfEnt** hosts, int numHosts, groupConfEnt** groups, int numGroups) {
    // A value without any of these characters is left exactly as it is: its words are not checked
    // here, and the unit's negation list and expressions are not touched.
    if (members == nullptr || *members == nullptr || unit == nullptr ||
        strpbrk(*members, "*[]~") == nullptr) {
        return 0;
    }
    // Plain negations leave both expressions null, so this flag is what sends them through the
    // checks. For "h1 h2 ~h2" the plain words are h1 and h2, and the loop over them drops h2.
    const bool hadTilde = strchr(*members, '~') != nullptr;
    takeNegations(unit, *members);
    std::string plain = *members;
    int code = parseCU_memberRegExp(&plain, unit, fileName, lineNum);
    if (code < 0) {
        return code;
    }
    std::string result;
    if (unit->pattern != nullptr || unit->negPattern != nullptr || hadTilde) {
        // The texts are built in strings that grow with every append.
        if (unit->pattern != nullptr) {
            std::vector<std::string> candidates;
            // A level-1 unit chooses among the reader's host groups and hosts, groups first.
            // Higher levels choose among units, which upperCandidates has already matched and
            // filtered by the negations.
            if (unit->cuType <= 1) {
                for (int i = 0; groups != nullptr && i < numGroups; ++i) {
                    if (groups[i] != nullptr && groups[i]->group != nullptr) {
                        candidates.emplace_back(groups[i]->group);
                    }
                }
                for (int i = 0; hosts != nullptr && i < numHosts; ++i) {
                    if (hosts[i] != nullptr && hosts[i]->host != nullptr) {
                        candidates.emplace_back(hosts[i]->host);
                    }
                }
            } else {
                code = upperCandidates(unit, &candidates);
                if (code < 0) {
                    dropExpressions(unit);
                    return code;
                }
            }
            for (const std::string& name : candidates) {
                // The unit's own name is skipped so that a broad pattern cannot make the unit its
                // own member.
                if (unit->cuType <= 1 &&
                    (name == unit->group || regexMatches(unit->pattern, name.c_str()) <= 0)) {
                    continue;
                }
                char* errName = nullptr;
                int excluded = unit->cuType <= 1 ? isCU_excludedMember(unit, name.c_str()) : 0;
                if (excluded < 0) {
                    code = -1;
                } else if (excluded == 1) {
                    // A selected group with some excluded hosts is not lost as a whole: its other
                    // hosts take its place in the list.
                    code = copyCU_aMemberWithoutNegExp(unit, name.c_str(), &result, &errName);
                } else {
                    code = checkCU_aMember(unit, name.c_str(), &errName);
                    if (code >= 0) {
                        result += name + " ";
                    }
                }
                // One refused name from a pattern drops the whole line, and *members keeps its old
                // text. The loop over the plain words is milder: there a refused word is warned
                // about and the others go on.
                if (code < 0) {
                    if (code != -1) {
                        reportCU_memberError(fileName, lineNum, "checkCU_memberRegExp", unit,
                                             name.c_str(), code, 2, errName);
                    }
                    free(errName);
                    dropExpressions(unit);
                    return code;
                }
                free(errName);
            }
        }
        for (const std::string& word : confWords(plain.c_str())) {
            char* errName = nullptr;
            int excluded = isCU_excludedMember(unit, word.c_str());
            if (excluded < 0) {
                code = -1;
            } else if (excluded == 1) {
                // A host group in a level-1 unit can be broken up into its remaining hosts. An
                // upper unit holds units only, so an excluded word is just left out.
                code = unit->cuType <= 1
                           ? copyCU_aMemberWithoutNegExp(unit, word.c_str(), &result, &errName)
                           : 0;
            } else {
                code = checkCU_aMember(unit, word.c_str(), &errName);
                if (code >= 0) {
                    result += word + " ";
                }
            }
            // Only -1 ends the loop over the plain words; the other codes cost a warning and the
            // word.
            if (code == -1) {
                free(errName);
                dropExpressions(unit);
                return -1;
            }
            if (code < 0) {
                reportCU_memberError(fileName, lineNum, "checkCU_memberRegExp", unit, word.c_str(),
                                     code, 0, errName);
            }
            free(errName);
        }
    } else {
        // Reached by text with an unpaired bracket and no "~", such as "h[1 h2": no word is a
        // pattern, so the words are joined again by single blanks without a check.
        result = plain;
    }
    // The expressions served the expansion: the unit keeps the explicit list.
    dropExpressions(unit);
    // The copy is made before the old text is freed, so a failure leaves the caller's *members
    // valid. When every member was excluded the new text is empty, not null.
    char* copy = strdup(result.c_str());
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "checkCU_memberRegExp", "realloc");
        vyqerrno = 55;
        return -1;
    }
    // *members has to be a heap text, and its replacement is one too, owned by the caller.
    free(*members);
    *members = copy;
    return 0;
}
