#include "batchlib/submit/textUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/masterName.h"

void bytesToHex(const unsigned char* bytes, size_t count, char* text) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    text[2 * count] = '\0';
}

int uniqueWords(const char* text, char** out) {
    if (text == nullptr || out == nullptr) {
        return -1;
    }
    free(*out);
    *out = nullptr;
    auto* result = static_cast<char*>(calloc(strlen(text) + 2, 1));
    if (result == nullptr) {
        vyqerrno = 55;
        return -2;
    }
    // The word reader moves a cursor over a text of its own.
    std::string work(text);
    char* cursor = &work[0];
    hTable seen{};
    h_initTab(&seen, 20);
    size_t used = 0;
    int status = 0;
    for (const char* word = nextWordBracket_(&cursor); word != nullptr;
         word = nextWordBracket_(&cursor)) {
        int isNew = 0;
        if (h_addEnt_(&seen, word, &isNew) == nullptr) {
            vyqerrno = 55;
            status = -2;
            break;
        }
        if (isNew) {
            used += static_cast<size_t>(sprintf(result + used, used == 0 ? "%s" : " %s", word));
        }
    }
    int words = seen.numEnts;
    h_freeTabWith_(&seen, H_KEEP_VALUES);
    if (status == 0 && words == 0) {
        status = -1;
    }
    if (status != 0) {
        free(result);
        return status;
    }
    *out = result;
    return 0;
}

void freeSubCachedMasterName(void) {
    free(subCachedMasterName);
    subCachedMasterName = nullptr;
}
