#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/rsv/rsvInfo.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "batchlib/xdr/extSchedInfo.h"
#include "batchlib/xdr/liveConfReq.h"
#include "batchlib/xdr/runJob.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "support/xdr/XdrBuilders.h"
#include "vqmaster/VqmServer.h"
#include "vyr/SimLog.h"

namespace {

// A submission request with the given job name: the full one (every field,
// long texts, transfers, value pairs) or the short one.
void fillRequest(submitReq* req, const char* name, bool full = false) {
    memset(req, 0, sizeof *req);
    wktest::xdr::buildSubmitReq(req, full ? 0 : 1);
    free(req->jobName);
    req->jobName = strdup(name);
}

template <typename T, int (*Coder)(XDR*, T*, VYRHeader*)>
int codeAs(XDR* xdrs, void* record, VYRHeader* hdr) {
    return Coder(xdrs, static_cast<T*>(record), hdr);
}
const vyXdrFunc_ codeOf = codeAs<submitReq, xdr_submitReq>;

// The submission goes to the stand-in master through callmaster, encoded by
// hand as a client would; the caller authenticates with "none".
class MasterSubmitTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        _vyq_conntimeout = 1;
        free(genParams_[GP_VYR_AUTH].paramValue);
        genParams_[GP_VYR_AUTH].paramValue = strdup("none");
    }
    void TearDown() override {
        free(genParams_[GP_VYR_AUTH].paramValue);
        genParams_[GP_VYR_AUTH].paramValue = nullptr;
        resetMasterName_();
        resetMasterCall_();
        m_master.reset();
        LimFixture::TearDown();
    }
    void startMaster(VqmServer::Options options) {
        m_master = std::make_unique<VqmServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
    }
    // Sends the record with the request code; the reply's code, and its body
    // in *reply. The bytes of the record behind the caller's record go to
    // *sent.
    // withCaller false: the request goes without the caller's record.
    int send(int code, vyXdrFunc_ coder, void* record, std::string* sent, std::string* reply,
             bool withCaller = true) {
        vyrAuth auth{};
        EXPECT_EQ(authTicketTokens_(&auth, nullptr, nullptr, nullptr), 0);
        std::vector<char> buffer(1 << 16);
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        VYRHeader hdr{};
        defaultVYRHeader_(&hdr);
        hdr.opcode = static_cast<int16_t>(code);
        EXPECT_TRUE(xdr_encodeMsg(&xdrs, record, &hdr, coder, 0, withCaller ? &auth : nullptr));
        int length = static_cast<int>(xdr_getpos(&xdrs));
        xdr_destroy(&xdrs);
        free(auth.data);
        // The record alone, as the server's coder should give it back.
        std::vector<char> bytes(1 << 16);
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_ENCODE);
        VYRHeader at = hdr;
        EXPECT_TRUE(coder(&xdrs, record, &at));
        sent->assign(bytes.data(), xdr_getpos(&xdrs));
        xdr_destroy(&xdrs);

        char* body = nullptr;
        int got = callmaster(nullptr, buffer.data(), length, &body, &hdr, nullptr, 0, nullptr);
        if (got < 0) {
            return -1;
        }
        reply->assign(body != nullptr ? body : "", static_cast<size_t>(got));
        free(body);
        return hdr.opcode;
    }
    // One submission; the reply's code and its decoded body.
    int submit(const char* name, submitVqmReply* reply, std::string* sent, bool full = false) {
        submitReq req;
        fillRequest(&req, name, full);
        std::string body;
        int code = send(1, codeOf, &req, sent, &body);
        freeSubmitReq_(&req);
        XDR xdrs;
        xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
        VYRHeader hdr{};
        hdr.version = 34;
        EXPECT_TRUE(xdr_submitVqmReply(&xdrs, reply, &hdr));
        xdr_destroy(&xdrs);
        return code;
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
};

TEST_F(MasterSubmitTest, ASubmissionGetsAnIdAndTheRequestIsKeptAsSent) {
    startMaster(VqmServer::Options{});
    // The full request carries every field, long texts past their bounds
    // among them; its 300-character job name comes back whole.
    const std::string names[] = {std::string(300, 'n'), "second"};
    std::vector<std::string> sent(2);
    std::vector<int64_t> ids;
    for (int i = 0; i < 2; ++i) {
        submitVqmReply reply{};
        ASSERT_EQ(submit(names[i].c_str(), &reply, &sent[i], i == 0), 0);
        EXPECT_GT(reply.jobId, 0);
        EXPECT_STREQ(reply.queue, "normal");
        EXPECT_EQ(reply.replyIndex, 0);
        EXPECT_EQ(std::string(reply.jobName != nullptr ? reply.jobName : ""), names[i]);
        ids.push_back(reply.jobId);
        free(reply.jobName);
    }
    EXPECT_NE(ids[0], ids[1]);
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kept[i].code, 1);
        EXPECT_EQ(kept[i].body, sent[i]) << "request " << i;
    }
}

TEST_F(MasterSubmitTest, TheMasterAndTheBatchSystemsCounterNeverRepeatAnId) {
    // The stand-in batch system's state in a folder of the test's own.
    char folder[] = "/tmp/vqm-state-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    vysim::SimConf conf;
    conf.stateDir = folder;
    VqmServer::Options options;
    options.state = conf;
    startMaster(options);
    std::set<int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        int64_t id = 0;
        if (i % 2 == 0) {
            submitVqmReply reply{};
            std::string sent;
            ASSERT_EQ(submit("job", &reply, &sent), 0);
            free(reply.jobName);
            id = reply.jobId;
        } else {
            // What vqsub does: the next id under the state lock.
            vysim::StateLock lock(conf);
            ASSERT_TRUE(lock.held());
            id = vysim::nextJobId(conf);
        }
        EXPECT_GT(id, 0);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    }
    m_master.reset();
    unlink(conf.lockFile().c_str());
    unlink(conf.counterFile().c_str());
    rmdir(folder);
}

TEST_F(MasterSubmitTest, APackOfThreeGetsThreeRepliesWithDistinctIds) {
    startMaster(VqmServer::Options{});
    submitReq reqs[3];
    submitReq* pointers[3];
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        fillRequest(&reqs[i], names[i], i == 0);
        pointers[i] = &reqs[i];
    }
    free(reqs[1].queue);
    reqs[1].queue = strdup("night");
    packSubmitReq pack{3, pointers};
    std::string sent;
    std::string body;
    ASSERT_EQ(send(134, codeAs<packSubmitReq, xdr_packSubmitReq>, &pack, &sent, &body), 0);
    for (submitReq& req : reqs) {
        freeSubmitReq_(&req);
    }
    packSubmitVqmReply replies{};
    XDR xdrs;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
    VYRHeader hdr{};
    hdr.version = 34;
    ASSERT_TRUE(xdr_packSubmitVqmReply(&xdrs, &replies, &hdr));
    xdr_destroy(&xdrs);
    ASSERT_EQ(replies.count, 3);
    std::set<int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(replies.codes[i], 0);
        EXPECT_GT(replies.replies[i].jobId, 0);
        ids.insert(replies.replies[i].jobId);
        EXPECT_STREQ(replies.replies[i].jobName, names[i]);
        EXPECT_STREQ(replies.replies[i].queue, i == 1 ? "night" : "normal");
        EXPECT_EQ(replies.replies[i].replyIndex, i);
    }
    EXPECT_EQ(ids.size(), 3u);
    xdrFreeByFunc(codeAs<packSubmitVqmReply, xdr_packSubmitVqmReply>, &replies, &hdr);
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].code, 134);
    EXPECT_EQ(kept[0].body, sent);
}

int codeNothing(XDR*, void*, VYRHeader*) {
    return 1;
}

TEST_F(MasterSubmitTest, ReservationRequestsAreAnsweredAndKeptAsSent) {
    startMaster(VqmServer::Options{});
    // Hosts, every text and two parameters.
    addRsvRequest add{};
    wktest::xdr::buildAddRsvRequest(&add, 0);
    std::vector<std::string> sent(3);
    std::string body;
    // Adding answers the new reservation's id as one string.
    ASSERT_EQ(send(45, codeAs<addRsvRequest, xdr_addRsvRequest>, &add, &sent[0], &body), 0);
    XDR xdrs;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
    char* id = nullptr;
    ASSERT_TRUE(xdr_string(&xdrs, &id, 512));
    xdr_destroy(&xdrs);
    EXPECT_GT(strlen(id), 0u);

    modRsvRequest mod{};
    mod.rsvId = id;
    mod.add = add;
    mod.text2 = strdup("");
    EXPECT_EQ(send(125, codeAs<modRsvRequest, xdr_modRsvRequest>, &mod, &sent[1], &body), 0);
    EXPECT_TRUE(body.empty());
    // The reservation query lists it with its hosts.
    std::string none;
    rsvInfoReply listed{};
    ASSERT_EQ(send(47, codeNothing, nullptr, &none, &body), 0);
    VYRHeader at{};
    defaultVYRHeader_(&at);
    at.version = 34;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_rsvInfoReply(&xdrs, &listed, &at));
    xdr_destroy(&xdrs);
    ASSERT_EQ(listed.numRsvs, 1);
    EXPECT_STREQ(listed.rsvs[0].text1, id);
    EXPECT_EQ(listed.rsvs[0].numHosts, add.numAskedHosts);
    EXPECT_STREQ(listed.rsvs[0].rsvUnit, "Slot");
    xdrFreeByFunc(codeAs<rsvInfoReply, xdr_rsvInfoReply>, &listed, &at);
    rmRsvRequest rm{id};
    EXPECT_EQ(send(46, codeAs<rmRsvRequest, xdr_rmRsvRequest>, &rm, &sent[2], &body), 0);
    EXPECT_TRUE(body.empty());
    ASSERT_EQ(send(47, codeNothing, nullptr, &none, &body), 0);
    EXPECT_EQ(body, std::string(4, '\0')) << "none left";

    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 3u) << "a header-only request keeps nothing";
    const int codes[] = {45, 125, 46};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kept[i].code, codes[i]);
        EXPECT_EQ(kept[i].body, sent[i]) << "request " << codes[i];
    }
    free(mod.text2);
    free(id);
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    xdrFreeByFunc(codeAs<addRsvRequest, xdr_addRsvRequest>, &add, &hdr);
}

TEST_F(MasterSubmitTest, RunJobIsAnsweredInTheReplyCodeAndKeptAsSent) {
    startMaster(VqmServer::Options{});
    runJobReq run{};
    run.jobId = int64_t{3} << 32 | 41;
    run.numHosts = 2;
    run.hostname = wktest::xdr::dupTexts({"h1", "h2"});
    run.slots = static_cast<int*>(calloc(2, sizeof(int)));
    run.slots[0] = 4;
    std::string sent;
    std::string body;
    // Without a job table no job matches.
    EXPECT_EQ(send(37, codeAs<runJobReq, xdr_runJobReq>, &run, &sent, &body), 1);
    EXPECT_TRUE(body.empty());
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].code, 37);
    EXPECT_EQ(kept[0].body, sent);
    // The host texts as the master reads them.
    EXPECT_NE(sent.find("h1#4"), std::string::npos);

    // No host to run on: refused.
    runJobReq none{};
    none.jobId = 41;
    EXPECT_EQ(send(37, codeAs<runJobReq, xdr_runJobReq>, &none, &sent, &body), 61);
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    xdrFreeByFunc(codeAs<runJobReq, xdr_runJobReq>, &run, &hdr);
}

TEST_F(MasterSubmitTest, ExternalSchedulerInformationAnswersEachJobAsked) {
    startMaster(VqmServer::Options{});
    char first[] = "41";
    char other[] = "all";
    char second[] = "17179869225";  // index 4, job 41
    char* texts[] = {first, other, second};
    stringList asked{3, texts};
    std::string sent;
    std::string body;
    ASSERT_EQ(send(80, codeAs<stringList, xdr_stringList>, &asked, &sent, &body, false), 0);
    XDR xdrs;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
    VYRHeader hdr{};
    hdr.version = 34;
    jobExtschInfoList reply{};
    ASSERT_TRUE(xdr_jobExtschInfoList(&xdrs, &reply, &hdr));
    EXPECT_EQ(xdr_getpos(&xdrs), body.size());
    xdr_destroy(&xdrs);
    ASSERT_EQ(reply.num, 2);
    EXPECT_EQ(reply.records[0]->jobId, 41);
    EXPECT_EQ(reply.records[1]->jobId, int64_t{4} << 32 | 41);
    EXPECT_GT(reply.records[1]->time, 0);
    EXPECT_EQ(reply.records[1]->usage.npids, 0);
    freeJobExtschInfoList(&reply);
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].body, sent);
}

// The texts of a live change's reply, in order.
std::vector<std::string> replyTexts(std::string body, int count) {
    XDR xdrs;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        char* text = nullptr;
        if (!xdr_nullableString(&xdrs, &text, &hdr)) {
            break;
        }
        texts.emplace_back(text);
        free(text);
    }
    EXPECT_EQ(xdr_getpos(&xdrs), body.size());
    xdr_destroy(&xdrs);
    return texts;
}

TEST_F(MasterSubmitTest, LiveChangesAreKeptAsSentAndAnsweredAsScripted) {
    startMaster(VqmServer::Options{});
    // A single change accepted comes back bare; a pack's answer carries its text.
    m_master->liveConfAnswers({{0, ""}, {0, "2 changes done"}});
    liveConfRequest one{2,       3, const_cast<char*>("normal"), const_cast<char*>("PRIORITY=30"),
                        nullptr, 7};
    std::string sent;
    std::string body;
    ASSERT_EQ(send(136, codeAs<liveConfRequest, xdr_liveConfRequest>, &one, &sent, &body), 0);
    EXPECT_TRUE(body.empty());
    liveConfRequest two[] = {one, {1, 5, const_cast<char*>("limit1"), nullptr, nullptr, 0}};
    liveConfPackRequest pack{2, two};
    std::string packSent;
    ASSERT_EQ(
        send(137, codeAs<liveConfPackRequest, xdr_liveConfPackRequest>, &pack, &packSent, &body),
        0);
    EXPECT_EQ(replyTexts(body, 1), std::vector<std::string>{"2 changes done"});
    // The master's coder gives back the bytes the client's wrote.
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].code, 136);
    EXPECT_EQ(kept[0].body, sent);
    EXPECT_EQ(kept[1].code, 137);
    EXPECT_EQ(kept[1].body, packSent);
}

}  // namespace
