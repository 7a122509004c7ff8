// The section-file framework shared by the readers of vyr.shared, the
// cluster files and the batch layer's configuration files.
#include "batchlib/base/sectionFile.h"

#include <signal.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

namespace {

// The first word of a line and the rest after it (leading blanks skipped).
std::string firstWord(const char* line, const char** rest = nullptr) {
    const char* p = line + strspn(line, " \t");
    size_t n = strcspn(p, " \t");
    if (rest != nullptr) {
        const char* r = p + n;
        *rest = r + strspn(r, " \t");
    }
    return std::string(p, n);
}

// Compares the whole word without regard to case: "begin" matches "Begin", "Beginning" does not.
bool wordIs(const std::string& word, const char* expected) {
    return strcasecmp(word.c_str(), expected) == 0;
}

// The text after "Begin" kept past the reader's next call.
char* keepRest(const char* rest) {
    // There is one buffer for each thread, so the pointer handed out holds until the same thread
    // finds its next Begin or #include line.
    thread_local std::string t_rest;
    t_rest = rest;
    // An empty rest still gives a valid pointer to "", which lets callers tell a bare "Begin" from
    // the null that means end of file.
    return &t_rest[0];
}

// Leaves a mark in the environment that the configuration had a problem. It is set for a badly
// named End line and, through readHvalues, after a message about a keyword line.
void markWarning() {
    setEnv_("VYR_CONF_WARNING", "y");
}

}  // namespace

// Passes over lines that do not start with Begin without a message; getBeginLineWarning is the
// variant that logs them.
char* getBeginLine_(FILE* fp, int* lineNum) {
    char* line;
    while ((line = takeNextLine_(fp, lineNum, 1)) != nullptr) {
        const char* rest = nullptr;
        if (wordIs(firstWord(line, &rest), "Begin")) {
            return keepRest(rest);
        }
    }
    return nullptr;
}

char* getBeginLineWarning(FILE* fp, int* lineNum, const char* path) {
    char* line;
    while ((line = takeNextLine_(fp, lineNum, 1)) != nullptr) {
        const char* rest = nullptr;
        std::string word = firstWord(line, &rest);
        if (wordIs(word, "Begin")) {
            return keepRest(rest);
        }
        // An empty word reads as '\0' here, so the index is valid even when the line holds no
        // word.
        if (word[0] != '#') {
            vy_syslog(LOG_WARNING, "%s: line %d at file %s: section begin expected, ignore line.",
                      "getBeginLineWarning", lineNum != nullptr ? *lineNum : 0,
                      path != nullptr ? path : "");
        }
    }
    return nullptr;
}

// Finds the next Begin line or acceptable #include line. The result starts with "#include" for an
// include and with the section name for a section, and the caller tells them apart by that first
// word.
char* getBeginLineFilterInclude(FILE* fp, int* lineNum, int* sectionsSeen, const char* path,
                                int inInclude, int* errorFlag) {
    const char* fn = "getBeginLineFilterInclude()";
    char* line;
    while ((line = takeNextLine_(fp, lineNum, 0)) != nullptr) {
        const char* rest = nullptr;
        std::string word = firstWord(line, &rest);
        // The directive has to be a word of its own: "# include" has the first word "#" and is
        // passed over like a comment.
        if (wordIs(word, "#include")) {
            int at = lineNum != nullptr ? *lineNum : 0;
            // The nesting test comes first, so inside an included file the message is about
            // nesting even when sections have already been seen.
            if (inInclude) {
                vy_syslog(LOG_ERR,
                          "%s: %s around line %d: Cannot use #include syntax in a file that is "
                          "already included in configuration. #include line ignored.",
                          fn, path, at);
            } else if (sectionsSeen != nullptr && *sectionsSeen) {
                vy_syslog(LOG_ERR,
                          "%s: %s around line %d: All configuration #include lines must come "
                          "before any sections in the configuration file. #include line ignored.",
                          fn, path, at);
            } else {
                // The whole line is returned, directive included, because the caller needs the
                // word "#include" to recognise it.
                return keepRest(line);
            }
            // The flag is set here and not cleared, so the caller has to start it at 0.
            if (errorFlag != nullptr) {
                *errorFlag = 1;
            }
            continue;
        }
        // Joining comes after the include test, so an #include line is not continued. It can
        // replace the line, which is why the first word and the rest are taken again below.
        line = joinContinuation_(line, fp, lineNum);
        word = firstWord(line, &rest);
        if (wordIs(word, "Begin")) {
            if (sectionsSeen != nullptr) {
                *sectionsSeen = 1;
            }
            // A comment after the section name is not part of it.
            std::string kept = rest;
            // "Begin Host # main" has the rest "Host # main", which is cut to "Host ".
            size_t hash = kept.find('#');
            if (hash != std::string::npos) {
                kept.erase(hash);
            }
            return keepRest(kept.c_str());
        }
    }
    return nullptr;
}

// Prefers the name of the node being read, then the handle's own path, then "". The result is not
// null, so it can go straight into a "%s".
const char* confHandleFileName_(const confHandle* handle) {
    if (handle == nullptr || handle->cursor == nullptr) {
        return "";
    }
    const confNode* node = handle->cursor->curNode;
    if (node != nullptr && node->fname != nullptr) {
        return node->fname;
    }
    return handle->cursor->path != nullptr ? handle->cursor->path : "";
}

// Works like getBeginLineWarning for a preprocessed configuration, but logs a stray line as an
// error and makes no exception for lines starting with '#'.
char* getBeginLine_conf(confHandle* handle, int* lineNum) {
    if (handle == nullptr) {
        return nullptr;
    }
    char* line;
    while ((line = getNextLine_conf(handle, lineNum, 1)) != nullptr) {
        const char* rest = nullptr;
        std::string word = firstWord(line, &rest);
        if (wordIs(word, "Begin")) {
            return keepRest(rest);
        }
        vy_syslog(LOG_ERR, "Line %d file %s <%s%s> is incorrect, expect 'Begin' keyword, ignored.",
                  lineNum != nullptr ? *lineNum : 0, confHandleFileName_(handle), word.c_str(),
                  rest);
    }
    return nullptr;
}

// Tells whether a line closes the section. An End with a wrong or missing name is logged and still
// returns 1, so that a mistyped name does not make the reader swallow the sections that follow.
int isSectionEnd_(char* line, const char* path, int* lineNum, const char* section) {
    const char* rest = nullptr;
    if (line == nullptr || !wordIs(firstWord(line, &rest), "End")) {
        return 0;
    }
    // One word after End is compared, so further text on the line has no effect.
    std::string name = firstWord(rest);
    if (strcasecmp(name.c_str(), section) == 0) {
        return 1;
    }
    int at = lineNum != nullptr ? *lineNum : 0;
    if (!name.empty()) {
        vy_syslog(LOG_ERR,
                  "%s(%d): section %s ended with wrong section name, %s. Section should end with "
                  "'End %s'. Incorrect section name ignored, creating %s.",
                  path, at, section, name.c_str(), section, section);
    } else {
        vy_syslog(LOG_ERR,
                  "%s(%d): section %s ended without section name. Section should end with 'End "
                  "%s'. Missing section name ignored, creating %s",
                  path, at, section, section, section);
    }
    markWarning();
    return 1;
}

namespace {

// The line source is a parameter so that plain files and configuration handles share one loop. The
// first End line stops it, whatever name it carries; a wrong name is only logged.
template <typename Next>
void skipSection(Next next, const char* fn, int* lineNum, const char* path, const char* section) {
    char* line;
    while ((line = next()) != nullptr) {
        const char* rest = nullptr;
        if (!wordIs(firstWord(line, &rest), "End")) {
            continue;
        }
        std::string name = firstWord(rest);
        int at = lineNum != nullptr ? *lineNum : 0;
        if (name.empty()) {
            vy_syslog(LOG_ERR, "%s(%d): Section ended without section name, ignored", path, at);
        } else if (strcasecmp(name.c_str(), section) != 0) {
            vy_syslog(LOG_ERR, "%s(%d): Section %s ended with wrong section name: %s, ignored",
                      path, at, section, name.c_str());
        }
        // Returning here leaves the source just after the End line, ready for the search for the
        // next Begin.
        return;
    }
    vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path,
              lineNum != nullptr ? *lineNum : 0, section);
}

}  // namespace

void doSkipSection(FILE* fp, int* lineNum, const char* path, const char* section) {
    skipSection([&]() { return takeNextLine_(fp, lineNum, 1); }, "doSkipSection", lineNum, path,
                section);
}

// A null handle is ignored without a message, since there is nothing to read from.
void doSkipSection_conf(confHandle* handle, int* lineNum, const char* path, const char* section) {
    if (handle == nullptr) {
        return;
    }
    skipSection([&]() { return getNextLine_conf(handle, lineNum, 1); }, "doSkipSection_conf",
                lineNum, path, section);
}

// The row number is also the index into the caller's table. A null table or key gives -1, the same
// as an unknown keyword.
int keywordIndex_(const keywordRow* table, const char* key) {
    for (int i = 0; table != nullptr && key != nullptr && table[i].key != nullptr; ++i) {
        if (strcasecmp(table[i].key, key) == 0) {
            return i;
        }
    }
    return -1;
}

// Gives the keywords named in a header their column numbers. For rows TYPE and NAME, the header
// "NAME TYPE" sets NAME to 0 and TYPE to 1. Returns 0 for an unknown or repeated word, and the
// caller then drops the section.
int setKeyIndexes_(keywordRow* table, char* header, int allRequired) {
    // Positions of an earlier header must go first: -1 means "not named" to the fill functions and
    // is also the test for a repeated word below.
    for (keywordRow* row = table; row->key != nullptr; ++row) {
        row->position = -1;
    }
    char* cursor = header;
    int n = 0;
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        int index = -1;
        for (int i = 0; table[i].key != nullptr; ++i) {
            // Rows left without a name (unused load-index slots) match nothing.
            if (table[i].key[0] != '\0' && strcasecmp(table[i].key, word) == 0) {
                index = i;
                break;
            }
        }
        if (index < 0 || table[index].position != -1) {
            return 0;
        }
        // Numbers are handed out without gaps from 0, which lets fillPositionedValues match the
        // k-th value by position.
        table[index].position = n++;
    }
    // Without this flag a missing column is accepted and keeps -1, so its value stays null on the
    // data lines and the section reader has to allow for that.
    if (allRequired) {
        for (keywordRow* row = table; row->key != nullptr; ++row) {
            if (row->position < 0) {
                return 0;
            }
        }
    }
    return 1;
}

namespace {

// The values of a vertical data line, read one by one with the reader, go to
// the keywords of their columns; a value without a column, or a count that
// differs from the positioned keywords, empties the whole table (-1).
template <class Row>
int fillPositionedValues(Row* table, char* line, char* (*read)(char**, char, char)) {
    // This is how many values the line must have, since the header's columns run from 0 to this
    // count less one.
    int positioned = 0;
    for (Row* row = table; row->key != nullptr; ++row) {
        if (row->position >= 0) {
            ++positioned;
        }
    }
    char* cursor = line;
    int k = 0;
    bool bad = false;
    char* value;
    while ((value = read(&cursor, '(', ')')) != nullptr) {
        Row* target = nullptr;
        for (Row* row = table; row->key != nullptr; ++row) {
            if (row->position == k) {
                target = row;
                break;
            }
        }
        ++k;
        // With two columns a third value arrives with k equal to 2, finds no row and spoils the
        // line.
        if (target == nullptr) {
            bad = true;
            break;
        }
        // An earlier value of the same keyword would only leak.
        free(target->val);
        // "-" is stored as an owned empty string, not as null, so a column left empty on purpose
        // differs from a column the header did not name.
        target->val = putstr_(strcmp(value, "-") == 0 ? "" : value);
    }
    if (vyerrno == 68) {
        bad = true;
    }
    // Too few values are caught by the count. Freeing the rows here means that a caller can go on
    // to the next line after -1 without releasing anything.
    if (bad || k != positioned) {
        for (Row* row = table; row->key != nullptr; ++row) {
            free(row->val);
            row->val = nullptr;
        }
        return -1;
    }
    return 0;
}

}  // namespace

// Clearing first keeps a value of the previous line from passing for one of this line. A caller
// that wants to keep a value must take it out and null the row before the next call.
int fillKeyValues_(keywordRow* table, char* line) {
    freeKeyValues_(table);
    return fillPositionedValues(table, line, &getDelimitedValue_);
}

// There is no clearing first, but a failed line empties the whole table, so values kept from
// earlier are lost then too.
int fillKeyValuesAlt_(keywordRowAlt* table, char* line) {
    return fillPositionedValues(table, line, &getDelimitedValueKeepBlanks_);
}

// A later value replaces an earlier one, so the last line wins for a repeated keyword. The old
// text is freed before the new one is copied, so the value passed in must not be the row's own
// text.
int setParamValue_(keywordRow* table, const char* key, const char* value) {
    int index = keywordIndex_(table, key);
    if (index < 0) {
        return -1;
    }
    free(table[index].val);
    table[index].val = putstr_(value != nullptr && strcmp(value, "-") == 0 ? "" : value);
    return 0;
}

namespace {

// Carries the file and its name through the void pointer of hvaluesSource. It lives on the stack
// of readHvalues, so the callbacks may use it only during that call.
struct FileLines {
    FILE* fp;
    const char* path;
};

char* nextFileLine(void* source, int* lineNum) {
    return takeNextLine_(static_cast<FileLines*>(source)->fp, lineNum, 1);
}

const char* filePath(void* source) {
    return static_cast<FileLines*>(source)->path;
}

}  // namespace

// The first keyword line is passed in because the caller had to read it to see that the section is
// horizontal.
int readHvalues(keywordRow* table, char* firstLine, FILE* fp, const char* path, int* lineNum,
                int required, const char* section) {
    FileLines lines{fp, path};
    hvaluesSource from{"readHvalues", &lines, &nextFileLine, &filePath, nullptr, &markWarning};
    return readHvaluesFrom_(table, firstLine, &from, lineNum, required, section);
}

int readHvaluesFrom_(keywordRow* table, char* firstLine, const hvaluesSource* from, int* lineNum,
                     int required, const char* section) {
    const char* fn = from->fn;
    // A copy is worked on, so the current line does not depend on the reader's buffer.
    std::string line = firstLine != nullptr ? firstLine : "";
    auto lineMessage = [from]() {
        if (from->afterLineMessage != nullptr) {
            from->afterLineMessage();
        }
    };
    // The line at hand is handled before the next one is fetched, because the first line is
    // already read. Problems on a line are logged and the loop goes on.
    for (;;) {
        int at = lineNum != nullptr ? *lineNum : 0;
        const char* path = from->fileName(from->source);
        std::string key = firstWord(line.c_str());
        // "NAME=x" is a single word and is cut to "NAME"; "NAME = x" already gives "NAME".
        size_t cut = key.find('=');
        if (cut != std::string::npos) {
            key.erase(cut);
        }
        const char* eq = dbcsStrchr_(line.c_str(), '=');
        if (eq == nullptr) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): missing '=' after keyword %s, section %s ignoring the line", fn,
                      path, at, key.c_str(), section);
            lineMessage();
        } else {
            std::string value = eq + 1 + strspn(eq + 1, " \t");
            // The outer parentheses come off: "(a b)" has its last ")" at 4 and gives the three
            // characters "a b". The last ")" is searched for, so inner groups survive, and "()"
            // becomes empty and is refused below. Without a ")" everything after "(" is kept.
            if (!value.empty() && value[0] == '(') {
                size_t close = value.rfind(')');
                value = value.substr(
                    1, close == std::string::npos || close == 0 ? std::string::npos : close - 1);
            }
            // The check gets the value's own buffer. Shortening it with a terminator works because
            // the value is stored through c_str(), which stops there.
            bool refused = !value.empty() && from->checkValue != nullptr &&
                           from->checkValue(fn, key.c_str(), &value[0], path, at) != 0;
            if (refused) {
                lineMessage();
            } else if (value.empty()) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): null value after keyword %s, section %s ignoring the line",
                          fn, path, at, key.c_str(), section);
                lineMessage();
            } else if (setParamValue_(table, key.c_str(), value.c_str()) < 0) {
                vy_syslog(LOG_ERR, "%s: %s(%d): bad keyword %s in section %s, ignoring the line",
                          fn, path, at, key.c_str(), section);
                lineMessage();
            }
        }
        char* next = from->nextLine(from->source, lineNum);
        // The section must be closed by an End line, so running out of lines is a failure even
        // when the keywords read so far were good.
        if (next == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn,
                      from->fileName(from->source), lineNum != nullptr ? *lineNum : 0, section);
            return -1;
        }
        if (isSectionEnd_(next, from->fileName(from->source), lineNum, section)) {
            break;
        }
        line = next;
    }
    if (!required) {
        return 0;
    }
    // The loop does not stop at the first gap, so one run reports the missing keywords together. A
    // keyword given as "-" holds "" and counts as present.
    bool missing = false;
    for (keywordRow* row = table; row->key != nullptr; ++row) {
        if (row->val == nullptr) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): required keyword %s is missing in section %s, ignoring the "
                      "section",
                      fn, from->fileName(from->source), lineNum != nullptr ? *lineNum : 0, row->key,
                      section);
            missing = true;
        }
    }
    if (missing) {
        freeKeyValues_(table);
        return -1;
    }
    return 0;
}

// Rows are nulled after the free, so calling this again on the same table does no harm.
void freeKeyValues_(keywordRow* table) {
    for (keywordRow* row = table; row != nullptr && row->key != nullptr; ++row) {
        free(row->val);
        row->val = nullptr;
    }
}

// Spares the values of keywords that the header did not name, where freeKeyValues_ would release
// them too.
void freePositionedValues_(keywordRow* table) {
    for (keywordRow* row = table; row != nullptr && row->key != nullptr; ++row) {
        if (row->position >= 0) {
            free(row->val);
            row->val = nullptr;
        }
    }
}

// Names the leading rows of a table after the load indexes, so that they can be columns of a
// section. With the cluster's resource table the names point into it, so the keys hold only as
// long as that table is neither reallocated nor freed.
void fillLoadIndexKeys_(keywordRow* table, int* indexes, int leading, int clear,
                        const struct vyInfo* info) {
    // Slots start as "" and not null, because a null key would end the table before the rows after
    // them.
    for (int i = 0; i < leading; ++i) {
        table[i].key = "";
    }
    // Values are overwritten without a free, so the rows must not own text when this is called.
    for (int i = 0; i < clear; ++i) {
        table[i].val = nullptr;
        table[i].position = 0;
    }
    int k = 0;
    // Without a resource table the dynamic built-in resources stand in, and the indexes array is
    // left untouched.
    if (info == nullptr) {
        for (int i = 0; i < builtInResCount_ && k < leading; ++i) {
            if (builtInRes[i].flags & RES_DYNAMIC) {
                table[k++].key = builtInRes[i].name;
            }
        }
        return;
    }
    for (int i = 0; i < info->nRes && k < leading && k < info->loadIndexCount; ++i) {
        const resItem& res = info->resTable[i];
        if ((res.flags & RES_DYNAMIC) && res.valueType == RES_NUMERIC) {
            if (indexes != nullptr) {
                // Records which resource the slot stands for: slot k maps to row i of resTable.
                indexes[k] = i;
            }
            table[k++].key = res.name;
        }
    }
}

// Accepts "hour", "hour:minute" or "day:hour:minute". "5:18:30" gives day 5 and hour 18.5, and
// "18:30" gives day 0, which means that no day was named. The outputs are written only on success.
int parseTimeOfWeek_(const char* text, float* hour, int* day) {
    if (text == nullptr) {
        return -1;
    }
    // Read in place: a hosts file gives every host its windows, and a read
    // of a hundred thousand hosts would otherwise make and free several
    // small lists per time.
    int numbers[3];
    size_t count = 0;
    for (const char* part = text;;) {
        const char* colon = strchr(part, ':');
        size_t length = colon != nullptr ? static_cast<size_t>(colon - part) : strlen(part);
        // Empty parts, as in ":30", are refused. Nine digits fit the buffer with its terminator
        // and stay below the int limit, so atoi cannot overflow.
        if (count == 3 || length == 0 || length > 9) {
            return -1;
        }
        char digits[10];
        memcpy(digits, part, length);
        digits[length] = '\0';
        if (!isDigits_(digits)) {
            return -1;
        }
        numbers[count++] = atoi(digits);
        if (colon == nullptr) {
            break;
        }
        part = colon + 1;
    }
    int d = 0;
    int h = 0;
    int m = 0;
    if (count == 1) {
        h = numbers[0];
    } else if (count == 2) {
        h = numbers[0];
        m = numbers[1];
    } else {
        d = numbers[0];
        h = numbers[1];
        m = numbers[2];
        if (d > 7) {
            return -1;
        }
        // Day 0 becomes 7, which leaves 0 free to mean "no day given".
        if (d == 0) {
            d = 7;
        }
    }
    if (h > 23 || m > 59) {
        return -1;
    }
    if (hour != nullptr) {
        *hour = static_cast<float>(h) + static_cast<float>(m) / 60.0f;
    }
    if (day != nullptr) {
        *day = d;
    }
    return 0;
}

// Keeps the well-formed windows, joined by single blanks, and drops the others with a message. The
// result is a new string, or null when no window was good.
char* parseTimeWindows_(const char* text, const char* path, int lineNum, const char* section) {
    if (text == nullptr) {
        return nullptr;
    }
    std::string result;
    std::string copy = text;
    char* cursor = &copy[0];
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        std::string window = word;
        const char* dash = dbcsStrchr_(window.c_str(), '-');
        bool good = false;
        bool ambiguous = false;
        if (dash != nullptr) {
            std::string from(window.c_str(), static_cast<size_t>(dash - window.c_str()));
            std::string to = dash + 1;
            float h1 = 0;
            float h2 = 0;
            int d1 = 0;
            int d2 = 0;
            if (parseTimeOfWeek_(from.c_str(), &h1, &d1) == 0 &&
                parseTimeOfWeek_(to.c_str(), &h2, &d2) == 0) {
                // Both ends must name a day or neither may. "1:08:00-5:17:00" passes, while
                // "1:08:00-17:00" parses at both ends but is ambiguous.
                good = (d1 == 0) == (d2 == 0);
                ambiguous = !good;
            }
        }
        if (good) {
            if (!result.empty()) {
                result += ' ';
            }
            result += window;
            continue;
        }
        vy_syslog(LOG_ERR, ambiguous ? "Ambiguous time in %s" : "Bad time expression in %s",
                  section);
        vy_syslog(LOG_ERR, "File %s section %s at line %d: Bad time expression <%s>; ignored.",
                  path, section, lineNum, window.c_str());
        // This is set even if other windows were good, so a non-null result does not mean that the
        // whole text was accepted.
        vyerrno = 68;
    }
    return result.empty() ? nullptr : putstr_(result.c_str());
}

void* identity_(void* value) {
    return value;
}

// The text belongs to the environment and must not be freed; it is null when HOME is not set.
const char* getHomeDir_(void) {
    return getenv("HOME");
}

// Works in place and stops after 4096 characters; a null text is ignored.
void backslashToSlash_(char* text) {
    for (int i = 0; text != nullptr && text[i] != '\0' && i < 4096; ++i) {
        if (text[i] == '\\') {
            text[i] = '/';
        }
    }
}

void noop_(void) {}

// Signal 0 delivers nothing and only tests the process. The result is that of kill: 0 when it
// exists and may be signalled, -1 otherwise, so it must not be used as a truth value.
int processExists_(int pid) {
    return kill(pid, 0);
}

int zero_(void) {
    return 0;
}

char* nextParenValue_(char** cursor) {
    return getDelimitedValue_(cursor, '(', ')');
}
