#include "batchlib/liveconf/confHistRec.h"

#include <stdlib.h>

namespace {

void release(char** text) {
    free(*text);
    *text = nullptr;
}

}  // namespace

void freeVqconfHistRec(struct vqconfHistRec* rec) {
    if (rec == nullptr) {
        return;
    }
    release(&rec->version);
    release(&rec->user);
    if (rec->request != nullptr) {
        release(&rec->request->objectName);
        release(&rec->request->settings);
        release(&rec->request->text3);
        free(rec->request);
        rec->request = nullptr;
    }
    // A record cut short holds zeroed entries past the last one read, so the
    // whole counted array can be walked.
    for (int i = 0; rec->results != nullptr && i < rec->numResult; ++i) {
        release(&rec->results[i].identity);
        release(&rec->results[i].keyValues);
        release(&rec->results[i].impactedFile);
    }
    free(rec->results);
    rec->results = nullptr;
    release(&rec->reserved);
}
