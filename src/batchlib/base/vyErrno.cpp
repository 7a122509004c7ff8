// The per-thread error number, its texts, and the two line writers of the
// library's log files.
#include "batchlib/base/vyErrno.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "batchlib/base/sysServices.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"

const char* const vy_errmsg[VYE_NERR] = {
    /* 0 */ "Error 0",
    /* 1 */ "XDR operation error",
    /* 2 */ "Failed in sending/receiving a message",
    /* 3 */ "Bad arguments",
    /* 4 */ "Cannot locate master LIM now, try later",
    /* 5 */ "LIM is down; try later",
    /* 6 */ "LIM protocol error",
    /* 7 */ "A socket operation has failed",
    /* 8 */ "Failed in an accept system call",
    /* 9 */ "Bad VYR task configuration file format",
    /* 10 */ "Not enough host(s) currently eligible",
    /* 11 */ "No host is eligible",
    /* 12 */ "Communication time out",
    /* 13 */ "Nios has not been started",
    /* 14 */ "Operation permission denied by LIM",
    /* 15 */ "Operation ignored by LIM",
    /* 16 */ "Host name not recognizable by LIM",
    /* 17 */ "Host already locked",
    /* 18 */ "Host was not locked",
    /* 19 */ "Unknown host model",
    /* 20 */ "A signal related system call failed",
    /* 21 */ "Bad resource requirement syntax",
    /* 22 */ "No remote child",
    /* 23 */ "Memory allocation failed",
    /* 24 */ "Unable to open file vyr.conf",
    /* 25 */ "Bad configuration environment, something missing in vyr.conf?",
    /* 26 */ "Lim is not a registered service",
    /* 27 */ "Res is not a registered service",
    /* 28 */ "RES is serving too many connections",
    /* 29 */ "Bad user ID",
    /* 30 */ "Root user rejected",
    /* 31 */ "User permission denied",
    /* 32 */ "Bad operation code",
    /* 33 */ "Protocol error with RES",
    /* 34 */ "RES callback fails; see RES error log for more details",
    /* 35 */ "RES malloc fails",
    /* 36 */ "Fatal error in RES; check RES error log for more details",
    /* 37 */ "RES cannot alloc pty",
    /* 38 */ "RES cannot allocate socketpair as stdin/stdout/stderr for task",
    /* 39 */ "RES fork fails",
    /* 40 */ "Running out of privileged socks",
    /* 41 */ "getwd failed",
    /* 42 */ "Connection is lost",
    /* 43 */ "No such remote child",
    /* 44 */ "Permission denied",
    /* 45 */ "Ptymode inconsistency on vy_rtask",
    /* 46 */ "Bad host name",
    /* 47 */ "NIOS protocol error",
    /* 48 */ "A wait system call failed",
    /* 49 */ "Bad parameters for setstdin",
    /* 50 */ "Insufficient list length for returned rpids",
    /* 51 */ "Invalid cluster name",
    /* 52 */ "Incompatible versions of tty params",
    /* 53 */ "Failed in a execv() system call",
    /* 54 */ "No such directory",
    /* 55 */ "Directory may not be accessible",
    /* 56 */ "Invalid service Id",
    /* 57 */ "Request from a non-VYR host rejected",
    /* 58 */ "Unknown resource name",
    /* 59 */ "Unknown resource value",
    /* 60 */ "Task already exists",
    /* 61 */ "Task does not exist",
    /* 62 */ "Task table is full",
    /* 63 */ "A resource limit system call failed",
    /* 64 */ "Bad index name list",
    /* 65 */ nullptr,
    /* 66 */ "LIM malloc failed",
    /* 67 */ "NIO not initialized",
    /* 68 */ "Bad syntax in vyr.conf",
    /* 69 */ "File operation failed",
    /* 70 */ "A connect sys call failed",
    /* 71 */ "A select system call failed",
    /* 72 */ "End of file",
    /* 73 */ "Bad vyr accounting record format",
    /* 74 */ "Bad time specification",
    /* 75 */ "Unable to fork child",
    /* 76 */ "Failed to setup pipe",
    /* 77 */ "Unable to access esub/eexec file",
    /* 78 */ "Failed to execute DCE task",
    /* 79 */ "External authentication failed",
    /* 80 */ "Cannot open file",
    /* 81 */ "Out of communication channels",
    /* 82 */ "Bad communication channel",
    /* 83 */ "Internal library error",
    /* 84 */ "Protocol error with server",
    /* 85 */ "A thread system call failed",
    /* 86 */ "A system call failed",
    /* 87 */ "Failed to logon user",
    /* 88 */ "Failed to get rusage",
    /* 89 */ "No shared resources",
    /* 90 */ "Bad resource name",
    /* 91 */ "Failed to contact RES parent",
    /* 92 */ "Failed to get user password. Use the vypasswd command to register user password",
    /* 93 */ "Unable to open vyr.sudoers",
    /* 94 */ "vyr.sudoers must only be readable by root",
    /* 95 */ "i18n setlocale failed",
    /* 96 */ "i18n catopen failed",
    /* 97 */ "i18n malloc failed",
    /* 98 */ "Cannot allocate memory",
    /* 99 */ "A registry system call failed",
    /* 100 */ "Close a NULL-FILE pointer",
    /* 101 */ "Slave LIM configuration is not ready yet",
    /* 102 */ "Master LIM is down; try later",
    /* 103 */ "Requested label is not valid",
    /* 104 */ "Requested label is above your allowed range",
    /* 105 */ "Request label rejected by /etc/rhost.conf",
    /* 106 */ "Request label doesn't dominate current label",
    /* 107 */
    "The VYR file server cannot accept any new connections because there are no more CALs. We "
    "suggest that you license Windows NT Server on a \"per seat\" basis, instead of \"per server\"",
    /* 108 */
    "The network location cannot be reached. For information about network troubleshooting, see "
    "Windows Help",
    /* 109 */
    "Failed to get configuration information from hosts specified by the VYR_SERVER_HOSTS "
    "parameter in vyr.conf",
    /* 110 */ "Failed to initialize terminal service session.",
    /* 111 */ "Dynamic addHost denied.",
    /* 112 */ nullptr,
    /* 113 */ "Unable to open file uxt.conf",
    /* 114 */
    "There is either a configuration error in uxt.conf or some mandatory parameters are missing in "
    "uxt.conf or in one or more environment variables.",
    /* 115 */ "Bad syntax in uxt.conf",
    /* 116 */
    "Failed to get configuration information from hosts specified by the UXT_MASTER_LIST parameter "
    "in uxt.conf",
    /* 117 */ "Failed to lookup hostname from Name server",
    /* 118 */ "User password incorrect.",
    /* 119 */ "User name is not in password database.",
    /* 120 */ "The host is not a Windows host.",
    /* 121 */ "The host is not a master candidate host.",
    /* 122 */
    "Permission denied. This command must be issued from a master, master candidate or local host.",
    /* 123 */ "UXT_DISABLE_UNRESOLVABLE_HOST is configured, master will ingore unresolvable host.",
    /* 124 */ "Resource is not consumable.",
    /* 125 */ "Host is in exiting loop for rejected by clusters.",
    /* 126 */ "Bad string syntax.",
    /* 127 */ "Fail to persist live reconfig in master LIM.",
    /* 128 */ "Live reconfig operation is failed in LIM.",
    /* 129 */
    "The host type can not be recognized. Please check VYR_WINDOWS_HOST_TYPES, and assure the host "
    "types defined by VYR_WINDOWS_HOST_TYPES also be defined in vyr.shared.",
    /* 130 */ nullptr,
    /* 131 */ nullptr,
    /* 132 */ "Miss error message for VYE_SLOTS_IN_RUSAGE",
    /* 133 */ "Miss error message for VYE_INVALID_EXCLAMATION_MARK",
    /* 134 */ "Miss error message for VYE_INVALID_MASTERHOSTS_NUMBER",
    /* 135 */ "Cannot remove Morphgrid job container",
    /* 136 */ "",
    /* 137 */ "The registering host is recognized as a server or static client",
    /* 138 */ "LIM could not complete the host registration",
    /* 139 */ "An integer must follow an open bracket",
    /* 140 */ "An end index must follow a dash or colon",
    /* 141 */ "Integers must come before and after the comma",
    /* 142 */ "Incorrect condensed host specification",
    /* 143 */ "The start index cannot be greater than the end index",
    /* 144 */ "The index must be fewer than 10 digits",
    /* 145 */ "You specified an end index that has fewer digits than the start index",
    /* 146 */
    "The end index you specified has more prefix numbers (zeroes) than that of the start index",
    /* 147 */ "Index must be an integer or a range",
    /* 148 */
    "You cannot specify a number of hosts with -m option that exceeds the value of "
    "VYQ_MAX_ASKED_HOSTS_NUMBER in vyr.conf",
    /* 149 */ "No space left on device.",
    /* 150 */ "No nvidia gpu topology on host",
    /* 151 */ "Lim failed to initialize cpu binding information",
};

int masterLimDown = 0;

namespace {

pthread_key_t g_errnoKey;
bool g_errnoKeyMade = false;
vyOnce_ g_errnoOnce = VY_ONCE_INIT;
// Where a thread's number lives when no slot of its own can be had: still the
// thread's own, so a failure never lands in another thread's number.
thread_local int t_fallbackErrno = 0;

void makeErrnoKey() {
    g_errnoKeyMade = pthread_key_create(&g_errnoKey, free) == 0;
}

bool isSystemCallRow(int number) {
    static const int kRows[] = {2, 7, 8, 20, 48, 53, 63, 69, 70, 71, 76, 77, 86, 99};
    for (int row : kRows) {
        if (row == number) {
            return true;
        }
    }
    return false;
}

int g_estMode = 0;

// The repeat state of writeLogLine_, guarded by the log write lock.
char g_lastMessage[16384];
bool g_haveLast = false;
int g_repeats = 0;
time_t g_lastWritten = 0;
time_t g_lastRepeat = 0;

// Appends text to dest (used bytes so far in *used), doubling every "%" when
// asked; false when it does not fit.
bool appendText(char* dest, size_t size, size_t* used, const char* text, size_t length,
                bool doublePercent) {
    for (size_t i = 0; i < length; ++i) {
        size_t need = doublePercent && text[i] == '%' ? 2 : 1;
        if (*used + need >= size) {
            return false;
        }
        dest[(*used)++] = text[i];
        if (need == 2) {
            dest[(*used)++] = '%';
        }
    }
    dest[*used] = '\0';
    return true;
}

const char* systemText(int number, char* buffer, size_t size) {
    const char* text = number > 0 ? strerror(number) : nullptr;
    if (text == nullptr || strncmp(text, "Unknown error", 13) == 0) {
        snprintf(buffer, size, "error %d", number);
        return buffer;
    }
    return text;
}

// The time text of a log line (month, day, time and year).
const char* lineTime(time_t when) {
    return timeText_(0, 2, when);
}

}  // namespace

int* vyerrnoAddr_(void) {
    runOnceLocked_(&g_errnoOnce, makeErrnoKey);
    if (!g_errnoKeyMade) {
        return &t_fallbackErrno;
    }
    auto* slot = static_cast<int*>(pthread_getspecific(g_errnoKey));
    if (slot != nullptr) {
        return slot;
    }
    slot = static_cast<int*>(malloc(sizeof(int)));
    if (slot == nullptr) {
        return &t_fallbackErrno;
    }
    *slot = 0;
    if (pthread_setspecific(g_errnoKey, slot) != 0) {
        free(slot);
        return &t_fallbackErrno;
    }
    return slot;
}

void vyerrnoRelease_(void) {
    if (!g_errnoKeyMade) {
        return;
    }
    free(pthread_getspecific(g_errnoKey));
    pthread_setspecific(g_errnoKey, nullptr);
    pthread_key_delete(g_errnoKey);
    g_errnoKeyMade = false;
}

const char* vy_errnoText(void) {
    int saved = errno;
    thread_local char text[256];
    int number = vyerrno;
    if (number < 0 || number >= VYE_NERR || vy_errmsg[number] == nullptr) {
        snprintf(text, sizeof text, "Error %d", number);
        return text;
    }
    if (isSystemCallRow(number)) {
        const char* system = saved > 0 ? strerror(saved) : nullptr;
        if (system != nullptr && strncmp(system, "Unknown error", 13) != 0) {
            snprintf(text, sizeof text, "%s: %s", vy_errmsg[number], system);
        } else {
            snprintf(text, sizeof text, "%s: unknown system error %d", vy_errmsg[number], saved);
        }
        return text;
    }
    if (number == 5 && masterLimDown == 1) {
        return vy_errmsg[102];
    }
    return vy_errmsg[number];
}

void vy_printErrno(const char* text) {
    const char* message = vy_errnoText();
    if (text != nullptr) {
        fprintf(stderr, "%s: ", text);
    }
    fprintf(stderr, "%s\n", message);
}

const char* expandErrFmt_(int savedErrno, const char* format, char* dest, size_t size) {
    if (format == nullptr || dest == nullptr || size == 0) {
        return format;
    }
    const char* marker = strstr(format, "%M");
    const char* inserted = nullptr;
    char system[64];
    if (marker != nullptr) {
        int keep = errno;
        errno = savedErrno;
        inserted = vy_errnoText();
        errno = keep;
    } else {
        marker = strstr(format, "%m");
        if (marker == nullptr) {
            marker = strstr(format, "%k");
        }
        if (marker == nullptr) {
            return format;
        }
        inserted = systemText(savedErrno, system, sizeof system);
    }
    size_t used = 0;
    dest[0] = '\0';
    if (!appendText(dest, size, &used, format, static_cast<size_t>(marker - format), false) ||
        !appendText(dest, size, &used, inserted, strlen(inserted), true) ||
        !appendText(dest, size, &used, marker + 2, strlen(marker + 2), false)) {
        // A cut format could end inside a conversion and mislead the formatter.
        return format;
    }
    return dest;
}

namespace {

// The message of a line: the format expanded with errno and formatted, cut at
// 16383 characters, in a per-thread buffer.
const char* formatMessage(const char* format, va_list args) {
    thread_local char expanded[4096];
    thread_local char message[16384];
    const char* fmt = expandErrFmt_(errno, format, expanded, sizeof expanded);
    vsnprintf(message, sizeof message, fmt, args);
    return message;
}

}  // namespace

void writeLogLine_(int level, FILE* stream, const char* format, va_list args) {
    if (stream == nullptr || format == nullptr) {
        return;
    }
    const char* message = formatMessage(format, args);

    logWriteLock_();
    time_t now = time(nullptr);
    char extra[128] = "";
    if (g_estMode == 2) {
        snprintf(extra, sizeof extra, "<%s>", lineTime(now));
    }
    if (g_estMode == 1 || g_estMode == 2) {
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        now = tv.tv_sec;
    }
    if (g_haveLast && strcmp(g_lastMessage, message) == 0 && now - g_lastWritten <= 599) {
        g_lastRepeat = now;
        ++g_repeats;
        logWriteUnlock_();
        return;
    }
    if (g_repeats != 0) {
        fprintf(stream, "%s %d ", lineTime(g_lastRepeat), static_cast<int>(getpid()));
        fprintf(stream, "Last message repeated %d time(s).\n", g_repeats);
    }
    fprintf(stream, "%s %d ", lineTime(now), static_cast<int>(getpid()));
    if (level < 0) {
        fprintf(stream, "%.16383s %.16383s", getLogVersion_(), message);
    } else if (g_estMode == 2) {
        fprintf(stream, "%d %s %s %.16383s", level, getLogVersion_(), extra, message);
    } else {
        fprintf(stream, "%d %s %.16383s", level, getLogVersion_(), message);
    }
    fputc('\n', stream);
    fflush(stream);
    snprintf(g_lastMessage, sizeof g_lastMessage, "%s", message);
    g_haveLast = true;
    g_repeats = 0;
    g_lastWritten = now;
    logWriteUnlock_();
}

void writeLogLineNoLevel_(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLogLine_(-1, stream, format, args);
    va_end(args);
}

void writePlainLogLine_(FILE* stream, const char* format, va_list args) {
    if (stream == nullptr || format == nullptr) {
        return;
    }
    fprintf(stream, "%s %s \n", lineTime(time(nullptr)), formatMessage(format, args));
    fflush(stream);
}

void setEstMode_(int flag) {
    if (flag == 0) {
        g_estMode = 0;
    } else {
        g_estMode = (getLogMask_() & (1 << 7)) != 0 ? 2 : 1;
    }
}

int getEstMode_(void) {
    return g_estMode;
}
