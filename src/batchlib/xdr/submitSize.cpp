/*
 * Adds up how many bytes a job submission request may need once encoded, so that a buffer can be
 * had before the coder runs. submitMainTexts gathers one fixed group of texts, and
 * xdrsize_submitReq walks it together with a second group and then the lists, counting each text
 * through textRoom. The sum is an upper estimate, so a field added to the request's coder has to
 * be added here as well. Nothing is allocated or changed.
 */
#include "batchlib/xdr/submitSize.h"

#include <string.h>

#include "batchlib/xdr/submitReq.h"

// The array holds the request's own pointers, not copies, so it must not be used after the
// request's texts are released.
submitMainTexts_ submitMainTexts(const submitReq* req) {
    return {req->jobName,       req->queue,         req->resReq,      req->hostSpec,
            req->dependCond,    req->timeEvent,     req->homeDir,     req->inFile,
            req->outFile,       req->errFile,       req->command,     req->inFileSpool,
            req->commandSpool,  req->chkpntDir,     req->reservedBuf, req->fromHost,
            req->cwd,           req->preExecCmd,    req->mailUser,    req->projectName,
            req->loginShell,    req->reservedText1, req->userGroup,   req->exceptList,
            req->rsvId,         req->warningAction, req->jobGroup,    req->sla,
            req->licenseProject};
}

namespace {

// A text with the slack of a long one: in place it may travel empty and again
// in the long-string list with its id and a transfer's "position " prefix.
unsigned textRoom(const char* text) {
    return static_cast<unsigned>(xdrsize_string(text)) + 24;
}

// The 4 bytes are the list's count. A null array or a count of zero or less adds nothing more.
unsigned textsRoom(char* const* texts, int count) {
    unsigned size = 4;
    for (int i = 0; texts != nullptr && i < count; ++i) {
        size += textRoom(texts[i]);
    }
    return size;
}

// Rounds up to the 4-byte unit of XDR after a 4-byte length: 5 bytes take 4 + 8 = 12, and a length
// of zero or less takes 4.
unsigned opaqueRoom(int length) {
    return 4 + (length > 0 ? (static_cast<unsigned>(length) + 3) & ~3u : 0);
}

}  // namespace

unsigned xdrsize_submitReq(const struct submitReq* req) {
    if (req == nullptr) {
        return 0;
    }
    // Order does not matter here, since these texts are just summed; the order inside
    // submitMainTexts does.
    const char* const others[] = {req->extsched,
                                  req->app,
                                  req->apsString,
                                  req->postExecCmd,
                                  req->requeueEValues,
                                  req->notifyCmd,
                                  req->jobDescription,
                                  req->reservedText2,
                                  req->cwd2,
                                  req->outDir,
                                  req->vmTemplate,
                                  req->vmPreemptAction,
                                  req->network.protocols,
                                  req->hostFile,
                                  req->dataUserGroup};
    // Every number of the request, the limits' count and the list counts.
    unsigned size = 4 * (60 + SUBMIT_RLIMITS);
    for (const char* text : submitMainTexts(req)) {
        size += textRoom(text);
    }
    for (const char* text : others) {
        size += textRoom(text);
    }
    size += textsRoom(req->askedHosts, req->numAskedHosts);
    size += textsRoom(req->clusters, req->numClusters);
    for (int i = 0; req->xf != nullptr && i < req->nxf; ++i) {
        size += 12 + textRoom(req->xf[i].subFn) + textRoom(req->xf[i].execFn);
    }
    // The count is held at zero or above before the cast: -1 as unsigned would wrap and take 8
    // bytes off the sum.
    size += 4 + static_cast<unsigned>(xdrsize_afstokens_(&req->afsTokens)) +
            8 * static_cast<unsigned>(req->afsTokens.count > 0 ? req->afsTokens.count : 0);
    size += opaqueRoom(req->opaqueLen) + opaqueRoom(req->opaqueLen2);
    if (req->requeueValues.numValues > 0) {
        size += 16 * static_cast<unsigned>(req->requeueValues.numValues);
    }
    for (int i = 0; req->submitExt != nullptr && i < req->submitExt->numPairs; ++i) {
        size += textRoom(req->submitExt->values[i]);
    }
    // Two hosts add the list's 4 bytes, the room of both names and 2 * 4 bytes for a number per
    // host.
    if (req->allocHosts != nullptr && req->allocHosts->numHosts > 0) {
        size += textsRoom(req->allocHosts->hostNames, req->allocHosts->numHosts) +
                4 * static_cast<unsigned>(req->allocHosts->numHosts);
    }
    for (int i = 0; req->dataFiles != nullptr && i < req->numDataFiles; ++i) {
        const dataFileSpec& file = req->dataFiles[i];
        size += 20 + textRoom(file.host) + textRoom(file.path) + textRoom(file.hash);
    }
    return size;
}
