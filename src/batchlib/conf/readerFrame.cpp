#include "batchlib/conf/readerFrame.h"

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
