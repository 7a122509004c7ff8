// The batch layer's error number and the texts and messages made from it.
#include "batchlib/base/batchErrors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyErrno.h"

thread_local int __vyqerrno__ = 0;

namespace {

// Two buffers, so composing a system message leaves a text from vyq_errmsgText intact.
char g_sysmsg[512];
char g_errmsgText[512];

const char* const kUnknown = "Unknown batch system error number %d";

}  // namespace

// The vyqerrno macro dereferences this address, so reads and assignments both reach the calling
// thread's own number.
int* vyq_errnoPtr(void) {
    return &__vyqerrno__;
}

const char* vyq_sysmsg(void) {
    int number = vyqerrno;
    // The upper bound also keeps the null entry that ends the table from being returned.
    if (number < 0 || number >= VYQ_NERR) {
        snprintf(g_sysmsg, sizeof g_sysmsg, kUnknown, number);
        return g_sysmsg;
    }
    if (number == 54) {
        // Copied before a library call can change errno. Zero takes the "unknown" form, since the
        // system's text for it would report success.
        int systemError = errno;
        // Numbers the system has no text for give the "unknown" form.
        const char* systemText = systemError >= 1 ? strerrordesc_np(systemError) : nullptr;
        if (systemText != nullptr) {
            snprintf(g_sysmsg, sizeof g_sysmsg, "%s: %s", vyq_errmsg[54], systemText);
        } else {
            snprintf(g_sysmsg, sizeof g_sysmsg, "%s:%s %d", vyq_errmsg[54], "unknown system error",
                     systemError);
        }
        return g_sysmsg;
    }
    if (number == 53) {
        snprintf(g_sysmsg, sizeof g_sysmsg, "%s: %s", vyq_errmsg[53], vy_errnoText());
        return g_sysmsg;
    }
    return vyq_errmsg[number];
}

const char* vyq_errmsgText(int number) {
    // As unsigned, a negative number becomes very large, so one comparison refuses both ends: -1
    // turns into 4294967295.
    if (static_cast<unsigned>(number) < static_cast<unsigned>(VYQ_NERR)) {
        snprintf(g_errmsgText, sizeof g_errmsgText, "%s", vyq_errmsg[number]);
    } else {
        snprintf(g_errmsgText, sizeof g_errmsgText, kUnknown, number);
    }
    return g_errmsgText;
}

void vyq_perror(const char* prefix) {
    if (prefix != nullptr) {
        fprintf(stderr, "%s: ", prefix);
    }
    fprintf(stderr, "%s\n", vyq_sysmsg());
}

void vyq_perrorNoNewline(const char* prefix) {
    if (prefix != nullptr) {
        fprintf(stderr, "%s: ", prefix);
    }
    fprintf(stderr, "%s", vyq_sysmsg());
}

// The caller releases the result with free. Running out of memory is reported in vyerrno and
// leaves vyqerrno alone.
char* vyq_sysmsgWithPrefix(const char* prefix) {
    // Composed within 264 bytes: a longer prefix and message are cut there.
    std::string text = prefix != nullptr ? std::string(prefix) + ": " : std::string();
    text += vyq_sysmsg();
    // 263 characters and the NUL make up the 264 bytes.
    if (text.size() > 263) {
        text.resize(263);
    }
    char* copy = strdup(text.c_str());
    if (copy == nullptr) {
        vyerrno = 23;
    }
    return copy;
}

void printPrefixedMsg(const char* prefix, const char* text) {
    if (prefix != nullptr) {
        fprintf(stderr, "%s: ", prefix);
    }
    if (text != nullptr) {
        fprintf(stderr, "%s\n", text);
    }
}
