// Value checks shared by the batch configuration readers.
#include "batchlib/conf/valueChecks.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"

// Checks and tidies single configuration values and connects the shared key and value reader to a
// confHandle. The two directory checks go through checkDualPath, which splits a "unix|windows"
// value and leaves the verdict to rule functions passed in. checkRemoveHungJobsFor parses its
// whole value into locals first and sets the four variables below only on success and on request.
// The directory checks edit the caller's text in place, while dequoteValue returns a new one that
// the caller frees.
int forceKillRunLimit = 0;
int forceKillRunLimitTimeout = 0;
int removeJobHostUnavailable = 0;
int removeJobHostUnavailableTimeout = 0;

namespace {

int cpuFrequencySwitch = 0;

// What the callbacks get back as their void pointer. It lives on the stack of readHvalues_conf, so
// it is good only for the length of that call.
struct ConfLines {
    confHandle* handle;
};

char* nextConfLine(void* source, int* lineNum) {
    return getNextLine_conf(static_cast<ConfLines*>(source)->handle, lineNum, 1);
}

const char* confPath(void* source) {
    return confFileName(static_cast<ConfLines*>(source)->handle);
}

void markLineError() {
    vyqerrno = 98;
}

// Keys whose values may hold longer runs. The comparison is exact, so the same key in lower case
// is still measured.
bool sizeUnchecked(const char* key) {
    static const char* const keys[] = {"RES_REQ",     "RES_SELECT", "NETWORK_REQ",
                                       "RESUME_COND", "STOP_COND",  "DEFAULT_RESREQ_ORDER",
                                       "CSM_REQ"};
    for (const char* name : keys) {
        if (strcmp(key, name) == 0) {
            return true;
        }
    }
    return false;
}

// A run of more than VY_MAX_VALUE_RUN characters refuses the whole line, the
// last run measured as well as the others: the readers' word buffers hold no
// longer word, and a value cut there (with the rest of the line lost) would be
// taken as if it had been written so.
int checkRuns(const char* fn, const char* key, char* value, const char* path, int lineNum) {
    if (sizeUnchecked(key)) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG, "%s: ignore check <%s> value's size", fn, key);
        }
        return 0;
    }
    for (char* p = value; *p != '\0';) {
        // Measures up to the next blank or tab. "ab  cd" gives runs of 2 and 2, a leading blank
        // gives a run of 0, and a run of exactly VY_MAX_VALUE_RUN passes.
        size_t run = strcspn(p, " \t");
        if (run > VY_MAX_VALUE_RUN) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): the seriate characters of %s is too long, the number of "
                      "seriate characters must be less than or equal to %d",
                      fn, path, lineNum, key, VY_MAX_VALUE_RUN);
            vyqerrno = 98;
            return -1;
        }
        p += run;
        p += strspn(p, " \t");
    }
    return 0;
}

// Accepts a start of two backslashes or of a letter and a colon, as in "C:". Shorter text passes
// as well, so the part after the bar may be empty, as in "/tmp|". The cast matters because isalpha
// is undefined for negative values.
bool isWindowsForm(const char* text) {
    if (strlen(text) < 2) {
        return true;
    }
    return (text[0] == '\\' && text[1] == '\\') ||
           (isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':');
}

void trace(const char* fn, const char* keyword, const char* value, const char* unix,
           const char* windows) {
    if (!(logclass & LC_EXEC)) {
        return;
    }
    vy_syslog(LOG_DEBUG, "%s: the %s is %s, and %d \n", fn, keyword, value,
              static_cast<int>(strlen(value)));
    vy_syslog(LOG_DEBUG, "%s: the UNIX %s is %s; the NT %s is %s\n", fn, keyword, unix, keyword,
              windows);
    // Logs character by character, and only when the trace class is on as well.
    for (size_t i = 0; (logclass & LC_TRACE) && windows[i] != '\0'; ++i) {
        if (windows[i] == '\\' && windows[i + 1] == '\\') {
            // The i++ inside the call steps over the second backslash, so a leading pair is logged
            // once as index 0 and the next character as index 2.
            vy_syslog(LOG_DEBUG3, "%s: NT's %s[%d] is ## \n", fn, keyword, static_cast<int>(i++));
        } else if (windows[i] == '\\') {
            vy_syslog(LOG_DEBUG3, "%s: NT's %s[%d] is # \n", fn, keyword, static_cast<int>(i));
        } else {
            vy_syslog(LOG_DEBUG3, "%s: NT's %s[%d] is %c\n", fn, keyword, static_cast<int>(i),
                      windows[i]);
        }
    }
}

// The shared shape of the two directory checks: leading blanks removed, at
// most one "|", and each form judged by the check's own rule.
int checkDualPath(char* value, const char* fn, const char* keyword,
                  bool (*unixFormOk)(const std::string&), bool (*aloneOk)(const char*)) {
    // The length is taken before the blanks are removed, so leading blanks count towards it.
    if (value == nullptr || keyword == nullptr || strlen(value) > VY_MAX_VALUE_RUN) {
        return -1;
    }
    size_t lead = strspn(value, " \t");
    // Shifts the text within the caller's buffer, terminator included; memmove is needed as the
    // ranges overlap. The caller sees the shortened text even when the value is refused.
    memmove(value, value + lead, strlen(value + lead) + 1);
    if (value[0] == '\0') {
        // An empty or blank value is accepted.
        return 0;
    }
    const char* bar = strchr(value, '|');
    if (bar == nullptr) {
        trace(fn, keyword, value, value, "");
        return aloneOk(value) ? 0 : -1;
    }
    if (strchr(bar + 1, '|') != nullptr) {
        return -1;
    }
    // "/tmp| C:\x" gives "/tmp" and "C:\x". Blanks after the bar are dropped, those before it stay
    // in the Unix part.
    std::string unixForm(value, static_cast<size_t>(bar - value));
    const char* windows = bar + 1 + strspn(bar + 1, " \t");
    trace(fn, keyword, value, unixForm.c_str(), windows);
    return unixFormOk(unixForm) && isWindowsForm(windows) ? 0 : -1;
}

// Applies only to the part before a bar: up to one character passes, anything longer must be
// absolute.
bool cwdUnixOk(const std::string& form) {
    return form.size() <= 1 || form[0] == '/';
}

// Without a bar, any text is accepted, relative paths included.
bool cwdAloneOk(const char*) {
    return true;
}

// Like cwdUnixOk, but a leading placeholder is accepted too.
bool spoolUnixOk(const std::string& form) {
    return form.size() <= 1 || isDirPlaceholder(form.c_str()) || form[0] == '/';
}

// The value is not empty here, as checkDualPath has already returned for that case. Text starting
// with "%" must be a known placeholder; other text must be absolute in Unix or Windows form.
bool spoolAloneOk(const char* value) {
    if (value[0] == '%') {
        return isDirPlaceholder(value) != 0;
    }
    return value[0] == '/' || (value[0] == '\\' && value[1] == '\\') ||
           (isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':');
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // The last search cannot fail, since a character other than a blank was found above.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// ",wait_time=N" (N above 0) at the start of the text, the blanks around
// its parts allowed.
bool readWait(const std::string& text, int* wait) {
    std::string rest = trimmed(text);
    if (rest.empty() || rest[0] != ',') {
        return false;
    }
    rest = trimmed(rest.substr(1));
    // Compares nine characters only; "wait_timeout=5" passes here and fails at the "=" test.
    if (strncasecmp(rest.c_str(), "wait_time", 9) != 0) {
        return false;
    }
    rest = trimmed(rest.substr(9));
    if (rest.empty() || rest[0] != '=') {
        return false;
    }
    rest = trimmed(rest.substr(1));
    // At most nine digits, so atoi cannot overflow: 999999999 is below INT_MAX.
    if (rest.empty() || rest.size() > 9 ||
        rest.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int n = atoi(rest.c_str());
    if (n <= 0) {
        return false;
    }
    *wait = n;
    return true;
}

// One item: runlimit or host_unavail, optionally with its wait.
bool readHungItem(const std::string& item, bool* runlimit, int* wait) {
    std::string text = trimmed(item.substr(0, 511));
    size_t comma = text.find(',');
    // Without a comma the count is npos, and the whole text is the name.
    std::string name = trimmed(text.substr(0, comma));
    if (strcasecmp(name.c_str(), "runlimit") == 0) {
        *runlimit = true;
    } else if (strcasecmp(name.c_str(), "host_unavail") == 0) {
        *runlimit = false;
    } else {
        return false;
    }
    *wait = 10;
    // The default of 10 is in place first and stays unless a wait is read: "host_unavail" gives
    // 10, "host_unavail,wait_time=5" gives 5.
    return comma == std::string::npos || readWait(text.substr(comma), wait);
}

}  // namespace

int readHvalues_conf(keywordRow* table, char* firstLine, confHandle* handle, int* lineNum,
                     int required, const char* section) {
    if (table == nullptr || handle == nullptr) {
        return -1;
    }
    ConfLines lines{handle};
    hvaluesSource from{"readHvalues_conf", &lines,     &nextConfLine,
                       &confPath,          &checkRuns, &markLineError};
    return readHvaluesFrom_(table, firstLine, &from, lineNum, required,
                            section != nullptr ? section : "");
}

const char* confFileName(const confHandle* handle) {
    return confHandleFileName_(handle);
}

int checkJobCwdDir(char* value, const char* keyword) {
    return checkDualPath(value, "checkJobCwdDir", keyword, &cwdUnixOk, &cwdAloneOk);
}

int checkSpoolDir(char* value) {
    return checkDualPath(value, "checkSpoolDir", "JOB_SPOOL_DIR", &spoolUnixOk, &spoolAloneOk);
}

int isExistingSpoolDir(char* value) {
    // Runs first because it also removes leading blanks from value, which is copied just below.
    if (checkSpoolDir(value) != 0) {
        return 0;
    }
    std::string path = value;
    // Drops one closing separator but leaves a lone "/" alone.
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        size_t separator = path.find_first_of("/\\", 2);
        if (separator == std::string::npos) {
            return 0;  // a server without a share
        }
        // A path of just server and share gets a closing "/": "\\srv\share" becomes
        // "\\srv\share/", while "\\srv\share\dir" is left as it is.
        if (path.find_first_of("/\\", separator + 1) == std::string::npos) {
            path += "/";
        }
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts. An empty path fails here and
    // gives 0.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int isDirPlaceholder(const char* text) {
    if (text == nullptr || text[0] != '%') {
        return 0;
    }
    // strchr also finds the terminating null, hence the extra test that refuses a lone "%". Only
    // the start is judged, so "%H/tmp" passes; "%JG" needs both letters.
    return strchr("CHPU", text[1]) != nullptr && text[1] != '\0' ? 1
           : (text[1] == 'J' && text[2] == 'G')                  ? 1
                                                                 : 0;
}

// The caller frees the result. Null comes back for a null value and when memory runs out.
char* dequoteValue(const char* value) {
    if (value == nullptr) {
        return nullptr;
    }
    std::string text = trimmed(value);
    // Quotes are removed only as one enclosing pair: a third quote inside leaves the text as it
    // is, and two quotes alone give an empty text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
        text.find('"', 1) == text.size() - 1) {
        text = trimmed(text.substr(1, text.size() - 2));
    }
    return strdup(text.c_str());
}

// Returns 0 for a good value, 35 for a null, empty or overlong one or when memory runs out, and 98
// for a malformed one.
int checkRemoveHungJobsFor(const char* value, int apply) {
    if (value == nullptr) {
        return 35;
    }
    char* plain = dequoteValue(value);
    if (plain == nullptr) {
        return 35;
    }
    std::string text = plain;
    free(plain);
    if (text.empty()) {
        return 35;
    }
    bool runOn = false;
    bool hostOn = false;
    int runWait = 0;
    int hostWait = 0;
    if (strcasecmp(text.c_str(), "runlimit") == 0) {
        // The bare word leaves its wait at 0, not at the 10 that readHungItem starts from.
        runOn = true;
    } else if (text.find(':') == std::string::npos &&
               strncasecmp(trimmed(text).c_str(), "all", 3) == 0) {
        if (text.size() >= 512) {
            return 35;
        }
        std::string rest = trimmed(text).substr(3);
        int wait = 10;
        // "all" gives both waits 10 and "all,wait_time=20" gives both 20. "allx" leaves "x", which
        // readWait refuses.
        if (!trimmed(rest).empty() && !readWait(rest, &wait)) {
            return 98;
        }
        runOn = hostOn = true;
        runWait = hostWait = wait;
    } else {
        if (text.find(':') == std::string::npos && text.size() >= 512) {
            return 35;
        }
        size_t at = 0;
        // Takes the items between colons: "runlimit,wait_time=5:host_unavail" gives waits of 5 and
        // 10. An empty item or a second one of the same kind refuses the whole value.
        for (;;) {
            size_t colon = text.find(':', at);
            std::string item = text.substr(at, colon == std::string::npos ? colon : colon - at);
            bool isRun = false;
            int wait = 0;
            if (trimmed(item).empty() || !readHungItem(item, &isRun, &wait) ||
                (isRun ? runOn : hostOn)) {
                return 98;
            }
            (isRun ? runOn : hostOn) = true;
            (isRun ? runWait : hostWait) = wait;
            if (colon == std::string::npos) {
                break;
            }
            // After a closing colon this equals the text length; substr then gives an empty item,
            // which is refused.
            at = colon + 1;
        }
    }
    // Reached only when everything parsed, so a bad value changes nothing. A kind that is not
    // named is switched off and its wait cleared, so no earlier setting remains.
    if (apply) {
        forceKillRunLimit = runOn ? 1 : 0;
        forceKillRunLimitTimeout = runOn ? runWait : 0;
        removeJobHostUnavailable = hostOn ? 1 : 0;
        removeJobHostUnavailableTimeout = hostOn ? hostWait : 0;
    }
    return 0;
}

void setCpuFrequencySwitch(int on) {
    cpuFrequencySwitch = on;
}

int getCpuFrequencySwitch(void) {
    return cpuFrequencySwitch;
}
