#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "batchlib/xdr/jobSubReq.h"

unsigned int* jobSubReqOptionWord(struct jobSubReq* req, int word) {
    switch (word) {
        case 1:
            return &req->options;
        case 2:
            return &req->options2;
        case 3:
            return &req->options3;
        default:
            return &req->options4;
    }
}

unsigned int* jobSubReqResetWord(struct jobSubReq* req, int word) {
    switch (word) {
        case 1:
            return &req->delOptions;
        case 2:
            return &req->delOptions2;
        case 3:
            return &req->delOptions3;
        default:
            return &req->delOptions4;
    }
}

unsigned int getOptions5(const struct valuePairList* list) {
    const char* text = getValuePair(list, VYQ_SUB5_PAIR_ID);
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    // The pair comes from submission answers too: a text that is not an
    // unsigned 32-bit number sets no bits rather than some wrapped ones.
    char* end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value > UINT_MAX || text[0] == '-') {
        return 0;
    }
    return static_cast<unsigned int>(value);
}

int setOptions5Bits(struct jobSubReq* req, unsigned int bits) {
    if (req == nullptr) {
        return -1;
    }
    char text[16];
    snprintf(text, sizeof text, "%u", getOptions5(req->submitExt) | bits);
    addValuePair(&req->submitExt, VYQ_SUB5_PAIR_ID, text);
    return 0;
}
