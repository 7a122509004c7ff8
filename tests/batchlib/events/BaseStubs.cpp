// Until the base library's string services are part of the tree, the
// smallest forms that the records need.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/calls/baseServices.h"

int getVYRUserByUid_(int uid, char* buffer, int size) {
    if (uid == 0 && size > 4) {
        strcpy(buffer, "root");
        return 0;
    }
    return -1;
}

int unifiedUnit = -1;

int parseHpcExtensions_(const char*) {
    return 0x8008;
}
char confFullPath[1024];
const char* vy_getclustername(void) {
    return nullptr;
}
