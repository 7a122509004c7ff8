// The success and requeue exit values of a queue.
#include "batchlib/conf/exitValueChecks.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/base/readerServices.h"

namespace {

bool exitValue(const char* word, int* value) {
    size_t n = strlen(word);
    if (n == 0 || n > 3 || strspn(word, "0123456789") != n) {
        return false;
    }
    *value = atoi(word);
    return *value <= 255;
}

}  // namespace

int successEValueCheck(char** cell, const char* value, const char* fileName, const char* owner,
                       int lineNum, int mode) {
    static const char fn[] = "successEValueCheck";
    if (cell == nullptr || value == nullptr) {
        return -1;
    }
    const char* file = fileName != nullptr ? fileName : "";
    const char* name = owner != nullptr ? owner : "";
    bool taken[256] = {};
    bool refused = false;
    std::string accepted;
    std::string copy = value;
    char* cursor = &copy[0];
    for (char* word = nextExitValueWord(&cursor); word != nullptr;
         word = nextExitValueWord(&cursor)) {
        int number = 0;
        bool valid = exitValue(word, &number);
        if (valid && !taken[number]) {
            taken[number] = true;
            accepted += word;
            accepted += ' ';
            continue;
        }
        refused = true;
        if (mode == 0) {
            vy_syslog(LOG_ERR,
                      valid ? "%s: File %s in section Queue ending at line %d: Success exit "
                              "value "
                              "<%s> for queue <%s> is repeated. Ignoring"
                            : "%s: File %s in section Queue ending at line %d: Success exit "
                              "value "
                              "<%s> for queue <%s> is not an integer between 0-255. Ignoring",
                      fn, file, lineNum, word, name);
        } else if (mode == 1) {
            vy_syslog(LOG_ERR,
                      valid ? "%s: Success exit value <%s> for application profile "
                              "<%s> in <%s> "
                              "is repeated; ignoring"
                            : "%s: Success exit value <%s> for application profile "
                              "<%s> in <%s> "
                              "is not an integer between 0-255; ignoring",
                      fn, word, name, file);
        }
    }
    if (accepted.empty()) {
        if (mode == 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Queue ending at line %d: "
                      "SUCCESS_EXIT_VALUES <%s> "
                      "for queue <%s> are not valid. Ignoring",
                      fn, file, lineNum, value, name);
        } else if (mode == 1) {
            vy_syslog(LOG_ERR,
                      "%s: SUCCESS_EXIT_VALUES <%s> are not valid for application "
                      "profile <%s> in "
                      "<%s>; ignoring",
                      fn, value, name, file);
        }
        accepted = " ";
    }
    char* text = strdup(accepted.c_str());
    if (text == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                  static_cast<int>(accepted.size() + 1));
        vyqerrno = 55;
        return -1;
    }
    free(*cell);
    *cell = text;
    if (refused) {
        vyqerrno = 98;
        return -1;
    }
    return 0;
}

bool checkRequeueExitValues(queueInfoEnt* queue, const char* value, const char* fileName,
                            int lineNum) {
    if (queue == nullptr || value == nullptr) {
        return false;
    }
    char* checked = nullptr;
    int result =
        requeueEValuesCheck(&checked, value, fileName, queue->queue, lineNum, EXIT_VALUES_QUEUE);
    if (checked != nullptr) {
        free(queue->requeueEValues);
        queue->requeueEValues = checked;
    }
    return result != -1;
}
