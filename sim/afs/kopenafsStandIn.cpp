// A stand-in of the AFS library's process authentication group call: each call
// appends "k_setpag" to the file WK_AFS_RECORD names, and answers the number
// WK_AFS_FAIL holds (0 without it). Built without the call when asked, to
// stand for a library that lacks it.
#include <cstdio>
#include <cstdlib>

#ifndef WK_AFS_WITHOUT_SETPAG
extern "C" int k_setpag(void) {
    if (const char* path = getenv("WK_AFS_RECORD")) {
        if (FILE* out = fopen(path, "a")) {
            fputs("k_setpag\n", out);
            fclose(out);
        }
    }
    const char* fail = getenv("WK_AFS_FAIL");
    return fail != nullptr ? atoi(fail) : 0;
}
#else
extern "C" int k_unrelated(void) {
    return 0;
}
#endif
