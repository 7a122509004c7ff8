#include "batchlib/comm/hostName.h"

#include <netdb.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
char g_name[1025];
// The virtual name taken from the environment, kept for the life of the process.
char g_virtualName[1025];
}  // namespace

const char* vy_getmyhostname2(void) {
    pthread_mutex_lock(&g_lock);
    const char* answer = nullptr;
    const char* virtualName = getenv("VIRTUAL_HOSTNAME");
    if (virtualName != nullptr) {
        // A virtual name stands for this host as it is, neither resolved nor unified.
        snprintf(g_virtualName, sizeof g_virtualName, "%s", virtualName);
        answer = g_virtualName;
    } else {
        if (g_name[0] == '\0') {
            char name[1025] = {};
            if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
                struct addrinfo hints {};
                hints.ai_flags = AI_CANONNAME;
                hints.ai_family = AF_UNSPEC;
                struct addrinfo* result = nullptr;
                if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result != nullptr) {
                    const char* official =
                        result->ai_canonname != nullptr ? result->ai_canonname : name;
                    snprintf(g_name, sizeof g_name, "%s", official);
                    freeaddrinfo(result);
                }
            }
        }
        answer = g_name[0] != '\0' ? g_name : nullptr;
    }
    pthread_mutex_unlock(&g_lock);
    return answer;
}
