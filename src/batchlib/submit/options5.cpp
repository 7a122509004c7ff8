#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "batchlib/xdr/jobSubReq.h"

namespace {

using OptionWord = unsigned int jobSubReq::*;
const OptionWord kOptionWords[] = {&jobSubReq::options, &jobSubReq::options2, &jobSubReq::options3,
                                   &jobSubReq::options4};
const OptionWord kResetWords[] = {&jobSubReq::delOptions, &jobSubReq::delOptions2,
                                  &jobSubReq::delOptions3, &jobSubReq::delOptions4};

unsigned int* wordOf(jobSubReq* req, const OptionWord (&words)[4], int word) {
    return &(req->*words[word >= 1 && word <= 3 ? word - 1 : 3]);
}

}  // namespace

unsigned int* jobSubReqOptionWord(struct jobSubReq* req, int word) {
    return wordOf(req, kOptionWords, word);
}

unsigned int* jobSubReqResetWord(struct jobSubReq* req, int word) {
    return wordOf(req, kResetWords, word);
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
