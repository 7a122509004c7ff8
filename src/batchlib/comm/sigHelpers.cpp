#include "batchlib/comm/sigHelpers.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/numText.h"

int sig_map[NSIG_MAP] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  7,  11, 29, 13, 14, 15,
                         19, 20, 18, 17, 21, 22, 29, 24, 25, 26, 27, 28, 29, 23, 10, 12};
const char* sigSymbol[NSIG_MAP] = {
    "",     "HUP",  "INT",  "QUIT",   "ILL",  "TRAP",  "IOT",  "EMT",  "FPE",  "KILL", "BUS",
    "SEGV", "SYS",  "PIPE", "ALRM",   "TERM", "STOP",  "TSTP", "CONT", "CHLD", "TTIN", "TTOU",
    "IO",   "XCPU", "XFSZ", "VTALRM", "PROF", "WINCH", "LOST", "URG",  "USR1", "USR2"};

namespace {

vySigHandler_ install(int sig, vySigHandler_ handler, int second) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, sig);
    if (second > 0) {
        sigaddset(&action.sa_mask, second);
    }
    if (sigaction(sig, &action, &previous) < 0) {
        return reinterpret_cast<vySigHandler_>(-1);
    }
    return previous.sa_handler;
}

}  // namespace

vySigHandler_ setSigHandler_(int sig, vySigHandler_ handler) {
    return install(sig, handler, 0);
}

vySigHandler_ setSigHandler2_(int sig, vySigHandler_ handler, int second) {
    return install(sig, handler, second);
}

// The masks add to what the thread blocks already: a thread that leaves a
// signal to the daemon's signal thread keeps it blocked.
int blockAllSigs_(sigset_t* newMask, sigset_t* oldMask) {
    sigfillset(newMask);
    sigdelset(newMask, SIGTRAP);
    sigdelset(newMask, SIGBUS);
    return pthread_sigmask(SIG_BLOCK, newMask, oldMask) == 0 ? 0 : -1;
}

int blockSigsExcept_(int sig, sigset_t* newMask, sigset_t* oldMask) {
    static const int kept[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL,  SIGTRAP,
                               SIGFPE, SIGBUS, SIGSEGV, SIGPIPE, SIGTERM};
    sigfillset(newMask);
    if (sig > 0) {
        sigdelset(newMask, sig);
    }
    for (int one : kept) {
        sigdelset(newMask, one);
    }
    return pthread_sigmask(SIG_BLOCK, newMask, oldMask) == 0 ? 0 : -1;
}

int unblockSig_(int sig) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, sig);
    return pthread_sigmask(SIG_UNBLOCK, &mask, nullptr) == 0 ? 0 : -1;
}

void ignoreAlarm_(int) {}

int sigNameToNum_(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    if (isIntStr_(text)) {
        int value = atoi(text);
        return value < 66 ? value : -1;
    }
    for (int i = 0; i < NSIG_MAP; ++i) {
        if (strcmp(text, sigSymbol[i]) == 0 ||
            (strncmp(text, "SIG", 3) == 0 && strcmp(text + 3, sigSymbol[i]) == 0)) {
            return sig_map[i];
        }
    }
    return -1;
}

void defaultAllSigs_(void) {
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_DFL);
        }
    }
}

int sigNumToIndex_(int number) {
    if (number < 0) {
        return number;
    }
    for (int i = 0; i < NSIG_MAP; ++i) {
        if (sig_map[i] == number) {
            return i;
        }
    }
    return number < NSIG_MAP ? 0 : number;
}

int sigIndexToNum_(int index) {
    if (index < 0) {
        return index;
    }
    if (index < NSIG_MAP) {
        return sig_map[index];
    }
    return index <= 64 ? index : 0;
}

const char* sigIndexToName_(int index) {
    static char name[16];
    const char* text = index >= 0 && index < NSIG_MAP ? sigSymbol[index] : "UNKNOWN";
    strncpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    return name;
}

// The map holds local numbers at portable indexes; a local number is looked up
// among them rather than used as an index, which would name another signal
// wherever the two orders differ.
const char* sigNumToName_(int number) {
    static char name[16];
    const char* text = "UNKNOWN";
    for (int i = 0; i < NSIG_MAP; ++i) {
        if (number >= 0 && sig_map[i] == number) {
            text = sigSymbol[i];
            break;
        }
    }
    strncpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    return name;
}

const char* sigSymbolList_(void) {
    static char list[NSIG_MAP * 8];
    list[0] = '\0';
    for (int i = 1; i < NSIG_MAP; ++i) {
        strcat(list, sigSymbol[i]);
        strcat(list, " ");
    }
    return list;
}
