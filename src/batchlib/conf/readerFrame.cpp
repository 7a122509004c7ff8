#include "batchlib/conf/readerFrame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/sectionFile.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"

void rewindConfHandle(confHandle* handle) {
    if (handle == nullptr || handle->cursor == nullptr) {
        return;
    }
    confCursor* cursor = handle->cursor;
    cursor->curNode = cursor->root;
    cursor->lineIdx = 0;
    if (cursor->stack != nullptr) {
        cursor->stack->top = -1;
    }
}

bool intStrBetween(const char* text, long long low, long long high, int* value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long long number = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || number <= low || number >= high) {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

char* verticalSectionHeader(confHandle* handle, const char* fn, const char* file, int* lineNum,
                            const char* section) {
    char* line = getNextLine_conf(handle, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", fn, file, *lineNum);
        vyqerrno = 98;
        return nullptr;
    }
    if (isSectionEnd_(line, file, lineNum, section)) {
        vy_syslog(LOG_WARNING, "%s: File %s at line %d: Empty %s section", fn, file, *lineNum,
                  section);
        vyqerrno = 98;
        return nullptr;
    }
    if (strchr(line, '=') != nullptr) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
                  "vertical format; section ignored",
                  fn, file, *lineNum, section);
        doSkipSection_conf(handle, lineNum, file, section);
        vyqerrno = 98;
        return nullptr;
    }
    return line;
}
