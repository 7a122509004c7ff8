#include "batchlib/rsv/rsvEntry.h"

#include <stdlib.h>

int freeRsvAllocList(struct rsvExecInfo** info) {
    if (info == nullptr || *info == nullptr) {
        return 0;
    }
    int result = 0;
    rsvExecInfo* exec = *info;
    for (int i = 0; exec->events != nullptr && i < exec->numEvents; ++i) {
        rsvExecEvent& event = exec->events[i];
        if (event.hasOffset && event.kind != RSV_EXEC_PRE && event.kind != RSV_EXEC_POST) {
            result = -1;
        }
        free(event.offset);
        event.offset = nullptr;
    }
    free(exec->events);
    free(exec->command);
    free(exec);
    *info = nullptr;
    return result;
}
