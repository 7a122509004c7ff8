// The configuration environment of the batch client library.
#include "batchlib/base/confEnv.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/commHooks.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

// Each name of VY_GEN_PARAM_ROWS becomes a row holding the name's own text and a null value. gp()
// reaches these rows by position, so the list's order has to agree with the GP_ indices.
#define VY_GEN_PARAM_ROW(name) {#name, nullptr},
// A null name ends each of these tables, and the loops over them stop there. A null value means
// "not set", while a set value is a heap string that the row owns and that is freed when it is
// replaced.
paramRow vyrbaseParams_[VB_PARAM_COUNT + 1] = {
    {"VYQ_KRB_TGT_FWD", nullptr}, {"VYQ_KRB_LIB_PATH", nullptr}, {nullptr, nullptr}};
paramRow genParams_[GEN_PARAM_COUNT + 1] = {VY_GEN_PARAM_ROWS(VY_GEN_PARAM_ROW){nullptr, nullptr}};
#undef VY_GEN_PARAM_ROW

// twinsWithUxt() indexes this table by SP_ constants, so rows cannot be reordered on their own.
// initenv_ fills it from the sudoers files only; the environment overrides are not applied to it.
paramRow sudoParams_[SUDO_PARAM_COUNT + 1] = {{"VYR_STARTUP_USERS", nullptr},
                                              {"VYR_STARTUP_PATH", nullptr},
                                              {"VYQ_PRE_POST_EXEC_USER", nullptr},
                                              {"VYR_EEXEC_USER", nullptr},
                                              {"VYR_EAUTH_USER", nullptr},
                                              {"VYR_EAUTH_KEY", nullptr},
                                              {"VYR_LOAD_PLUGINS", nullptr},
                                              {"VYQ_PRE_POST_EXEC_LABEL", nullptr},
                                              {"UXT_STARTUP_USERS", nullptr},
                                              {"UXT_STARTUP_PATH", nullptr},
                                              {"VYR_AUDIT_ENABLE", nullptr},
                                              {"VYR_AUDIT_DIR", nullptr},
                                              {"VYR_UXT_ADMIN_USER", nullptr},
                                              {"VYR_UXT_ADMIN_PASSWD", nullptr},
                                              {"UXT_STARTUP_ALTERNATE_PATHS", nullptr},
                                              {nullptr, nullptr}};

// The UXT_ keys that may be set in vyr.conf. clearForeignUxtRows() wipes the other UXT_ values
// after vyr.conf has been read.
const char* const vyr_uxt_params[] = {"UXT_PREDEFINED_RESOURCES",
                                      "UXT_WORKDIR",
                                      "UXT_DAEMONS_CPUS",
                                      "UXT_DEFINE_NCPUS",
                                      "UXT_SLAVE_CTRL_REMOTE_HOST",
                                      "UXT_PIM_SWAP_REPORT",
                                      "UXT_DISABLE_UNRESOLVABLE_HOST",
                                      "UXT_ESLIM_TIMEOUT",
                                      "UXT_ENABLE_AUTO_DAEMON_SHUTDOWN",
                                      "UXT_STATIC_ELIM_TIMEOUT",
                                      "UXT_LIM_PG_SMOOTH_FACTOR",
                                      nullptr};

// Starts as enabled, so a vyr.conf without VYR_ENABLE_UXT leaves UXT on. readConfEnv_ only ever
// turns it off, and in this module resetConfEnv_ alone turns it on again.
int uxtEnabled = 1;
int masterUxtEnabled = 1;
int errLineNum_ = 0;
// The errno of a failed open of vyr.conf, set back to 0 once uxt.conf has been read without error.
int errOfOpenVyrConf = 0;
char confFullPath[256];
// Retries after the first failed request to the master. With 90 there are up to 91 calls and 90
// pauses of 10 seconds, so 900 seconds of sleep besides the time of the calls themselves.
int getlimconfTries = 90;
char* vyTmpDir_ = nullptr;
char* stripDomains_ = nullptr;

namespace {

// Every path of this module is built in a buffer of this size; a longer one is
// refused rather than cut into the name of some other file.
constexpr size_t kPathSize = 256;
constexpr size_t kMaxLine = 4094;

int g_uxtDaemonMode = 0;
bool g_initialised = false;
// A one-shot message from initenv_ to the next readConfEnv_, which clears it on entry. When set,
// the given directory is only one candidate of the path search; when clear, vyr.conf is taken
// straight from that directory.
bool g_fromInitenv = false;
// Set while readVyrConfParams_ runs, so that readConfEnv_ looks for VYR_ENABLE_UXT in the caller's
// first table and not in genParams_.
bool g_oneKey = false;
int g_confFromLimAllowed = 1;
int g_skipNameCacheConf = 0;
// The first path found is kept here and in g_uxtConfPath until resetConfEnv_; later searches
// return it whatever directory they are given.
std::string g_vyrConfPath;
std::string g_uxtConfPath;
bool g_tmpDirKnown = false;
std::string g_tmpDir;
std::string g_sudoersDir = "/etc";

// The daemon mode counts only while UXT is enabled, so the answer can change in the middle of
// readConfEnv_, when vyr.conf says VYR_ENABLE_UXT=n.
bool inDaemonMode() {
    return g_uxtDaemonMode != 0 && uxtEnabled != 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// "<dir>/<file>" when it fits the path buffers; false otherwise.
bool joinPath(const char* dir, const char* file, std::string& out) {
    out = std::string(dir) + "/" + file;
    // The limit leaves room for the final null: 255 characters pass, 256 do not. The joined text
    // is in out even when the answer is false, so callers must look at the result first.
    return out.size() < kPathSize;
}

std::string sudoersPath(const char* file) {
    return g_sudoersDir + "/" + file;
}

// The comparison is by text, so a path is recognised only when spelled just as sudoersPath()
// builds it. The answer decides whether a file is opened with the ownership check.
bool isVyrSudoers(const char* path) {
    return path != nullptr && sudoersPath("vyr.sudoers") == path;
}

bool isUxtSudoers(const char* path) {
    return path != nullptr && sudoersPath("uxt.sudoers") == path;
}

// A null table counts as unset, which lets callers of readConfEnv_ pass just one table.
bool rowsUnset(const paramRow* table) {
    for (const paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (row->paramValue != nullptr) {
            return false;
        }
    }
    return true;
}

paramRow* rowOf(const char* name, paramRow* table) {
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (strcmp(row->paramName, name) == 0) {
            return row;
        }
    }
    return nullptr;
}

bool isVyrUxtParam(const char* name) {
    for (const char* const* p = vyr_uxt_params; *p != nullptr; ++p) {
        if (strcmp(*p, name) == 0) {
            return true;
        }
    }
    return false;
}

// Apart from the eleven keys of vyr_uxt_params, UXT_ values never come from
// vyr.conf.
void clearForeignUxtRows(paramRow* table) {
    // Must run after vyr.conf and before uxt.conf is read: earlier it would have nothing to clear,
    // later it would throw away the values uxt.conf supplied.
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (strncmp(row->paramName, "UXT_", 4) == 0 && !isVyrUxtParam(row->paramName)) {
            free(row->paramValue);
            row->paramValue = nullptr;
        }
    }
}

// Returns a reference to the row's pointer, so callers can free and replace the value in place as
// well as read it.
char*& gp(int index) {
    return genParams_[index].paramValue;
}

bool isSetNonEmpty(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// Opens a sudoers file and checks the descriptor it opened (not the name,
// which could be swapped in between): owned by root, closed to group and others.
FILE* openSudoers(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        vyerrno = 93;
        return nullptr;
    }
    // Any permission bit for group or others refuses the file: mode 0600 gives 0 under the mask
    // 077 and passes, 0640 gives 040 and is turned down.
    if (st.st_uid != 0 || (st.st_mode & 077) != 0) {
        close(fd);
        vyerrno = 94;
        return nullptr;
    }
    // From here on the stream owns the descriptor, and fclose closes both. Only when fdopen fails
    // must the descriptor be closed by hand.
    FILE* f = fdopen(fd, "r");
    if (f == nullptr) {
        close(fd);
        vyerrno = 93;
    }
    return f;
}

// Reports 0 even when a file could not be read, since sudoers files are optional; the reason stays
// in vyerrno. With the UXT path both files are read, each without the other's prefix, so a VYR_
// key in uxt.sudoers is ignored. With UXT disabled that path reads nothing.
int readSudoers(paramRow* first, paramRow* second, const char* path) {
    if (isUxtSudoers(path)) {
        if (uxtEnabled) {
            (void)readConfFile_(first, second, path, "VYR_");
            // The VYR file is read last, so a key present in both keeps its value.
            int saved = vyerrno;
            std::string vyr = sudoersPath("vyr.sudoers");
            // A successful second read puts back the error left after the first, so a problem with
            // uxt.sudoers is not hidden by what happened since.
            if (readConfFile_(first, second, vyr.c_str(), "UXT_") == 0) {
                vyerrno = saved;
            }
        }
        return 0;
    }
    (void)readConfFile_(first, second, path, "UXT_");
    return 0;
}

// Makes a VYR_ row and its UXT_ row agree. The side in use wins when both are set: UXT_ with UXT
// enabled, VYR_ without. When only one is set, the other receives a copy.
void makeTwinsEqual(int vyrIndex, int uxtIndex) {
    if (uxtEnabled) {
        copyParamValue_(&gp(vyrIndex), &gp(uxtIndex));
    } else {
        copyParamValue_(&gp(uxtIndex), &gp(vyrIndex));
    }
}

// Brings the paired rows into line when UXT is enabled. The start-up users are merged rather than
// overridden: "u1 u2" for UXT and "u3" for VYR give "u1 u2 u3" in the UXT row, while the VYR row
// stays as it was.
void twinsWithUxt() {
    char*& uxtUsers = sudoParams_[SP_UXT_STARTUP_USERS].paramValue;
    char* vyrUsers = sudoParams_[SP_VYR_STARTUP_USERS].paramValue;
    if (uxtUsers != nullptr && vyrUsers != nullptr) {
        std::string joined = std::string(uxtUsers) + " " + vyrUsers;
        char* copy = strdup(joined.c_str());
        if (copy != nullptr) {
            free(uxtUsers);
            uxtUsers = copy;
        }
    } else if (vyrUsers != nullptr) {
        uxtUsers = strdup(vyrUsers);
    }
    // The UXT_ index stands second because copyParamValue_ prefers its second argument. Swapping a
    // pair would let the VYR_ value win.
    static const int kPairs[][2] = {
        {GP_VYR_LIM_DEBUG, GP_UXT_LIM_DEBUG},
        {GP_VYR_STRIP_DOMAIN, GP_UXT_STRIP_DOMAIN},
        {GP_VYR_LIM_PORT, GP_UXT_LIM_PORT},
        {GP_VYR_MASTER_LIST, GP_UXT_MASTER_LIST},
        {GP_VYR_API_CONNTIMEOUT, GP_UXT_LIM_CONNTIMEOUT},
        {GP_VYR_API_RECVTIMEOUT, GP_UXT_LIM_RECVTIMEOUT},
        {GP_VYR_CLUSTER_ID, GP_UXT_CLUSTER_ID},
        {GP_VYR_GET_CONF, GP_UXT_GET_CONF},
        {GP_VYR_GETCONF_MAX, GP_UXT_GETCONF_MAX},
        {GP_VYR_DEBUG_LIM, GP_UXT_DEBUG_LIM},
        {GP_VYR_TIME_LIM, GP_UXT_TIME_LIM},
        {GP_VYR_HOST_CACHE_DISABLE, GP_UXT_HOST_CACHE_DISABLE},
        {GP_VYR_RSH, GP_UXT_RSH},
        {GP_VYR_DUALSTACK_PREFER_IPV6, GP_UXT_DUALSTACK_PREFER_IPV6},
        {GP_VYR_HOST_CACHE_PTTL, GP_UXT_HOST_CACHE_PTTL},
        {GP_VYR_HOST_CACHE_NTTL, GP_UXT_HOST_CACHE_NTTL},
        {GP_VYR_DHCP_ENV, GP_UXT_DHCP_ENV},
        {GP_VYR_HOST_NET_FILTER, GP_UXT_PREFERRED_IP_MASK},
        {GP_VYR_ENABLE_SUPPORT_IPV6, GP_UXT_ENABLE_SUPPORT_IPV6},
    };
    for (const auto& pair : kPairs) {
        copyParamValue_(&gp(pair[0]), &gp(pair[1]));
    }
    // These go one way only: the UXT_ row borrows the VYR_ value when it is null or empty, and the
    // VYR_ row is never changed. An empty string counts as missing here, whereas copyParamValue_
    // treats it as a set value.
    static const int kFallbacks[][2] = {{GP_UXT_LOGDIR, GP_VYR_LOGDIR},
                                        {GP_UXT_LOG_MASK, GP_VYR_LOG_MASK},
                                        {GP_UXT_TMPDIR, GP_VYR_TMPDIR}};
    for (const auto& pair : kFallbacks) {
        if (!isSetNonEmpty(gp(pair[0])) && gp(pair[1]) != nullptr) {
            char* copy = strdup(gp(pair[1]));
            if (copy != nullptr) {
                free(gp(pair[0]));
                gp(pair[0]) = copy;
            }
        }
    }
}

void twinsWithoutUxt() {
    // The reverse order of twinsWithUxt(): VYR_ stands second and wins. The list also covers the
    // directory rows, so code that reads the UXT_ names still finds values with UXT disabled.
    static const int kPairs[][2] = {
        {GP_UXT_CLUSTER_ID, GP_VYR_CLUSTER_ID},
        {GP_UXT_DEBUG_LIM, GP_VYR_DEBUG_LIM},
        {GP_UXT_DHCP_ENV, GP_VYR_DHCP_ENV},
        {GP_UXT_DUALSTACK_PREFER_IPV6, GP_VYR_DUALSTACK_PREFER_IPV6},
        {GP_UXT_GETCONF_MAX, GP_VYR_GETCONF_MAX},
        {GP_UXT_GET_CONF, GP_VYR_GET_CONF},
        {GP_UXT_HOST_CACHE_DISABLE, GP_VYR_HOST_CACHE_DISABLE},
        {GP_UXT_HOST_CACHE_NTTL, GP_VYR_HOST_CACHE_NTTL},
        {GP_UXT_HOST_CACHE_PTTL, GP_VYR_HOST_CACHE_PTTL},
        {GP_UXT_LIM_CONNTIMEOUT, GP_VYR_API_CONNTIMEOUT},
        {GP_UXT_LIM_RECVTIMEOUT, GP_VYR_API_RECVTIMEOUT},
        {GP_UXT_MASTER_LIST, GP_VYR_MASTER_LIST},
        {GP_UXT_PREFERRED_IP_MASK, GP_VYR_HOST_NET_FILTER},
        {GP_UXT_RSH, GP_VYR_RSH},
        {GP_UXT_TIME_LIM, GP_VYR_TIME_LIM},
        {GP_UXT_LIM_DEBUG, GP_VYR_LIM_DEBUG},
        {GP_UXT_LIM_PORT, GP_VYR_LIM_PORT},
        {GP_UXT_STRIP_DOMAIN, GP_VYR_STRIP_DOMAIN},
        {GP_UXT_CONFDIR, GP_VYR_UXT_ENVDIR},
        {GP_UXT_LOG_MASK, GP_VYR_LOG_MASK},
        {GP_UXT_LOGDIR, GP_VYR_LOGDIR},
        {GP_UXT_SERVERDIR, GP_VYR_SERVERDIR},
        {GP_UXT_TMPDIR, GP_VYR_TMPDIR},
        {GP_UXT_VYR_CONFDIR, GP_VYR_CONFDIR},
        {GP_UXT_ENABLE_SUPPORT_IPV6, GP_VYR_ENABLE_SUPPORT_IPV6},
        {GP_UXT_LOGDIR_USE_WIN_REG, GP_VYR_LOGDIR_USE_WIN_REG},
        {GP_UXT_TMPDIR_USE_WIN_REG, GP_VYR_TMPDIR_USE_WIN_REG},
    };
    for (const auto& pair : kPairs) {
        copyParamValue_(&gp(pair[0]), &gp(pair[1]));
    }
}

// Works in place and keeps the length, so a value of "hosta hostb" with its quotes, as the
// environment can supply it, becomes the same words with a blank at either end. A null value is
// left alone.
void replaceQuotes(char* value) {
    for (char* p = value; p != nullptr && *p != '\0'; ++p) {
        if (*p == '"') {
            *p = ' ';
        }
    }
}

// Opens the library's log for the load daemon before asking the master.
void openLimLog() {
    // initenv_ pairs the rows only after readConfEnv_ has returned, and this runs inside it, so
    // the three settings needed for the log are paired here first.
    makeTwinsEqual(GP_VYR_DEBUG_LIM, GP_UXT_DEBUG_LIM);
    makeTwinsEqual(GP_VYR_TIME_LIM, GP_UXT_TIME_LIM);
    makeTwinsEqual(GP_VYR_LIM_DEBUG, GP_UXT_LIM_DEBUG);
    parseLogClasses_(gp(GP_UXT_DEBUG_LIM), gp(GP_UXT_TIME_LIM));
    bool daemon = inDaemonMode();
    int dirIndex = daemon ? GP_UXT_LOGDIR : GP_VYR_LOGDIR;
    const char* mask = daemon ? gp(GP_UXT_LOG_MASK) : gp(GP_VYR_LOG_MASK);
    const char* env = getenv(daemon ? "UXT_LOGDIR" : "VYR_LOGDIR");
    int useStderr = 1;
    // A log directory from the environment is written into genParams_ now, because the general
    // environment overrides come later. It also turns stderr off unless the debug level is 2;
    // without the variable stderr stays on.
    if (env != nullptr) {
        setParam_(genParams_[dirIndex].paramName, env, nullptr);
        const char* debug = gp(GP_UXT_LIM_DEBUG);
        useStderr = debug != nullptr && atoi(debug) == 2 ? 1 : 0;
    }
    openLogFiles_("lim", gp(dirIndex), useStderr, mask);
}

}  // namespace

void setSudoersDir_(const char* dir) {
    g_sudoersDir = dir != nullptr ? dir : "/etc";
}

int isUxtDaemonMode_(void) {
    return g_uxtDaemonMode;
}

void setUxtDaemonMode_(void) {
    g_uxtDaemonMode = 1;
}

void clearUxtDaemonMode_(void) {
    g_uxtDaemonMode = 0;
}

void setConfFromLimAllowed_(int flag) {
    g_confFromLimAllowed = flag;
}

// Values other than 0 and 1 are ignored and leave the setting as it was. initenv_ reads it when it
// calls applyCommEnv_, so it must be set before that.
void setSkipNameCacheConf_(int flag) {
    if (flag == 0 || flag == 1) {
        g_skipNameCacheConf = flag;
    }
}

int getSkipNameCacheConf_(void) {
    return g_skipNameCacheConf;
}

void nameCacheLog_(int level, const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    // Longer messages are cut to 4095 characters by vsnprintf.
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not taken for a format
    // again.
    vy_syslog(level, "%s", text);
}

int paramInTable_(const char* name, const paramRow* table) {
    return name != nullptr && rowOf(name, const_cast<paramRow*>(table)) != nullptr ? 1 : 0;
}

// Sets every row of that name, storing a null value as an empty string. A name that is not in the
// table, or a null table, is no error and gives 1; 0 means only that memory ran out.
int setParamInTable_(const char* name, const char* value, paramRow* table) {
    for (paramRow* row = table; name != nullptr && row != nullptr && row->paramName != nullptr;
         ++row) {
        if (strcmp(row->paramName, name) == 0) {
            // The copy is made before the old value is freed, so a failure keeps the old value and
            // the new text may even be the row's own.
            char* copy = strdup(value != nullptr ? value : "");
            if (copy == nullptr) {
                return 0;
            }
            free(row->paramValue);
            row->paramValue = copy;
        }
    }
    return 1;
}

int setParam_(const char* name, const char* value, paramRow* table) {
    return setParamInTable_(name, value, table != nullptr ? table : genParams_);
}

// Levels two values, the second taking precedence: "a" and "b" become "b" and "b", "a" and null
// become "a" and "a", null and "b" become "b" and "b". Two nulls stay null and give 0. Each side
// keeps a copy of its own, so the rows can be freed separately.
int copyParamValue_(char** first, char** second) {
    if (first == nullptr || second == nullptr) {
        vyerrno = 3;
        return -1;
    }
    const char* source = *second != nullptr ? *second : *first;
    char** target = *second != nullptr ? first : second;
    // Also covers both pointers naming the same string, where freeing the target would destroy the
    // source.
    if (source == nullptr || source == *target) {
        return 0;
    }
    char* copy = strdup(source);
    if (copy == nullptr) {
        vyerrno = 23;
        return -1;
    }
    free(*target);
    *target = copy;
    return 0;
}

// Tries VYR_ENVDIR, then the given directory, then /etc, taking the first where vyr.conf exists.
// The /etc path is returned without a look at the disk, so a missing file shows only when it is
// opened. A path too long for the buffers ends the search with an error. The pointer handed out
// belongs to the module and holds until resetConfEnv_.
int findVyrConfPath_(const char* dir, char** path) {
    if (g_vyrConfPath.empty()) {
        std::string candidate;
        const char* env = getenv("VYR_ENVDIR");
        if (env != nullptr) {
            if (!joinPath(env, "vyr.conf", candidate)) {
                vyerrno = 25;
                return -1;
            }
        }
        if (env == nullptr || !exists(candidate)) {
            if (dir != nullptr) {
                if (!joinPath(dir, "vyr.conf", candidate)) {
                    vyerrno = 25;
                    return -1;
                }
                if (!exists(candidate)) {
                    candidate = "/etc/vyr.conf";
                }
            } else {
                candidate = "/etc/vyr.conf";
            }
        }
        g_vyrConfPath = candidate;
    }
    if (path != nullptr) {
        *path = const_cast<char*>(g_vyrConfPath.c_str());
    }
    return 0;
}

// Searches UXT_ENVDIR, UXT_CONFDIR, the VYR_UXT_ENVDIR row and the given directory, in that order,
// and falls back to /etc. The row can count only if vyr.conf was read into genParams_ first.
// Unlike findVyrConfPath_, a path that is too long is just passed over, so the result is always 0.
int findUxtConfPath_(const char* dir, char** path) {
    if (g_uxtConfPath.empty()) {
        const char* candidates[] = {getenv("UXT_ENVDIR"), getenv("UXT_CONFDIR"),
                                    gp(GP_VYR_UXT_ENVDIR), dir};
        std::string found = "/etc/uxt.conf";
        for (const char* candidate : candidates) {
            std::string full;
            if (candidate != nullptr && joinPath(candidate, "uxt.conf", full) && exists(full)) {
                found = full;
                break;
            }
        }
        g_uxtConfPath = found;
    }
    if (path != nullptr) {
        *path = const_cast<char*>(g_uxtConfPath.c_str());
    }
    return 0;
}

// Splits KEY=value into thread-local strings that the next call on the same thread overwrites, so
// callers must copy what they keep. An unquoted value is a single word: KEY=a gives "a", KEY=a b
// is refused with 68. Several words need quotes. On failure the output pointers are not touched.
int parseConfLine_(const char* line, char** key, char** value) {
    thread_local std::string t_key;
    thread_local std::string t_value;
    if (line == nullptr || key == nullptr || value == nullptr) {
        vyerrno = 3;
        return -1;
    }
    if (strlen(line) > kMaxLine) {
        vyerrno = 25;
        return -1;
    }
    const char* start = line + strspn(line, " \t");
    const char* wordEnd = start + strcspn(start, " \t");
    const char* eq = dbcsStrchr_(start, '=');
    // The equals sign must lie within the first word, so "KEY =v" is refused: the word ends at the
    // blank, before the sign.
    if (eq == nullptr || eq >= wordEnd) {
        vyerrno = 68;
        return -1;
    }
    t_key.assign(start, static_cast<size_t>(eq - start));
    const char* after = eq + 1;
    const char* rest = after;
    t_value.clear();
    // "KEY= v" is refused, while "KEY=" with nothing behind it is accepted and gives an empty
    // value.
    if (*after == ' ' || *after == '\t') {
        vyerrno = 68;
        return -1;
    }
    if (*after == '"') {
        const char* close = strchr(after + 1, '"');
        if (close == nullptr) {
            vyerrno = 68;
            return -1;
        }
        // The words inside the quotes, joined by single blanks.
        const char* p = after + 1;
        // Each round skips blanks and takes one word, so the quoted text a, three blanks, b, one
        // blank becomes "a b". The check after the skip ends the loop when only blanks were left
        // before the closing quote.
        while (p < close) {
            p += strspn(p, " \t");
            if (p >= close) {
                break;
            }
            const char* e = p + strcspn(p, " \t\"");
            if (!t_value.empty()) {
                t_value += ' ';
            }
            t_value.append(p, static_cast<size_t>(e - p));
            p = e;
        }
        rest = close + 1;
    } else {
        rest = after + strcspn(after, " \t");
        t_value.assign(after, static_cast<size_t>(rest - after));
    }
    // Only blanks may follow the value, whether it was quoted or not.
    if (rest[strspn(rest, " \t")] != '\0') {
        vyerrno = 68;
        return -1;
    }
    *key = &t_key[0];
    *value = &t_value[0];
    return 0;
}

namespace {

// A line's key and value; false for a bad line, which is passed over, the
// first bad line's error and number kept for the end of the read.
bool splitConfLine(char* line, int lineNum, int* firstError, char** key, char** value) {
    if (parseConfLine_(line, key, value) < 0) {
        if (*firstError == 0) {
            *firstError = vyerrno;
            errLineNum_ = lineNum;
        }
        return false;
    }
    return true;
}

// The end of a read: -1 when memory ran out or a line was bad (vyerrno the
// first bad line's error), else 0.
int readResult(bool outOfMemory, int firstError) {
    // vyerrno is left alone here because it already holds the memory error, which takes precedence
    // over a bad line's.
    if (outOfMemory) {
        return -1;
    }
    if (firstError != 0) {
        vyerrno = firstError;
        return -1;
    }
    return 0;
}

}  // namespace

// Reads one file into both tables. A key known to neither is ignored, one known to both is stored
// in each, and a repeated key keeps its last value. A bad line does not stop the read: the good
// lines before and after it are stored although the result is -1, so callers cannot take -1 to
// mean that nothing changed.
int readConfFile_(paramRow* first, paramRow* second, const char* path, const char* skipPrefix) {
    if (path == nullptr) {
        vyerrno = 3;
        return -1;
    }
    FILE* f = nullptr;
    if (isVyrSudoers(path) || isUxtSudoers(path)) {
        f = openSudoers(path);
        if (f == nullptr) {
            return -1;
        }
    } else {
        // The "e" makes the C library open the file close-on-exec, like O_CLOEXEC for the sudoers
        // files.
        f = fopen(path, "re");
        if (f == nullptr) {
            vyerrno = 24;
            return -1;
        }
    }
    errLineNum_ = 0;
    int lineNum = 0;
    int firstError = 0;
    size_t skipLength = skipPrefix != nullptr ? strlen(skipPrefix) : 0;
    char* line;
    while ((line = takeNextLine_(f, &lineNum, 1)) != nullptr) {
        char* key = nullptr;
        char* value = nullptr;
        if (!splitConfLine(line, lineNum, &firstError, &key, &value)) {
            continue;
        }
        if (skipLength > 0 && strncmp(key, skipPrefix, skipLength) == 0) {
            continue;
        }
        if (!paramInTable_(key, first) && !paramInTable_(key, second)) {
            continue;
        }
        if (!setParamInTable_(key, value, first) || !setParamInTable_(key, value, second)) {
            fclose(f);
            vyerrno = 23;
            return -1;
        }
    }
    bool outOfMemory = vyerrno == 23;
    fclose(f);
    return readResult(outOfMemory, firstError);
}

// Reads vyr.conf, then uxt.conf when UXT is enabled, then the master's copy when configured. A
// sudoers path takes a separate way at the start. Both tables must be wholly unset, else the
// result is -1 with vyerrno 3. The order matters: vyr.conf decides whether uxt.conf is read at
// all, a later file overrides an earlier one, and the master only fills the gaps.
int readConfEnv_(paramRow* first, paramRow* second, const char* dirOrPath) {
    bool fromInitenv = g_fromInitenv;
    g_fromInitenv = false;
    if (!rowsUnset(first) || !rowsUnset(second)) {
        vyerrno = 3;
        return -1;
    }
    if (isVyrSudoers(dirOrPath) || isUxtSudoers(dirOrPath)) {
        return readSudoers(first, second, dirOrPath);
    }
    std::string path;
    if (!fromInitenv && dirOrPath != nullptr) {
        if (!joinPath(dirOrPath, "vyr.conf", path)) {
            vyerrno = 25;
            return -1;
        }
    } else {
        char* located = nullptr;
        if (findVyrConfPath_(dirOrPath, &located) < 0) {
            return -1;
        }
        path = located;
    }
    int result = readConfFile_(first, second, path.c_str(), nullptr);
    // Saved at once, because the steps below can change vyerrno before this error is reported.
    int error = vyerrno;
    bool notOpened = result < 0 && error == 24;
    if (notOpened) {
        errOfOpenVyrConf = errno;
    }
    // The ordinary case reads genParams_, not the table being filled. On initenv_'s first call
    // they are the same; on a later one genParams_ holds the answer from the first.
    const char* enable = g_oneKey ? (rowOf("VYR_ENABLE_UXT", first) != nullptr
                                         ? rowOf("VYR_ENABLE_UXT", first)->paramValue
                                         : nullptr)
                                  : gp(GP_VYR_ENABLE_UXT);
    if (enable != nullptr && strcasecmp(enable, "n") == 0) {
        uxtEnabled = 0;
    }
    clearForeignUxtRows(first);
    clearForeignUxtRows(second);
    if (result < 0) {
        if (notOpened) {
            snprintf(confFullPath, sizeof confFullPath, "%s", path.c_str());
        }
        // Only a daemon whose vyr.conf could not be opened may go on, with uxt.conf as its source.
        // A bad line in vyr.conf ends the read for everyone.
        if (!(notOpened && inDaemonMode())) {
            vyerrno = error;
            return -1;
        }
    }
    if (uxtEnabled) {
        std::string uxtPath;
        // A daemon that names a directory gets uxt.conf from exactly there; otherwise the search
        // of findUxtConfPath_ applies.
        if (inDaemonMode() && dirOrPath != nullptr && !fromInitenv) {
            if (!joinPath(dirOrPath, "uxt.conf", uxtPath)) {
                vyerrno = 114;
                return -1;
            }
        } else {
            char* located = nullptr;
            findUxtConfPath_(dirOrPath, &located);
            uxtPath = located;
        }
        if (readConfFile_(first, second, uxtPath.c_str(), "VYR_") < 0) {
            // The codes for vyr.conf are turned into separate ones for uxt.conf, so the caller can
            // tell which file failed: 24 (not opened) becomes 113, 25 (line too long) 114, 68 (bad
            // line) 115.
            switch (vyerrno) {
                case 24:
                    snprintf(confFullPath, sizeof confFullPath, "%s", uxtPath.c_str());
                    vyerrno = 113;
                    break;
                case 25:
                    vyerrno = 114;
                    break;
                case 68:
                    vyerrno = 115;
                    break;
                default:
                    break;
            }
            return -1;
        }
        errOfOpenVyrConf = 0;
    }
    // Both conditions look at genParams_, whichever tables are being read. Without
    // VYR_SERVER_HOSTS the master is not asked, even if the "lim" setting is on.
    if (getConfFromLim_() && gp(GP_VYR_SERVER_HOSTS) != nullptr) {
        openLimLog();
        return readlimconfenv(first, second);
    }
    return 0;
}

// The small table in front exists so that VYR_ENABLE_UXT is read even if the caller's table lacks
// it; without it the choice about uxt.conf could not be made. The caller's table goes in as the
// second one and must be unset.
int readVyrConfParams_(paramRow* table, const char* dir) {
    paramRow own[] = {{"VYR_ENABLE_UXT", nullptr}, {nullptr, nullptr}};
    g_oneKey = true;
    int result = readConfEnv_(own, table, dir);
    g_oneKey = false;
    free(own[0].paramValue);
    return result;
}

int getConfFromLim_(void) {
    // Asking has a side effect: the two GET_CONF rows of genParams_ are made equal, so that
    // testing the VYR_ one is enough.
    makeTwinsEqual(GP_VYR_GET_CONF, GP_UXT_GET_CONF);
    const char* value = gp(GP_VYR_GET_CONF);
    return value != nullptr && strcasecmp(value, "lim") == 0 && g_confFromLimAllowed ? 1 : 0;
}

namespace {

// The master's value for a row still unset: the host's own files win.
bool takeMasterValue(paramRow* table, const char* key, const char* value) {
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (strcmp(row->paramName, key) != 0) {
            continue;
        }
        // A value already set locally is kept and still counts as success, as does a key that the
        // table does not have.
        if (row->paramValue == nullptr && (row->paramValue = strdup(value)) == nullptr) {
            vyerrno = 23;
            return false;
        }
        return true;
    }
    return true;
}

}  // namespace

// Fetches the configuration from the master, waiting and retrying, and stores it only in rows
// still unset. At least one of the two master lists or VYR_SERVER_HOSTS must be non-empty, or it
// fails before any call. The call can block its caller for many minutes.
int readlimconfenv(paramRow* first, paramRow* second) {
    int failure = inDaemonMode() ? 116 : 109;
    if (!isSetNonEmpty(gp(GP_VYR_MASTER_LIST)) && !isSetNonEmpty(gp(GP_UXT_MASTER_LIST)) &&
        !isSetNonEmpty(gp(GP_VYR_SERVER_HOSTS))) {
        vyerrno = failure;
        return -1;
    }
    const char* fileName = uxtEnabled ? "uxt.conf" : "vyr.conf";
    makeTwinsEqual(GP_VYR_GETCONF_MAX, GP_UXT_GETCONF_MAX);
    const char* tries = gp(GP_VYR_GETCONF_MAX);
    if (tries != nullptr && atoi(tries) > 0) {
        getlimconfTries = atoi(tries);
    }
    const char* tcp = gp(GP_VYR_CALL_LIM_WITH_TCP);
    int useTcp = 0;
    char* text = nullptr;
    int length = 0;
    // A result of -1 is retried until the tries are used up; anything lower, such as the -2 for a
    // missing communication layer, gives up at once.
    for (int retries = 0, rc; (rc = fetchMasterConfFile_(fileName, useTcp, &text, &length)) < 0;) {
        if (rc < -1 || retries >= getlimconfTries) {
            vyerrno = failure;
            return -1;
        }
        if (logclass & (LC_TRACE | LC_COMM)) {
            vy_syslog(LOG_DEBUG,
                      "readlimconfenv: fails to get conf from master: retry in 10 seconds");
        }
        sleepMs_(10000);
        ++retries;
        // The first two calls go out without TCP. From the third on TCP is used, if
        // VYR_CALL_LIM_WITH_TCP is "y".
        useTcp = retries >= 2 && tcp != nullptr && strcasecmp(tcp, "y") == 0 ? 1 : 0;
    }
    if (length <= 0 || text == nullptr) {
        free(text);
        vyerrno = 83;
        return -1;
    }
    int firstError = 0;
    int lineNum = 0;
    char* cursor = text;
    char* line;
    bool outOfMemory = false;
    while (!outOfMemory && (line = takeNextLineFromText_(&cursor, &lineNum, 1)) != nullptr) {
        char* key = nullptr;
        char* value = nullptr;
        if (!splitConfLine(line, lineNum, &firstError, &key, &value)) {
            continue;
        }
        // The master's choice is noted apart from the tables, because a local VYR_ENABLE_UXT would
        // keep the master's value out of them.
        if (strcmp(key, "VYR_ENABLE_UXT") == 0 && strcasecmp(value, "n") == 0) {
            masterUxtEnabled = 0;
        }
        outOfMemory = !takeMasterValue(first, key, value) || !takeMasterValue(second, key, value);
    }
    free(text);
    if (readResult(outOfMemory, firstError) < 0) {
        return -1;
    }
    // Host and master must agree on UXT. The values taken over above stay in the tables even when
    // this check fails.
    if (uxtEnabled != masterUxtEnabled) {
        vy_syslog(LOG_ERR,
                  "readlimconfenv(): The administrator has %s UXT for this cluster. You cannot %s "
                  "UXT on a compute host only. Modify VYR_ENABLE_UXT in vyr.conf on this host to "
                  "match what is set on the master host for this cluster (VYR_ENABLE_UXT=%s).",
                  masterUxtEnabled ? "enabled" : "disabled", uxtEnabled ? "enable" : "disable",
                  masterUxtEnabled ? "Y" : "N");
        return -1;
    }
    return 0;
}

// Replaces file values by environment variables of the same name. A variable set to an empty
// string counts too and empties the value. If memory runs out, the rows already replaced stay
// replaced.
int applyEnvOverrides_(paramRow* table) {
    const char* disable = getenv("VYQ_INTERNAL_DISABLE_PACK_ENV");
    bool packFromFile = disable != nullptr && disable[0] != '\0';
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (!uxtEnabled && strncmp(row->paramName, "UXT_", 4) == 0) {
            continue;
        }
        // With VYQ_INTERNAL_DISABLE_PACK_ENV set to anything non-empty, these three keys keep
        // their file values.
        if (packFromFile && (strcmp(row->paramName, "VYQ_PACK_MESUB") == 0 ||
                             strcmp(row->paramName, "VYQ_MAX_PACK_JOBS") == 0 ||
                             strcmp(row->paramName, "VYQ_PACK_SKIP_ERROR") == 0)) {
            continue;
        }
        const char* env = getenv(row->paramName);
        if (env == nullptr) {
            continue;
        }
        char* copy = strdup(env);
        if (copy == nullptr) {
            vyerrno = 23;
            return -1;
        }
        free(row->paramValue);
        row->paramValue = copy;
    }
    return 0;
}

// The first call fills genParams_ and sets up everything derived from it; the caller's own table
// is filled in the same pass. Later calls only read the caller's table, which must be unset again,
// and do nothing for a null one beyond the log lock and channel steps.
int initenv_(paramRow* table, const char* dir) {
    initLogWriteLock_();
    if (openCommChannels_() < 0) {
        return -1;
    }
    if (g_initialised) {
        if (table == nullptr) {
            return 0;
        }
        g_fromInitenv = true;
        if (readConfEnv_(nullptr, table, dir) < 0 || applyEnvOverrides_(table) < 0) {
            return -1;
        }
        return 0;
    }
    g_fromInitenv = true;
    if (readConfEnv_(genParams_, table, dir) < 0 || applyEnvOverrides_(genParams_) < 0) {
        return -1;
    }
    g_initialised = true;
    // A failure for the caller's table is held back until the end, so that the shared set-up is
    // completed first.
    int tableResult = applyEnvOverrides_(table);
    // The configuration and server directories are required, under the UXT_ names for a daemon and
    // the VYR_ names for others. This comes before the pairing, so a daemon is not helped by a
    // VYR_ directory.
    if (inDaemonMode()) {
        if (gp(GP_UXT_CONFDIR) == nullptr || gp(GP_UXT_SERVERDIR) == nullptr) {
            vyerrno = 114;
            return -1;
        }
    } else if (gp(GP_VYR_CONFDIR) == nullptr || gp(GP_VYR_SERVERDIR) == nullptr) {
        vyerrno = 25;
        return -1;
    }
    std::string sudoers = sudoersPath(uxtEnabled ? "uxt.sudoers" : "vyr.sudoers");
    (void)readConfEnv_(sudoParams_, nullptr, sudoers.c_str());
    // Runs after the environment overrides, so a variable set for one name of a pair reaches the
    // other too, and after the sudoers read, which supplies the users to be merged.
    if (uxtEnabled) {
        twinsWithUxt();
    } else {
        twinsWithoutUxt();
    }
    // The two defaults apply to null rows only; a value set to an empty string is kept.
    if (gp(GP_VYR_KRB_SERVICE) == nullptr) {
        gp(GP_VYR_KRB_SERVICE) = strdup("vyrd");
    }
    if (gp(GP_VYR_KRB_SRVTAB_FILE) == nullptr) {
        gp(GP_VYR_KRB_SRVTAB_FILE) = strdup("/etc/krb-srvtab");
    }
    replaceQuotes(gp(GP_VYR_SERVER_HOSTS));
    replaceQuotes(gp(GP_VYR_MASTER_LIST));
    free(vyTmpDir_);
    // Needs genParams_ in its final state, since getTmpDir_ fixes its answer on the first call.
    vyTmpDir_ = strdup(getTmpDir_());
    const char* shiftJis = gp(GP_VYR_SHIFT_JIS_INPUT);
    if (shiftJis != nullptr && strcasecmp(shiftJis, "y") == 0) {
        setDbcsMode_(1);
    }
    if (applyCommEnv_(g_skipNameCacheConf ? 0 : 1) < 0) {
        return -1;
    }
    (void)setUnifiedUnit_(gp(GP_VYR_UNIT_FOR_LIMITS));
    if (tableResult < 0) {
        return -1;
    }
    vyerrno = 0;
    initLogWriteLock_();
    return 0;
}

// Takes VYR_TMPDIR, then TMPDIR, then /tmp; the first two count only if they name an existing
// directory. The answer is remembered, so a call before the configuration is read settles it
// without VYR_TMPDIR until resetConfEnv_.
const char* getTmpDir_(void) {
    if (!g_tmpDirKnown) {
        struct stat st {};
        const char* configured = gp(GP_VYR_TMPDIR);
        const char* env = getenv("TMPDIR");
        if (configured != nullptr && stat(configured, &st) == 0 && S_ISDIR(st.st_mode)) {
            g_tmpDir = configured;
        } else if (env != nullptr && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
            g_tmpDir = env;
        } else {
            g_tmpDir = "/tmp";
        }
        g_tmpDirKnown = true;
    }
    return g_tmpDir.c_str();
}

// Returns the module to its state before the first initenv_. Values and paths obtained earlier
// point to freed or cleared memory afterwards. vyrbaseParams_ is not touched, nor are tables of
// the callers.
void resetConfEnv_(void) {
    for (paramRow* table : {genParams_, sudoParams_}) {
        for (paramRow* row = table; row->paramName != nullptr; ++row) {
            free(row->paramValue);
            row->paramValue = nullptr;
        }
    }
    uxtEnabled = 1;
    masterUxtEnabled = 1;
    errLineNum_ = 0;
    errOfOpenVyrConf = 0;
    confFullPath[0] = '\0';
    getlimconfTries = 90;
    g_uxtDaemonMode = 0;
    g_initialised = false;
    g_fromInitenv = false;
    g_oneKey = false;
    g_confFromLimAllowed = 1;
    g_skipNameCacheConf = 0;
    g_vyrConfPath.clear();
    g_uxtConfPath.clear();
    g_tmpDirKnown = false;
    g_tmpDir.clear();
    g_sudoersDir = "/etc";
    free(vyTmpDir_);
    vyTmpDir_ = nullptr;
    // Freed here, so whoever sets stripDomains_ must give it heap memory or null.
    free(stripDomains_);
    stripDomains_ = nullptr;
    resetCommEnv_();
    resetUnifiedUnit_();
    setDbcsMode_(0);
}
