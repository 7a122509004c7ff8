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
bool g_known = false;
}  // namespace

const char* vy_getmyhostname2(void) {
    pthread_mutex_lock(&g_lock);
    if (!g_known) {
        char name[1025];
        memset(name, 0, sizeof name);
        const char* virtualName = getenv("VIRTUAL_HOSTNAME");
        if (virtualName != nullptr) {
            snprintf(name, sizeof name, "%s", virtualName);
        } else if (gethostname(name, sizeof name - 1) != 0) {
            name[0] = '\0';
        }
        if (name[0] != '\0') {
            struct addrinfo hints {};
            hints.ai_flags = AI_CANONNAME;
            hints.ai_family = AF_UNSPEC;
            struct addrinfo* result = nullptr;
            if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result != nullptr) {
                const char* official =
                    result->ai_canonname != nullptr ? result->ai_canonname : name;
                snprintf(g_name, sizeof g_name, "%s", official);
                g_known = true;
                freeaddrinfo(result);
            }
        }
    }
    const char* answer = g_known ? g_name : nullptr;
    pthread_mutex_unlock(&g_lock);
    return answer;
}
