// The size estimate of a job submission is the encoding buffer's size: random
// requests, texts from empty to several times their wire bounds, lists empty
// and long, must encode into exactly the estimated room at every version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "batchlib/xdr/submitSize.h"
#include "batchlib/xdr/submitReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

class Random {
  public:
    // One seed gives one sequence of draws, so a failure can be repeated from the seed in its
    // trace. The distribution's algorithm is left to the library, so another standard library may
    // build different requests.
    explicit Random(unsigned seed) : m_engine(seed) {}
    // Both ends are included, so callers that pick an array element pass the last index, not the
    // size.
    int number(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_engine);
    }
    bool chance() { return number(0, 1) == 1; }
    // Lengths around the wire's bounds of 64, 256 and 4096 come often.
    std::string text() {
        static const int kAround[] = {0, 1, 3, 4, 62, 63, 64, 65, 255, 256, 257, 1023, 4095, 4097};
        // About half the lengths come from the table and the rest are spread over 0 to 1500. The
        // index limit 13 must follow the table's 14 entries.
        int length = chance() ? kAround[number(0, 13)] : number(0, 1500);
        return letters(static_cast<size_t>(length), static_cast<size_t>(number(0, 25)));
    }
    // Now and then an absent text, which travels as the empty one.
    char* owned() { return number(0, 9) == 0 ? nullptr : dupText(text()); }
    // A text no longer than a fixed wire field holds.
    char* upTo(int bound) {
        std::string all = text();
        // The cut is drawn from 0 to bound, both included, and substr stops at the end of a
        // shorter text. Unlike owned, this never gives null.
        return dupText(all.substr(0, static_cast<size_t>(number(0, bound))));
    }
    char** texts(int count) {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i) {
            all.push_back(text());
        }
        return dupTexts(all);
    }

  private:
    std::mt19937 m_engine;
};

// Expects a zeroed request: pointers are overwritten without being freed, and parts skipped by
// chance keep their null pointers and zero counts.
void fill(submitReq* req, Random& r) {
    // number yields at most 31 random bits, so the top bit of the unsigned options is drawn
    // separately.
    req->options = static_cast<unsigned>(r.number(0, 0x7fffffff)) | (r.chance() ? 0x80000000u : 0);
    req->options2 = r.number(0, 0x7fffffff);
    req->options3 = r.number(0, 0x7fffffff);
    req->options4 = r.number(0, 0x7fffffff);
    char** const texts[] = {
        &req->jobName,
        &req->queue,
        &req->resReq,
        &req->hostSpec,
        &req->dependCond,
        &req->timeEvent,
        &req->homeDir,
        &req->inFile,
        &req->outFile,
        &req->errFile,
        &req->command,
        &req->inFileSpool,
        &req->commandSpool,
        &req->chkpntDir,
        &req->reservedBuf,
        &req->fromHost,
        &req->cwd,
        &req->preExecCmd,
        &req->mailUser,
        &req->projectName,
        &req->loginShell,
        &req->reservedText1,
        &req->userGroup,
        &req->exceptList,
        &req->rsvId,
        &req->extsched,
        &req->warningAction,
        &req->jobGroup,
        &req->sla,
        &req->licenseProject,
        &req->app,
        &req->apsString,
        &req->postExecCmd,
        &req->requeueEValues,
        &req->notifyCmd,
        &req->jobDescription,
        &req->reservedText2,
        &req->cwd2,
        &req->outDir,
        &req->vmTemplate,
        &req->vmPreemptAction,
        &req->hostFile,
        &req->dataUserGroup,
    };
    for (char** text : texts) {
        *text = r.owned();
    }
    // Fields that have no long-string entry keep to their bounds.
    char** const fixedFields[] = {&req->fromHost, &req->hostSpec, &req->reservedBuf, &req->homeDir,
                                  &req->chkpntDir};
    // These run in step with fixedFields: 64 for fromHost and hostSpec, 256 for reservedBuf and
    // homeDir, then the checkpoint directory's bound. The loop's 5 must change with both arrays.
    const int fixedBounds[] = {64, 64, 256, 256, SUBMIT_CHKPNT_DIR_MAX};
    for (int i = 0; i < 5; ++i) {
        // The first pass already gave these fields a text of any length, which is released here
        // before the bounded one takes its place. A null from owned is harmless to free.
        free(*fixedFields[i]);
        *fixedFields[i] = r.upTo(fixedBounds[i]);
    }
    for (int& limit : req->rLimits) {
        limit = r.number(-2, 0x7fffffff);
    }
    // The count is drawn first and the array made to match it. The coder and the release both walk
    // the array by this count, and 0 is a valid draw.
    req->numAskedHosts = r.number(0, 6);
    req->askedHosts = r.texts(req->numAskedHosts);
    req->numClusters = r.number(0, 4);
    req->clusters = r.texts(req->numClusters);
    req->nxf = r.number(0, 5);
    req->xf = zeroed<xFile>(req->nxf);
    for (int i = 0; i < req->nxf; ++i) {
        req->xf[i].subFn = r.owned();
        req->xf[i].execFn = r.owned();
        req->xf[i].options = r.number(0, 15);
    }
    req->requeueValues.numValues = r.number(0, 5);
    req->requeueValues.values = zeroed<requeueExitValue>(req->requeueValues.numValues);
    for (int i = 0; i < req->requeueValues.numValues; ++i) {
        req->requeueValues.values[i] = {r.number(0, 1), r.number(0, 255), r.number(-1, 1)};
    }
    // Adds up to five pairs. Ids are drawn independently, so the same id may be added twice.
    for (int i = r.number(0, 5); i > 0; --i) {
        static const int kIds[] = {1003, 1007, 1036, 1044, 1045, 1047, 1049, 1062, 1063, 1073};
        addValuePair(&req->submitExt, kIds[r.number(0, 9)], r.text().c_str());
    }
    if (r.chance()) {
        req->opaqueLen = r.number(1, 300);
        req->opaque = static_cast<char*>(calloc(static_cast<size_t>(req->opaqueLen), 1));
    }
    if (r.chance()) {
        req->opaqueLen2 = r.number(1, 300);
        req->opaque2 = static_cast<char*>(calloc(static_cast<size_t>(req->opaqueLen2), 1));
    }
    req->network.options = r.number(0, 7);
    req->network.nInstance = r.number(0, 4);
    if (r.chance()) {
        req->network.nProtocol = r.number(1, 3);
        req->network.protocols = r.owned();
    }
    // Null and an allocation with zero hosts are different inputs, and both turn up.
    if (r.chance()) {
        int hosts = r.number(0, 4);
        req->allocHosts = zeroed<allocHostInfo>(1);
        req->allocHosts->numHosts = hosts;
        req->allocHosts->hostNames = r.texts(hosts);
        req->allocHosts->numSlots = zeroed<int>(hosts);
    }
    req->numDataFiles = r.number(0, 3);
    req->dataFiles = zeroed<dataFileSpec>(req->numDataFiles);
    for (int i = 0; i < req->numDataFiles; ++i) {
        req->dataFiles[i].host = r.owned();
        req->dataFiles[i].path = r.owned();
        // The hash is absent more often than the other texts: half the time by this choice, and in
        // a tenth of the rest through owned.
        req->dataFiles[i].hash = r.chance() ? r.owned() : nullptr;
        req->dataFiles[i].size = r.number(0, 0x7fffffff);
    }
}

TEST(SubmitSize, RandomRequestsEncodeIntoExactlyTheEstimate) {
    const int versions[] = {2, 8, 17, 22, 30, 34};
    for (unsigned seed = 1; seed <= 150; ++seed) {
        Random r(seed);
        submitReq req{};
        fill(&req, r);
        // The estimate takes no version, so this one number has to be enough for each version in
        // the loop.
        unsigned estimate = xdrsize_submitReq(&req);
        for (int version : versions) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " version " + std::to_string(version));
            // The first encode gets far more room than estimated. If it fails, the request is at
            // fault and not the estimate, and the test stops there.
            std::vector<char> big(estimate * 4 + 65536);
            XDR probe;
            xdrmem_create(&probe, big.data(), static_cast<u_int>(big.size()), XDR_ENCODE);
            VYRHeader probeHdr = headerOf(version, 0);
            // The request itself is sound: it encodes with room to spare.
            ASSERT_EQ(xdr_submitReq(&probe, &req, &probeHdr), 1);
            // Used only in the failure message, to show how far the estimate fell short.
            u_int need = xdr_getpos(&probe);
            xdr_destroy(&probe);
            // The buffer has exactly the estimated size. A memory stream refuses to write past its
            // end, so an estimate that is too small makes the coder return 0.
            std::vector<char> buffer(estimate);
            XDR xdrs;
            xdrmem_create(&xdrs, buffer.data(), estimate, XDR_ENCODE);
            VYRHeader hdr = headerOf(version, 0);
            EXPECT_EQ(xdr_submitReq(&xdrs, &req, &hdr), 1)
                << "estimate " << estimate << " need " << need;
            // The estimate is a ceiling: a version that sends fewer fields may leave part of it
            // unused.
            EXPECT_LE(xdr_getpos(&xdrs), estimate);
            xdr_destroy(&xdrs);
        }
        // The request is encoded twice for each of the six versions and freed only after the last,
        // so encoding must leave it usable.
        freeSubmitReq_(&req);
    }
}

}  // namespace
