// The job information queries and the run-job request against the stand-in
// master: what travels (read back from the master's kept copy), the reply
// codes, and the lookup tables built from a head.
#include "batchlib/calls/jobInfoQueries.h"

#include "batchlib/calls/jobInfoReader.h"
#include "batchlib/calls/jobTextQueries.h"

#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "batchlib/xdr/gpuAlloc.h"
#include "batchlib/xdr/jobByIdReq.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/submitReq.h"
#include "support/SimCluster.h"
#include "support/TempDir.h"
#include "vqmaster/VqmServer.h"
#include "vyr/JobTable.h"
#include "vyr/SimLog.h"

namespace {

// Adapts a typed coder to the untyped signature that xdrFreeByFunc takes. The coder is a template
// argument rather than a captured value, so each instantiation is a plain function whose address
// can be passed on.
template <typename T, int (*Coder)(XDR*, T*, VYRHeader*)>
int codeAs(XDR* xdrs, void* record, VYRHeader* hdr) {
    return Coder(xdrs, static_cast<T*>(record), hdr);
}

// The last request of the code as the master decoded it.
template <typename T, int (*Coder)(XDR*, T*, VYRHeader*)>
bool lastKept(const VqmServer& master, int code, T* record) {
    // The list is a copy, so its iterators and the bytes the XDR stream points into stay valid
    // while the master goes on serving. It is walked from the back to find the newest request
    // first.
    std::vector<VqmServer::Seen> kept = master.kept();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->code != code) {
            continue;
        }
        XDR xdrs;
        xdrmem_create(&xdrs, it->body.data(), static_cast<u_int>(it->body.size()), XDR_DECODE);
        VYRHeader hdr{};
        defaultVYRHeader_(&hdr);
        // The record must arrive zeroed, since XDR decoding allocates where it finds a null
        // pointer and writes through one that is set. The newest match decides the result: if its
        // decode fails the function returns false and does not look at older requests. What was
        // allocated belongs to the caller, because destroying a memory stream frees nothing in the
        // record.
        bool ok = Coder(&xdrs, record, &hdr) != 0;
        xdr_destroy(&xdrs);
        return ok;
    }
    return false;
}

// The caller record of the last request of the code, as it arrived.
vyrAuth lastAuth(const VqmServer& master, int code) {
    // With no request of that code the zeroed record is returned, so a test on one of its option
    // bits then reads as "not set".
    vyrAuth auth{};
    std::vector<VqmServer::Seen> seen = master.seen();
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->code != code) {
            continue;
        }
        XDR xdrs;
        xdrmem_create(&xdrs, it->body.data(), static_cast<u_int>(it->body.size()), XDR_DECODE);
        VYRHeader hdr{};
        defaultVYRHeader_(&hdr);
        // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void.
        // The caller record stands at the start of the body in seen(), whereas the bodies lastKept
        // reads from kept() begin with the request itself.
        EXPECT_TRUE(xdr_vyrAuth(&xdrs, &auth, &hdr));
        xdr_destroy(&xdrs);
        // The record is returned by value after its data is freed. Clearing the pointer keeps the
        // returned copy from carrying a dangling one; callers can use the plain members such as
        // options, but not data.
        free(auth.data);
        auth.data = nullptr;
        break;
    }
    return auth;
}

// The load daemon knows the hosts hostA and hostB and the cluster
// eastcluster, managed by the same master.
class JobInfoQueriesTest : public LimFixture {
  protected:
    // The order matters: the load daemon comes first because configure needs its port, then the
    // remembered master name and master call state are dropped so nothing from an earlier test is
    // reused, and only then is the master started.
    void SetUp() override {
        LimFixture::SetUp();
        // Removes a value inherited from the shell that runs the tests, so that the calls under
        // test do not depend on it.
        unsetenv("VYQ_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        LimServer::Tables tables;
        tables.remoteClusters = {"eastcluster"};
        m_lim->setTables(tables);
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        // Default options give a master without a job table. It answers an open request with an
        // empty head, which is a success with zero jobs. Tests that need jobs replace it through
        // startWithTable.
        m_master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        // The port is known only once the master has started, so the setting follows start().
        // Every test that replaces m_master has to set it again.
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
        _vyq_conntimeout = 1;
    }
    void TearDown() override {
        // The client side is ended while the master still exists; the master goes next and the
        // load daemon last, with the base fixture. This is the reverse of SetUp.
        vyq_endjobinfo();
        resetMasterName_();
        resetMasterCall_();
        m_master.reset();
        LimFixture::TearDown();
    }
    // The open request's selection as the master read it.
    jobInfoReq sentOpen() {
        jobInfoReq req{};
        // The extra parentheses keep the comma between the template arguments from being read as a
        // separator of macro arguments. Code 2 is the open request.
        EXPECT_TRUE((lastKept<jobInfoReq, xdr_jobInfoReq>(*m_master, 2, &req)));
        return req;
    }
    // Frees what decoding allocated inside the record by running the record's own coder through
    // xdrFreeByFunc. The record itself is the caller's local variable and stays. Each result of
    // sentOpen needs one such call before the variable is filled again.
    void release(jobInfoReq* req) {
        VYRHeader hdr{};
        defaultVYRHeader_(&hdr);
        xdrFreeByFunc(codeAs<jobInfoReq, xdr_jobInfoReq>, req, &hdr);
    }
    // Not owned: it points at the server that serve() returned a reference to.
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
    VYRHeader m_lastHdr{};

    // A master answering from a job table of jobs 41 to 45: ann's 41 and 42
    // run and 43 is pending, bob's 44 runs, carol's 45 is done.
    void startWithTable(int recordVersion = 34) {
        m_conf.stateDir = m_state.path();
        mkdir(m_conf.jobsDir().c_str(), 0700);
        {
            // The lock lives in its own block, so it is released before the new master is started.
            // The five entries are then complete and the table is no longer locked by this test
            // when the master reads it.
            vysim::StateLock lock(m_conf);
            ASSERT_TRUE(lock.held());
            for (int id : {41, 42, 43, 44, 45}) {
                vysim::JobEntry entry;
                entry.id = id;
                entry.name = "job" + std::to_string(id);
                // The nested choices give, for example, id 43 the user ann and the pending state,
                // id 44 bob and running, and id 45 carol and done. Many expected counts below rest
                // on exactly this table.
                entry.user = id == 44 ? "bob" : id == 45 ? "carol" : "ann";
                entry.queue = "normal";
                entry.state = id == 43 ? vysim::kPend : id == 45 ? vysim::kDone : vysim::kRun;
                entry.submit.command = "sleep 1";
                ASSERT_TRUE(vysim::saveEntry(m_conf, entry));
            }
        }
        VqmServer::Options options;
        options.state = m_conf;
        // The version the master codes its job records at. 34 is the default here; the test of an
        // older peer passes 12.
        options.jobRecordVersion = recordVersion;
        // Replaces the master started in SetUp, whose server is destroyed by the assignment. The
        // new one listens on its own port, so the port setting is written again after start().
        m_master = std::make_unique<VqmServer>(options);
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
    }
    // Members are destroyed in reverse order of declaration, so this directory would go before
    // m_master. TearDown has already reset the master by then, and no server is left reading the
    // directory.
    TempDir m_state;
    vysim::SimConf m_conf;
};

// A null request is a valid selection: the caller's own user name is filled in, and the options
// word 0 travels as 16. The holder is non-null although no job matches, since an empty head is an
// answer and not a failure.
TEST_F(JobInfoQueriesTest, OpenWithoutAUserAsksForTheCallersJobs) {
    jobInfoHeadHolder* holder = vyq_startjobinfo_req(nullptr);
    ASSERT_NE(holder, nullptr) << vyqerrno;
    ASSERT_NE(holder->head, nullptr);
    EXPECT_EQ(holder->head->numJobs, 0);
    char own[512];
    ASSERT_EQ(getVYRUser_(own, sizeof own), 0);
    jobInfoReq sent = sentOpen();
    EXPECT_STREQ(sent.userName, own);
    EXPECT_EQ(sent.options, 16);
    // Compares one bit of the word, so other bits may change without failing the test.
    EXPECT_EQ(sent.extra1 & 0x4000, 0x4000);
    release(&sent);
}

TEST_F(JobInfoQueriesTest, OpenRefusesSelectorsPastTheirLimits) {
    // 512 characters are the first refused length for a user name. The error is 16.
    std::string user(512, 'u');
    jobInfoOpenReq req{};
    req.userName = user.data();
    EXPECT_EQ(vyq_startjobinfo_req(&req), nullptr);
    EXPECT_EQ(vyqerrno, 16);
    // Each case names a selector by pointer to member, the shortest length that is refused, and
    // the error that refusal sets. One loop can then check both sides of every limit.
    struct Case {
        char* jobInfoOpenReq::*field;
        size_t length;
        int error;
    } cases[] = {
        {&jobInfoOpenReq::jobName, 511, 42},      {&jobInfoOpenReq::queueName, 59, 18},
        {&jobInfoOpenReq::appName, 61, 255},      {&jobInfoOpenReq::jobDescription, 4095, 410},
        {&jobInfoOpenReq::projectName, 4095, 35}, {&jobInfoOpenReq::clusterName, 40, 83},
        {&jobInfoOpenReq::rsvId, 41, 322}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // For the job name, 511 characters are refused with 42 and the 510 left after pop_back are
        // accepted. The other selectors are null in the zeroed request, so the error can come only
        // from the one set here.
        std::string text(c.length, 'x');
        jobInfoOpenReq one{};
        one.*c.field = text.data();
        EXPECT_EQ(vyq_startjobinfo_req(&one), nullptr);
        EXPECT_EQ(vyqerrno, c.error);
        // One character less is accepted.
        text.pop_back();
        one.*c.field = text.data();
        EXPECT_NE(vyq_startjobinfo_req(&one), nullptr) << vyqerrno;
    }
    jobInfoOpenReq negative{};
    negative.jobId = -5;
    EXPECT_EQ(vyq_startjobinfo_req(&negative), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    // The seven shortened selectors are the only requests that reached the master. The nine
    // refusals (the user name, seven selectors and the negative job id) were decided before
    // anything was sent.
    EXPECT_EQ(m_master->count(2), static_cast<int>(std::size(cases)));
}

TEST_F(JobInfoQueriesTest, OpenSendsTheOptionsWordItsRulesGive) {
    // Traced through the cases: 0 becomes 16, which is 0x10; 0x40000000 keeps its bit and also
    // gains 0x10; 0x1000 gains 0x1; 0x10080 loses 0x80 and gains 0x10; 0x2 goes out unchanged.
    struct Case {
        int options;
        int sent;
    } cases[] = {
        {0, 16}, {0x40000000, 0x40000010}, {0x1000, 0x1001}, {0x10000 | 0x80, 0x10010}, {0x2, 0x2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_NE(vyq_startjobinfo_holder(0, nullptr, "ann", nullptr, nullptr, c.options), nullptr)
            << vyqerrno;
        jobInfoReq sent = sentOpen();
        EXPECT_EQ(sent.options, c.sent);
        // Bit 0x40000000 has a second effect outside the options word: it marks the caller record
        // as non-interactive. Comparing two booleans also proves that the mark is absent in the
        // other four cases.
        EXPECT_EQ((lastAuth(*m_master, 2).options & VYR_AUTH_NON_INTERACTIVE) != 0,
                  (c.options & 0x40000000) != 0);
        release(&sent);
    }
}

TEST_F(JobInfoQueriesTest, OpenSendsHostsAsOfficialNamesOrGoesToTheNamedCluster) {
    // Both names are known to the load daemon set up by the fixture. They travel as one text in
    // which each name is followed by a space, the last one included.
    ASSERT_NE(vyq_startjobinfo_holder(0, nullptr, "ann", nullptr, "hostA hostB", 0x8000), nullptr)
        << vyqerrno;
    jobInfoReq sent = sentOpen();
    EXPECT_STREQ(sent.host, "hostA hostB ");
    // The word is chosen before the hosts are read; naming hosts then clears
    // the bit.
    EXPECT_EQ(sent.options, 0);
    release(&sent);

    // The same argument names a cluster here, one listed in the daemon's remoteClusters. It
    // chooses where the request goes and is not a host selection, so the host text arrives empty.
    ASSERT_NE(vyq_startjobinfo_holder(0, nullptr, "ann", nullptr, "eastcluster", 0), nullptr)
        << vyqerrno;
    sent = sentOpen();
    EXPECT_STREQ(sent.host, "");
    release(&sent);

    // 63 characters and one more give 64, which is refused with error 23 before the name is looked
    // at as a host or a cluster.
    std::string longName(63, 'h');
    longName += "x";
    EXPECT_EQ(vyq_startjobinfo_holder(0, nullptr, "ann", nullptr, longName.c_str(), 0), nullptr);
    EXPECT_EQ(vyqerrno, 23);
}

TEST_F(JobInfoQueriesTest, PairThousandThreeEmptiesTheFourLongSelectors) {
    jobInfoOpenReq req{};
    req.userName = const_cast<char*>("ann");
    req.jobGroupName = const_cast<char*>("/grp");
    req.projectName = const_cast<char*>("proj");
    req.licenseProjectName = const_cast<char*>("lic");
    req.serviceClassName = const_cast<char*>("sc");
    req.jobDescription = const_cast<char*>("about");
    // The first open goes out without the pair and fixes which selector lands in which slot:
    // project in A, job group in B, service class in C, license project in D. The second open
    // reuses the same request, so any difference comes from the pair alone.
    ASSERT_NE(vyq_startjobinfo_req(&req), nullptr) << vyqerrno;
    jobInfoReq sent = sentOpen();
    EXPECT_STREQ(sent.selectionA, "proj");
    EXPECT_STREQ(sent.selectionB, "/grp");
    EXPECT_STREQ(sent.selectionC, "sc");
    EXPECT_STREQ(sent.selectionD, "lic");
    release(&sent);

    addValuePair(&req.extension, 1003, "x");
    ASSERT_NE(vyq_startjobinfo_req(&req), nullptr) << vyqerrno;
    freeValuePairs(&req.extension);
    sent = sentOpen();
    // A null pointer and an empty text are both accepted, because the check is about nothing being
    // selected and not about how the decoder represents that. The job description is not one of
    // the four and must still arrive.
    for (char* text : {sent.selectionA, sent.selectionB, sent.selectionC, sent.selectionD}) {
        EXPECT_TRUE(text == nullptr || *text == '\0') << text;
    }
    EXPECT_STREQ(sent.jobDescription, "about");
    EXPECT_STREQ(getValuePair(sent.pairs, 1003), "x");
    release(&sent);
    // The caller's record is its own.
    EXPECT_STREQ(req.projectName, "proj");
}

TEST_F(JobInfoQueriesTest, AFailedReplyClosesTheChannelAndReturnsNull) {
    // Scripts the master's next answer to request 2 as a reply with code 16. The script holds one
    // step, so the open after it gets the normal answer again.
    m_master->requestSteps(2, {{VqmServer::Step::Reply, 16}});
    EXPECT_EQ(vyq_startjobinfo_holder(0, nullptr, "ann", nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(vyqerrno, 16);
    EXPECT_EQ(jobInfoChan_, -1);
    // The return value is the number of jobs in the head. 0 is therefore a success with nothing
    // selected, and the channel stays open until vyq_endjobinfo closes it.
    EXPECT_EQ(vyq_startjobinfo(0, nullptr, "ann", nullptr, nullptr, 0), 0);
    EXPECT_GE(jobInfoChan_, 0);
    EXPECT_EQ(vyq_endjobinfo(), 0);
    EXPECT_EQ(jobInfoChan_, -1);
}

TEST_F(JobInfoQueriesTest, ExtendedQuerySendsItsFieldsAndAnswersNoMatchWithAnEmptyHead) {
    int64_t fields[] = {4, 5, 95};
    // The members are the number of fields, the field ids, the selection text and the extension
    // pairs. The text and the ids are expected to reach the master unchanged.
    jobInfoQueryReq req{3, fields, const_cast<char*>("jobIds=(12) options=0"), nullptr};
    // This pair is what marks the caller non-interactive for the extended query, where the open
    // request uses an options bit instead.
    addValuePair(&req.extension, 1035, "noninteract");
    jobInfoHeadHolder* holder = vyq_queryjobinfo_ext(&req, nullptr);
    ASSERT_NE(holder, nullptr) << vyqerrno;
    EXPECT_EQ(holder->head->numJobs, 0);
    EXPECT_NE(lastAuth(*m_master, 91).options & VYR_AUTH_NON_INTERACTIVE, 0);
    jobInfoQueryReq sent{};
    ASSERT_TRUE((lastKept<jobInfoQueryReq, xdr_jobInfoQueryReq>(*m_master, 91, &sent)));
    ASSERT_EQ(sent.numFields, 3);
    EXPECT_EQ(sent.fieldIds[2], 95);
    EXPECT_STREQ(sent.reqText, "jobIds=(12) options=0");
    EXPECT_STREQ(getValuePair(sent.extension, 1035), "noninteract");
    VYRHeader hdr{};
    xdrFreeByFunc(codeAs<jobInfoQueryReq, xdr_jobInfoQueryReq>, &sent, &hdr);
    freeValuePairs(&req.extension);

    // No matching job: a head of nothing, and no count.
    m_master->requestSteps(91, {{VqmServer::Step::Reply, 1}, {VqmServer::Step::Reply, 1}});
    holder = vyq_queryjobinfo_ext(&req, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->head, nullptr);
    EXPECT_EQ(holder->head->numJobs, 0);
    EXPECT_EQ(holder->head->numStrRefs, 0);
    EXPECT_EQ(vyq_queryjobinfo_num(&req, nullptr), -1);
    m_master->requestSteps(91, {{VqmServer::Step::Reply, 16}});
    EXPECT_EQ(vyq_queryjobinfo_ext(&req, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 16);
    // The scripted steps are used up, so the master without a table answers normally and the count
    // is 0.
    EXPECT_EQ(vyq_queryjobinfo_count(3, fields, "jobIds=(12)"), 0);
}

// A parameter list of the keys and values given.
paramList paramsOf(std::vector<std::pair<const char*, const char*>> entries) {
    // Everything in the list is allocated on the heap, because the query replaces the list with
    // the master's answer and freeParamList releases it afterwards. String literals could not be
    // handed over this way.
    paramList list{};
    list.timeStamp = strdup("");
    list.numParams = static_cast<int>(entries.size());
    list.params = static_cast<paramEntry*>(calloc(entries.size(), sizeof(paramEntry)));
    for (size_t i = 0; i < entries.size(); ++i) {
        list.params[i].key = strdup(entries[i].first);
        list.params[i].value = strdup(entries[i].second);
    }
    return list;
}

// The master counts the slots of the selected jobs of its table by state.
TEST_F(JobInfoQueriesTest, ParameterListQueryReturnsOneForEveryReply) {
    startWithTable();
    // The expected slots follow from the table. ann has 41 and 42 running and 43 pending, giving 2
    // and 1. The list 41,43,45 gives 1 and 1, because the finished job 45 counts in neither. bob
    // has one running job.
    struct Case {
        std::vector<std::pair<const char*, const char*>> asked;
        int code;
        int run;
        int pend;
    } cases[] = {
        {{{"options", "1073741824"}, {"userName", "ann"}}, 0, 2, 1},
        {{{"options", "0"}, {"userName", ""}, {"jobList", "41,43,45"}}, 0, 1, 1},
        {{{"options", "0"}, {"userName", "bob"}, {"queueName", "normal"}}, 0, 1, 0},
        // No job selected: "no matching job", the counts still come.
        {{{"options", "0"}, {"userName", "nobody"}}, 463, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.code * 100 + c.run * 10 + c.pend);
        paramList list = paramsOf(c.asked);
        // The list is both request and result: it goes in with the asked keys and comes back with
        // eight counts. The return value 1 says only that a reply came; the reply's code is in
        // vyqerrno, so both are checked.
        ASSERT_EQ(vyq_queryjobinfo2(&list, nullptr), 1) << vyqerrno;
        EXPECT_EQ(vyqerrno, c.code);
        ASSERT_EQ(list.numParams, 8);
        std::map<std::string, std::string> answer;
        // Collecting the answers in a map makes the checks independent of the order in which they
        // arrive. A missing key reads as an empty string and fails the comparison.
        for (int i = 0; i < list.numParams; ++i) {
            answer[list.params[i].key] = list.params[i].value;
        }
        EXPECT_EQ(answer["Slots of run jobs"], std::to_string(c.run));
        EXPECT_EQ(answer["Slots of PEND jobs"], std::to_string(c.pend));
        EXPECT_EQ(answer["Slots of USUSP jobs"], "0");
        EXPECT_EQ(answer["Slots of PSUSP jobs"], "0");
        // Options 0x40000000 mark the caller non-interactive.
        EXPECT_EQ((lastAuth(*m_master, 161).options & VYR_AUTH_NON_INTERACTIVE) != 0,
                  strcmp(c.asked[0].second, "1073741824") == 0);
        freeParamList(&list);
        vyq_endjobinfo();
    }

    // An error other than "no matching job" still returns 1, the list empty.
    m_master->requestSteps(161, {{VqmServer::Step::Reply, 5}});
    paramList list = paramsOf({{"options", "0"}});
    EXPECT_EQ(vyq_queryjobinfo2(&list, nullptr), 1);
    EXPECT_EQ(vyqerrno, 5);
    EXPECT_EQ(list.numParams, 0);
    freeParamList(&list);
}

TEST_F(JobInfoQueriesTest, RunJobSendsOptionsOneForZeroAndRefusesBadRequests) {
    startWithTable();
    char* hosts[] = {const_cast<char*>("hostA"), const_cast<char*>("hostB")};
    int slots[] = {2, 0};
    // The members are job id, number of hosts, host names, options and slots. Options are 0 here
    // on purpose: they travel as 1, while the caller's request still holds 0 after the call.
    runJobReq req{43, 2, hosts, 0, slots};
    ASSERT_EQ(vyq_runjob(&req), 0) << vyqerrno;
    runJobReq sent{};
    ASSERT_TRUE((lastKept<runJobReq, xdr_runJobReq>(*m_master, 37, &sent)));
    EXPECT_EQ(sent.options, 1);
    EXPECT_EQ(sent.jobId, 43);
    ASSERT_EQ(sent.numHosts, 2);
    EXPECT_STREQ(sent.hostname[0], "hostA");
    EXPECT_EQ(sent.slots[0], 2);
    VYRHeader hdr{};
    xdrFreeByFunc(codeAs<runJobReq, xdr_runJobReq>, &sent, &hdr);
    EXPECT_EQ(req.options, 0);

    // The table's answer: a running job has started, a done one finished,
    // an unknown one matches nothing.
    struct Answer {
        int64_t jobId;
        int code;
    } answers[] = {{41, 3}, {45, 4}, {99, 1}, {(int64_t{2} << 32) | 43, 1}};
    for (const Answer& a : answers) {
        runJobReq one{a.jobId, 2, hosts, 0, slots};
        // Cleared before each call so that a code left by the previous answer cannot satisfy the
        // check.
        vyqerrno = 0;
        EXPECT_EQ(vyq_runjob(&one), -1) << a.jobId;
        EXPECT_EQ(vyqerrno, a.code) << a.jobId;
    }

    int negative[] = {1, -1};
    // Each request breaks one rule: options 4, no hosts, a null host list, a negative job id, and
    // a negative slot count sent with options 2.
    struct Case {
        runJobReq req;
    } refused[] = {{{43, 2, hosts, 4, slots}},
                   {{43, 0, hosts, 0, slots}},
                   {{43, 2, nullptr, 0, slots}},
                   {{-1, 2, hosts, 0, slots}},
                   {{43, 2, hosts, 2, negative}}};
    int before = m_master->count(37);
    for (Case& c : refused) {
        vyqerrno = 0;
        EXPECT_EQ(vyq_runjob(&c.req), -1);
        EXPECT_EQ(vyqerrno, 35);
    }
    EXPECT_EQ(vyq_runjob(nullptr), -1);
    // The count of run-job requests is unchanged, so all the refusals, the null request included,
    // happened before sending. Error 35 therefore comes from the library and not from a reply.
    EXPECT_EQ(m_master->count(37), before);

    m_master->requestSteps(37, {{VqmServer::Step::Reply, 9}});
    EXPECT_EQ(vyq_runjob(&req), -1);
    EXPECT_EQ(vyqerrno, 9);
}

// The master answers from the batch system's job table: a head naming the
// jobs, then one record a message with the count still to come, then the end.
TEST_F(JobInfoQueriesTest, TheTablesJobsStreamOneRecordAMessageThenTheEnd) {
    startWithTable();
    ASSERT_EQ(vyq_startjobinfo(0, nullptr, "ann", nullptr, nullptr, 0), 3) << vyqerrno;
    std::vector<int> more;
    std::vector<std::string> names;
    // This test reads raw packets to pin the stream itself. readNextPacket returns the number of
    // records still to come, so three jobs give 2, 1, 0, and a negative value means that no record
    // was read.
    for (int i = 0; i < 3; ++i) {
        char* body = nullptr;
        VYRHeader hdr{};
        int left = readNextPacket(&body, 10, &hdr, jobInfoChan_);
        ASSERT_GE(left, 0) << vyqerrno;
        more.push_back(left);
        jobInfoReply job{};
        char user[VY_JOB_TEXT1 + 1] = {};
        submitReq request{};
        // The decoder writes the user name and the submission through these pointers, so both must
        // point at storage before xdr_jobInfoReply runs. The buffer has one byte more than
        // VY_JOB_TEXT1 for the terminator.
        job.text1 = user;
        job.req = &request;
        XDR xdrs;
        xdrmem_create(&xdrs, body, hdr.length, XDR_DECODE);
        ASSERT_TRUE(xdr_jobInfoReply(&xdrs, &job, &hdr));
        xdr_destroy(&xdrs);
        // Copied into a std::string, because the decoded text is released a few steps later,
        // before the names are compared.
        names.push_back(request.jobName);
        EXPECT_STREQ(user, "ann");
        freeJobInfoReply_(&job);
        freeSubmitReq_(&request);
        XDR release{};
        release.x_op = XDR_FREE;
        (void)xdr_jobInfoReply(&release, &job, nullptr);
        free(body);
    }
    EXPECT_EQ(more, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(names, (std::vector<std::string>{"job41", "job42", "job43"}));
    // After the last record the next read gives -1 and error 47, which is how the end of the
    // stream is told from a record.
    EXPECT_EQ(readNextPacket(nullptr, 10, &m_lastHdr, jobInfoChan_), -1);
    EXPECT_EQ(vyqerrno, 47);
    // This test went past the reader, which resets the channel number itself at the end of the
    // stream. It is reset by hand here so that vyq_endjobinfo in TearDown finds no open query.
    jobInfoChan_ = -1;
}

TEST_F(JobInfoQueriesTest, TheReaderGivesEachRecordWithTheCountStillToCome) {
    startWithTable();
    ASSERT_EQ(vyq_startjobinfo(0, nullptr, "ann", nullptr, nullptr, 0), 3) << vyqerrno;
    std::vector<int> more;
    for (int i = 0; i < 3; ++i) {
        // The cluster name comes only when asked for, by the last record.
        if (i == 2) {
            // Switched on between two reads of the same stream. The first two records come without
            // a cluster name and the third with one, which shows that the setting takes effect for
            // each record read and not once at the open.
            m_settings.set(VYR_INCLUDE_CLUSTERNAME, "y");
        }
        int left = -1;
        jobInfoRec* rec = vyq_readjobinfo(&left);
        ASSERT_NE(rec, nullptr) << vyqerrno;
        more.push_back(left);
        EXPECT_EQ(rec->jobId, 41 + i);
        EXPECT_STREQ(rec->user, "ann");
        EXPECT_EQ(rec->jobName, "job" + std::to_string(41 + i));
        EXPECT_STREQ(rec->queue, "normal");
        EXPECT_EQ(rec->numReasons, 0);
        EXPECT_EQ(rec->reasonTb, nullptr);
        EXPECT_EQ(rec->reasonInfo, nullptr);
        EXPECT_EQ(rec->clusterName != nullptr, i == 2);
    }
    EXPECT_EQ(more, (std::vector<int>{2, 1, 0}));
    // The 7 is there to show that the end of the stream leaves the caller's count untouched. Error
    // 47 means the records are used up, while 67 on the next call means that no query is open.
    int left = 7;
    EXPECT_EQ(vyq_readjobinfo(&left), nullptr);
    EXPECT_EQ(vyqerrno, 47);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(jobInfoChan_, -1);
    // Nothing open: no channel.
    EXPECT_EQ(vyq_readjobinfo(nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 67);
}

TEST_F(JobInfoQueriesTest, AnOlderPeersRecordsTakeTheDefaults) {
    startWithTable(12);
    // A job id with the user "all" selects one job whoever owns it. Had the user been null, only
    // the caller's own jobs would be asked for.
    ASSERT_EQ(vyq_startjobinfo(int64_t{42}, nullptr, "all", nullptr, nullptr, 0), 1) << vyqerrno;
    jobInfoRec* rec = vyq_readjobinfo(nullptr);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    EXPECT_EQ(rec->jobId, 42);
    // The -1 values tell "the peer did not send this" from a real zero. A version-34 record whose
    // fields are zero reads as 0 for field28 and field34 in the test of streamed reasons below.
    EXPECT_EQ(rec->field34, -1.0f);
    EXPECT_EQ(rec->field25, -1);
    EXPECT_EQ(rec->field28, -1);
    EXPECT_EQ(rec->field37, 0);
}

TEST_F(JobInfoQueriesTest, AJobSubmittedWithVqsubIsReadBack) {
    SimCluster cluster;
    // Runs the submit command so that the entry in the job table is one the command wrote, with
    // its own coding of the options. -H holds the job, which is checked later through the hold bit
    // of options2.
    SimCluster::Result submitted = cluster.run(
        "vqsub", {"-H", "-J", "readback", "-q", "normal", "-o", "out.%J", "-e", "err.%J", "-P",
                  "proj", "-R", "rusage[mem=10]", "-app", "prof", "sleep", "30"});
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    int id = 0;
    ASSERT_EQ(sscanf(submitted.out.c_str(), "Job <%d>", &id), 1) << submitted.out;
    vysim::SimConf conf;
    // The master is pointed at the state directory of the simulated cluster, so it reads the same
    // table that vqsub has just written to.
    conf.stateDir = cluster.dir().file("work/vyq/wkcluster/sim");
    VqmServer::Options options;
    options.state = conf;
    m_master = std::make_unique<VqmServer>(options);
    std::string error;
    ASSERT_TRUE(m_master->start(&error)) << error;
    m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());

    ASSERT_EQ(vyq_startjobinfo(id, nullptr, "all", nullptr, nullptr, 0), 1) << vyqerrno;
    int more = -1;
    jobInfoRec* rec = vyq_readjobinfo(&more);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    EXPECT_EQ(more, 0);
    EXPECT_EQ(rec->jobId, id);
    EXPECT_STREQ(rec->jobName, "readback");
    EXPECT_STREQ(rec->command, "sleep 30");
    // The submission as vyq_submit takes it: what was given, with its bits.
    const jobSubReq& sub = rec->submit;
    EXPECT_STREQ(sub.jobName, "readback");
    EXPECT_STREQ(sub.queue, "normal");
    EXPECT_STREQ(sub.command, "sleep 30");
    EXPECT_STREQ(sub.outFile, "out.%J");
    EXPECT_STREQ(sub.errFile, "err.%J");
    EXPECT_STREQ(sub.projectName, "proj");
    EXPECT_STREQ(sub.resReq, "rusage[mem=10]");
    EXPECT_STREQ(sub.app, "prof");
    // The bits that the arguments must have set in the first options word. Comparing under this
    // mask leaves other bits free, and the input-file bit is checked separately as clear because
    // no input file was given.
    const unsigned given = VYQ_SUB_JOB_NAME | VYQ_SUB_QUEUE | VYQ_SUB_OUT_FILE | VYQ_SUB_ERR_FILE |
                           VYQ_SUB_PROJECT_NAME | VYQ_SUB_RES_REQ;
    EXPECT_EQ(sub.options & given, given);
    EXPECT_EQ(sub.options & VYQ_SUB_IN_FILE, 0u);
    // The hold and application bits live in the second and third options words, so each is checked
    // in its own word.
    EXPECT_EQ(sub.options2 & VYQ_SUB_HOLD, static_cast<unsigned>(VYQ_SUB_HOLD));
    EXPECT_EQ(sub.options3 & VYQ_SUB3_APP, static_cast<unsigned>(VYQ_SUB3_APP));
    // No CPU limit was given, and an absent limit reads as -1, which keeps it apart from a limit
    // of 0.
    EXPECT_EQ(sub.rLimits[VYQ_SUB_RLIMIT_CPU], -1);
    EXPECT_EQ(vyq_readjobinfo(&more), nullptr);
    EXPECT_EQ(vyqerrno, 47);
}

TEST_F(JobInfoQueriesTest, TheFetchFillsOnlyTheFieldsOfTheList) {
    startWithTable();
    char host[256] = {};
    // One byte less than the buffer is offered. The zeroed last byte then ends the name even if
    // gethostname fills all it was given. The running jobs of the table are expected to name this
    // machine as their execution host.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    int64_t fields[] = {0, 4, 5, 65, 94};
    jobInfoQueryReq req{5, fields, const_cast<char*>("jobIds=(41 42)"), nullptr};
    ASSERT_EQ(vyq_queryjobinfo_num(&req, nullptr), 2) << vyqerrno;
    std::vector<int> more;
    for (int id : {41, 42}) {
        int left = -1;
        // The fetch gets the same field list as the query, since the reader needs it to know what
        // the record holds. Members outside the list stay empty, even those that the plain reader
        // would fill.
        jobInfoRec* rec = vyq_fetchjobinfo(&left, 5, fields, nullptr);
        ASSERT_NE(rec, nullptr) << vyqerrno;
        more.push_back(left);
        EXPECT_EQ(rec->jobId, id);
        ASSERT_EQ(rec->numExHosts, 1);
        EXPECT_STREQ(rec->exHosts[0], host);
        // Not in the list: nothing.
        EXPECT_EQ(rec->user[0], '\0');
        EXPECT_EQ(rec->jobName, nullptr);
        EXPECT_EQ(rec->reasonInfo, nullptr);
    }
    EXPECT_EQ(more, (std::vector<int>{1, 0}));
    int left = 0;
    EXPECT_EQ(vyq_fetchjobinfo(&left, 5, fields, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 47);

    // The master codes the list it was given; a reader whose list has an id
    // past the table fails the decode.
    int64_t one[] = {0};
    jobInfoQueryReq single{1, one, const_cast<char*>("jobIds=(43)"), nullptr};
    ASSERT_EQ(vyq_queryjobinfo_num(&single, nullptr), 1) << vyqerrno;
    // The query asked for field 0 but the reader is told 95. The fetch fails with 61 and closes
    // the channel, whereas the normal end of a stream gives 47.
    int64_t past[] = {95};
    EXPECT_EQ(vyq_fetchjobinfo(&left, 1, past, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 61);
    EXPECT_EQ(jobInfoChan_, -1);
}

// A record as the master streams it: the header (its last word the count
// still to come) and the record encoded at the version given.
template <typename Encode>
void sendMessage(int fd, int version, uint32_t toCome, Encode encode) {
    // 65536 bytes bound one encoded record. A bigger one fails the encode and with it the
    // assertion.
    std::vector<char> body(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_ENCODE);
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    // The version is set before encoding because the coder chooses from it which items to write.
    // The same record thus gives different bodies for versions 4, 21 and 35.
    hdr.version = static_cast<uint8_t>(version);
    ASSERT_TRUE(encode(&xdrs, &hdr));
    uint32_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // A second header is built for sending. It takes the measured body length, which is known only
    // after the encode, and the count still to come in its last word.
    VYRHeader out{};
    out.length = length;
    out.reserved1 = toCome;
    // What the coder said travels (a version-34 record's extension).
    out.reserved0 = hdr.reserved0;
    char head[24];
    xdrmem_create(&xdrs, head, sizeof head, XDR_ENCODE);
    ASSERT_TRUE(xdr_VYRHeader(&xdrs, &out));
    uint32_t headLength = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // The coder writes this build's version; the peer's is the top byte of
    // the second word.
    head[4] = static_cast<char>(version);
    // XDR writes words with the high byte first, so the top byte of the second word is at offset
    // 4. It is overwritten before the header is joined with the body.
    std::string message(head, headLength);
    message.append(body.data(), length);
    // Header and body go out in one write. The tests read the other end later on the same thread,
    // so the messages sent before the first read must fit into the socket's buffer.
    ASSERT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
}

// A job record with reason codes, reason information, a run-job marker in
// its text and one execution host.
struct StreamJob {
    // The reply points into this same object: user, request, codes, info and hosts. It must
    // therefore stay where it was built, and a copy would still point at the first one. The tests
    // pass it by address.
    jobInfoReply job{};
    submitReq request{};
    char user[VY_JOB_TEXT1 + 1] = "ann";
    int codes[2];
    pendingReasonInfo info{};
    char* hosts[1];
    StreamJob(int64_t id, int numCodes, int first, const char* text, const char* host) {
        job.jobId = id;
        job.text1 = user;
        job.req = &request;
        job.kind = 1;
        codes[0] = first;
        codes[1] = first + 1;
        job.numIntList = numCodes;
        // With no codes the list pointer is null, yet the reason information below is set in any
        // case. That lets a test show that the reader drops information which comes without codes.
        job.intList = numCodes > 0 ? codes : nullptr;
        info.i1 = first;
        job.numPending = 1;
        job.pending = &info;
        job.text8 = const_cast<char*>(text);
        hosts[0] = const_cast<char*>(host);
        job.numNames1 = 1;
        job.names1 = hosts;
        // These three members come out of the reader as field62, field6 and field27. Distinct
        // values show that none of them is mixed up with another.
        job.t1 = 1700000062;
        job.i2 = 6;
        job.text2 = const_cast<char*>("twenty-seven");
    }
};

// The reader over records a master sends on a socket pair: reasons through
// the caches, the marker cut, hosts condensed.
TEST(JobInfoRead, ReasonsMarkerAndHostsOfStreamedRecords) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The channel table takes over pair[0], which is closed later through vyq_endjobinfo. The
    // tests close only pair[1], the master's end.
    int chan = chanAdoptSocket_(pair[0], 0);
    ASSERT_GE(chan, 0);
    // The reason caches are keyed by job id and outlive a single read. They start fresh here so
    // that job 12 is not already known, and are reset again at the end for the tests that follow.
    resetJobInfoCaches_(1, 10);
    StreamJob none(11, 0, 1, "plain", "hostA");
    StreamJob first(12, 2, 1, "abcVQRUNJOB[time=1700000000:user=bob]def", "h@c");
    StreamJob second(12, 2, 7, "x", "hostB");
    int left = 2;
    for (StreamJob* one : {&none, &first, &second}) {
        // The count goes out before it is lowered, so the three messages carry 2, 1 and 0. All of
        // them are queued before the first read.
        sendMessage(pair[1], 34, static_cast<uint32_t>(left--), [&](XDR* xdrs, VYRHeader* hdr) {
            return xdr_jobInfoReply(xdrs, &one->job, hdr) != 0;
        });
    }
    groupInfoEnt groups[] = {{const_cast<char*>("remotes"), const_cast<char*>("allremote"), nullptr,
                              0, nullptr, 0, nullptr, 2, 0, 0}};
    groupInfoReply groupList{1, groups};
    jobInfoCond cond{nullptr, &groupList};
    // Setting the channel by hand takes the place of an open request: the reader takes its records
    // from whatever channel is stored here.
    jobInfoChan_ = chan;

    int more = -1;
    jobInfoRec* rec = vyq_readjobinfo_cond(&more, &cond);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    EXPECT_EQ(more, 2);
    // No codes: neither codes nor information, whatever the reply carries.
    EXPECT_EQ(rec->numReasons, 0);
    EXPECT_EQ(rec->reasonTb, nullptr);
    EXPECT_EQ(rec->reasonInfo, nullptr);
    EXPECT_STREQ(rec->jobText, "plain");
    EXPECT_EQ(rec->field28, 0);
    EXPECT_EQ(rec->field34, 0.0f);

    rec = vyq_readjobinfo_cond(&more, &cond);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    EXPECT_EQ(more, 1);
    ASSERT_EQ(rec->numReasons, 2);
    EXPECT_EQ(rec->reasonTb[0], 1);
    ASSERT_NE(rec->reasonInfo, nullptr);
    EXPECT_EQ(rec->reasonInfo->i1, 1);
    // The marker between "abc" and "def" is cut out of the text, and its two values move to
    // runJobTime and runJobUser. In the same record the remote host h@c is condensed to the group
    // name "remotes".
    EXPECT_STREQ(rec->jobText, "abcdef");
    EXPECT_EQ(rec->runJobTime, 1700000000);
    EXPECT_STREQ(rec->runJobUser, "bob");
    ASSERT_EQ(rec->numExHosts, 1);
    EXPECT_STREQ(rec->exHosts[0], "remotes");
    EXPECT_EQ(rec->field62, 1700000062);
    EXPECT_EQ(rec->field6, 6);
    EXPECT_STREQ(rec->field27, "twenty-seven");

    // The second record of job 12 carries the codes 7 and 8, but the reader gives the codes cached
    // under the key "12" by the record before. hostB is not a remote host and keeps its own name.
    rec = vyq_readjobinfo_cond(&more, &cond);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    EXPECT_EQ(more, 0);
    // The key's first codes; its information leaves the cache.
    EXPECT_EQ(rec->reasonTb[0], 1);
    EXPECT_EQ(rec->reasonInfo, nullptr);
    EXPECT_EQ(h_getEnt_(jobReasonInfoCache_, "12"), nullptr);
    EXPECT_STREQ(rec->exHosts[0], "hostB");
    close(pair[1]);
    vyq_endjobinfo();
    resetJobInfoCaches_(1, 1);
}

// What a record gives beyond the first items, by the peer's version: the
// load indices, the values from 18 and 21 (the further host lists condensed
// too), the network requirement from 27, the extension from 34 and the GPUs
// from 35, or 34 when the header says they travel.
TEST(JobInfoRead, LaterItemsFollowThePeersVersion) {
    float sched[] = {1.5f, 2.5f};
    float stop[] = {3.5f, 4.5f};
    char* remote[] = {const_cast<char*>("h@c")};
    char* plain[] = {const_cast<char*>("hostC")};
    char* affinity[] = {const_cast<char*>("a0"), const_cast<char*>("a1")};
    jobAllocRsrc alloc[] = {{const_cast<char*>("hostA"), const_cast<char*>("mem"), 4, 2, affinity}};
    jobGpuBasic basic{};
    basic.model = const_cast<char*>("T4");
    jobGpu first[] = {{0, &basic, nullptr, 0, nullptr, 0}};
    // The second task holds GPU 0 again, listed as a separate entry on the wire, and also GPU 1,
    // which has no basic data. The checks at the end of the loop use this to show that the two
    // entries for GPU 0 become one shared record.
    jobGpu second[] = {{0, &basic, nullptr, 0, nullptr, 0}, {1, nullptr, nullptr, 0, nullptr, 0}};
    jobGpuTask tasks[] = {{0, 1, first, 0, nullptr}, {1, 2, second, 0, nullptr}};
    jobGpuHost gpuHost{const_cast<char*>("hostA"), 0, 2, 0, 2, tasks, 0, nullptr};
    jobGpuAlloc gpus{1, &gpuHost};
    char protocols[] = "mpi";

    // The columns say what must arrive. Version 21 lies below every later step, 33 has the network
    // requirement but no extension, 34 appears with and without the header bit, and 35 brings the
    // GPUs although the bit is cleared.
    struct Case {
        int version;
        bool headerSaysGpus;
        bool network;
        bool ext;
        bool gpus;
    } cases[] = {{21, false, false, false, false},
                 {33, false, true, false, false},
                 {34, false, true, true, false},
                 {34, true, true, true, true},
                 {35, false, true, true, true}};
    groupInfoEnt groups[] = {{const_cast<char*>("remotes"), const_cast<char*>("allremote"), nullptr,
                              0, nullptr, 0, nullptr, 2, 0, 0}};
    groupInfoReply groupList{1, groups};
    jobInfoCond cond{nullptr, &groupList};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.headerSaysGpus ? " with GPUs" : ""));
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        int chan = chanAdoptSocket_(pair[0], 0);
        ASSERT_GE(chan, 0);
        StreamJob one(31, 0, 0, "", "hostA");
        jobInfoReply& job = one.job;
        job.numLoadIdx = 2;
        job.loadSched = sched;
        job.loadStop = stop;
        job.f3 = 0.25f;
        job.f4 = 0.5f;
        job.f5 = 0.75f;
        job.i14 = 14;
        job.i15 = 15;
        job.t9 = 1700000009;
        job.t10 = 1700000010;
        job.numNames2 = 1;
        job.names2 = remote;
        job.numNames3 = 1;
        job.names3 = plain;
        job.text19 = const_cast<char*>("estimate");
        // Read by position: the third value is the priority 3, the fifth the finish time
        // 1700000200, then one resource entry and the GPU allocation.
        job.ext = {1, 2, 3, 1700000100, 1700000200, 1, alloc, &gpus};
        // The network bit is set in options4 together with the network values, so the submission
        // is marked as having a network requirement.
        one.request.options4 = static_cast<int>(VYQ_SUB4_NETWORK);
        one.request.network = {0, 2, 1, protocols};
        one.request.outDir = const_cast<char*>("outdir");
        one.request.cwd = const_cast<char*>("/work");
        one.request.fromHost = const_cast<char*>("subhost");
        job.i3 = 3;
        job.t6 = 1700000006;
        job.t4 = 1700000004;
        job.text9 = const_cast<char*>("nine");
        char* texts[] = {const_cast<char*>("t1"), const_cast<char*>("t2")};
        job.numTextList = 2;
        job.textList = texts;
        for (int g = 0; g < VY_JOB_GROUP_VALUES; ++g) {
            // Each value is its index plus one, so group[13] must read 14. A shift by one position
            // in the decoder would show.
            job.group[g] = g + 1;
        }
        sendMessage(pair[1], c.version, 0, [&](XDR* xdrs, VYRHeader* hdr) {
            bool ok = xdr_jobInfoReply(xdrs, &job, hdr) != 0;
            if (!c.headerSaysGpus) {
                // Clears the bit the coder has set in the header to say that GPUs travel. The body
                // stays as encoded, so at version 34 this bit alone decides whether the reader
                // gives GPU data.
                hdr->reserved0 &= static_cast<uint16_t>(~4);
            }
            return ok;
        });
        jobInfoChan_ = chan;
        jobInfoRec* rec = vyq_readjobinfo_cond(nullptr, &cond);
        ASSERT_NE(rec, nullptr) << vyqerrno;
        ASSERT_EQ(rec->numLoadIndex, 2);
        EXPECT_EQ(rec->loadSched[1], 2.5f);
        EXPECT_EQ(rec->loadStop[0], 3.5f);
        EXPECT_EQ(rec->value18a, 0.25f);
        EXPECT_EQ(rec->value18c, 0.75f);
        EXPECT_EQ(rec->value21b, 15);
        EXPECT_EQ(rec->time21b, 1700000010);
        ASSERT_EQ(rec->numHosts2, 1);
        EXPECT_STREQ(rec->hosts2[0], "remotes");
        // The second further list travels from 30.
        ASSERT_EQ(rec->numHosts3, c.version >= 30 ? 1 : 0);
        if (c.version >= 30) {
            EXPECT_STREQ(rec->hosts3[0], "hostC");
        }
        EXPECT_STREQ(rec->submit.outdir, c.version >= 26 ? "outdir" : "");
        EXPECT_STREQ(rec->cwd, "/work");
        EXPECT_STREQ(rec->fromHost, "subhost");
        EXPECT_EQ(rec->i3, 3);
        EXPECT_EQ(rec->t6, 1700000006);
        EXPECT_EQ(rec->t4, 1700000004);
        EXPECT_STREQ(rec->text9, "nine");
        ASSERT_EQ(rec->numTextList, 2);
        EXPECT_STREQ(rec->textList[1], "t2");
        EXPECT_EQ(rec->group[13], 14);
        // The requirement arrives as values and is handed out as a text. The test looks only for
        // the protocol name in it and so does not fix the rest of the wording.
        if (c.network) {
            ASSERT_NE(rec->submit.network, nullptr);
            EXPECT_NE(std::string(rec->submit.network).find("mpi"), std::string::npos)
                << rec->submit.network;
        } else {
            EXPECT_EQ(rec->submit.network, nullptr);
        }
        // Before 34 the extension's text is "-" and the rest empty.
        EXPECT_STREQ(rec->field81, c.ext ? "estimate" : "-");
        EXPECT_EQ(rec->ext.allocPriority, c.ext ? 3 : 0);
        EXPECT_EQ(rec->ext.allocFinishTime, c.ext ? 1700000200 : 0);
        ASSERT_EQ(rec->ext.allocNumRsrc, c.ext ? 1 : 0);
        if (c.ext) {
            EXPECT_STREQ(rec->ext.allocRsrc[0].rsrc, "mem");
            ASSERT_EQ(rec->ext.allocRsrc[0].numAff, 2);
            EXPECT_STREQ(rec->ext.allocRsrc[0].aff[1], "a1");
        }
        ASSERT_EQ(rec->gpuData != nullptr, c.gpus);
        if (c.gpus) {
            ASSERT_EQ(rec->gpuData->num_hosts, 1);
            const gpuJobHostData& host = rec->gpuData->hData[0];
            EXPECT_STREQ(host.hostname, "hostA");
            ASSERT_EQ(host.num_task, 2);
            ASSERT_EQ(host.tdata[1].ngpus, 2);
            // GPU 0 is one record both tasks hold; GPU 1 has one holder.
            EXPECT_EQ(host.tdata[0].gdata[0], host.tdata[1].gdata[0]);
            EXPECT_EQ(host.tdata[0].gdata[0]->ref, 2);
            EXPECT_EQ(host.tdata[1].gdata[1]->ref, 1);
            ASSERT_NE(host.tdata[0].gdata[0]->bdata, nullptr);
            EXPECT_STREQ(host.tdata[0].gdata[0]->bdata->model, "T4");
        }
        close(pair[1]);
        // Ends the query inside the loop, so that each case starts on a new socket pair with no
        // channel left from the one before.
        vyq_endjobinfo();
    }
}

// Each step of a read is timed under its name when the timing level is
// above the step's.
TEST(JobInfoRead, TheStepsOfARecordLogTheirTimes) {
    LibLog log;
    const int saved = timinglevel;
    // Level 2 is above both L0 and L1, the levels of the four steps looked for below. The saved
    // level is put back right after the read because the variable is global.
    timinglevel = 2;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int chan = chanAdoptSocket_(pair[0], 0);
    ASSERT_GE(chan, 0);
    StreamJob one(32, 0, 0, "", "hostA");
    sendMessage(pair[1], 34, 0, [&](XDR* xdrs, VYRHeader* hdr) {
        return xdr_jobInfoReply(xdrs, &one.job, hdr) != 0;
    });
    jobInfoChan_ = chan;
    EXPECT_NE(vyq_readjobinfo(nullptr), nullptr) << vyqerrno;
    timinglevel = saved;
    close(pair[1]);
    vyq_endjobinfo();
    for (const char* step : {"L0 readNextPacket rtime ", "L1 xdrmem_create rtime ",
                             "L1 xdr_jobInfoReply rtime ", "L1 xdr_destroy rtime "}) {
        EXPECT_TRUE(log.has(step)) << step << "\n" << log.text();
    }
}

// A version-4 master counts sizes in bytes: the fetch divides them by 1024
// whatever unit is configured. The record arrives on a channel of a socket
// pair, as the master would send it.
TEST(JobInfoFetch, AVersionFourPeersSizeLimitsAreDividedBy1024) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int chan = chanAdoptSocket_(pair[0], 0);
    ASSERT_GE(chan, 0);
    int64_t fields[] = {0, 55};
    jobInfoFieldList list{2, fields};
    jobInfoReply job{};
    submitReq request{};
    for (int i = 0; i < SUBMIT_RLIMITS; ++i) {
        // Every limit gets the same value, so the result shows which ones were converted. 4096 /
        // 1024 gives 4 for the sizes, while index 0 is not a size and stays 4096.
        request.rLimits[i] = 4096;
    }
    job.jobId = 9;
    job.req = &request;
    // For this reply the coder needs the field list beside the record, since the list decides
    // which members are written. The reader is given the same two ids.
    jobInfoQueryReply answer{&list, &job};
    sendMessage(pair[1], 4, 0, [&](XDR* xdrs, VYRHeader* hdr) {
        return xdr_jobInfoQueryReply(xdrs, &answer, hdr) != 0;
    });
    jobInfoChan_ = chan;
    int more = -1;
    jobInfoRec* rec = vyq_fetchjobinfo(&more, 2, fields, nullptr);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    EXPECT_EQ(rec->jobId, 9);
    EXPECT_EQ(more, 0);
    // File, data, stack, core, memory and swap; the others as sent.
    for (int i : {1, 2, 3, 4, 5, 8}) {
        EXPECT_EQ(rec->rLimits[i], 4) << i;
    }
    EXPECT_EQ(rec->rLimits[0], 4096);
    close(pair[1]);
    vyq_endjobinfo();
}

// The usage comes as the reader's own copy; a "-" application or queue
// text stands for the text sent before for that name.
TEST(JobInfoRead, UsageIsCopiedAndDashTextsComeFromTheCaches) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int chan = chanAdoptSocket_(pair[0], 0);
    ASSERT_GE(chan, 0);
    resetJobInfoCaches_(1, 10);
    StreamJob first(21, 0, 0, "", "hostA");
    StreamJob second(22, 0, 0, "", "hostA");
    pidInfo pids[] = {{100, 1, 100, 21}, {101, 100, 100, 21}};
    first.job.runRusage.npids = 2;
    first.job.runRusage.pidInfo = pids;
    // A negative time is read back as 0, while the 7 of stime passes unchanged.
    first.job.runRusage.utime = -5;
    first.job.runRusage.stime = 7;
    for (StreamJob* one : {&first, &second}) {
        // Both jobs name the same application and queue. These names are what the second record's
        // "-" texts are looked up by, so different names would find nothing from the first record.
        one->request.app = const_cast<char*>("prof");
        one->request.queue = const_cast<char*>("normal");
    }
    first.job.text11 = const_cast<char*>("application text");
    first.job.text12 = const_cast<char*>("queue text");
    second.job.text11 = const_cast<char*>("-");
    second.job.text12 = const_cast<char*>("-");
    int left = 1;
    for (StreamJob* one : {&first, &second}) {
        sendMessage(pair[1], 34, static_cast<uint32_t>(left--), [&](XDR* xdrs, VYRHeader* hdr) {
            return xdr_jobInfoReply(xdrs, &one->job, hdr) != 0;
        });
    }
    jobInfoChan_ = chan;
    jobInfoRec* rec = vyq_readjobinfo(nullptr);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    ASSERT_EQ(rec->runRusage.npids, 2);
    EXPECT_EQ(rec->runRusage.pidInfo[1].pid, 101);
    EXPECT_EQ(rec->runRusage.utime, 0);
    EXPECT_EQ(rec->runRusage.stime, 7);
    EXPECT_STREQ(rec->appText, "application text");
    rec = vyq_readjobinfo(nullptr);
    ASSERT_NE(rec, nullptr) << vyqerrno;
    // The second record has no processes, so a count of 0 here shows that nothing of the first
    // job's usage is left over.
    EXPECT_EQ(rec->runRusage.npids, 0);
    EXPECT_STREQ(rec->appText, "application text");
    EXPECT_STREQ(rec->queueText, "queue text");
    close(pair[1]);
    vyq_endjobinfo();
    resetJobInfoCaches_(1, 1);
}

// The plain reader divides a version-4 peer's sizes only without a
// configured unit.
TEST(JobInfoRead, AVersionFourPeersSizesFollowTheConfiguredUnit) {
    const int saved = unifiedUnit;
    // With unit 0 the size 8192 is divided by 1024 and reads 8. With unit 2 it stays 8192. Index 0
    // is no size and is the same in both runs.
    for (int unit : {0, 2}) {
        SCOPED_TRACE(unit);
        unifiedUnit = unit;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        int chan = chanAdoptSocket_(pair[0], 0);
        ASSERT_GE(chan, 0);
        StreamJob job(5, 0, 0, "", "hostA");
        for (int& limit : job.request.rLimits) {
            limit = 8192;
        }
        sendMessage(pair[1], 4, 0, [&](XDR* xdrs, VYRHeader* hdr) {
            return xdr_jobInfoReply(xdrs, &job.job, hdr) != 0;
        });
        jobInfoChan_ = chan;
        jobInfoRec* rec = vyq_readjobinfo(nullptr);
        ASSERT_NE(rec, nullptr) << vyqerrno;
        EXPECT_EQ(rec->rLimits[1], unit == 0 ? 8 : 8192);
        EXPECT_EQ(rec->rLimits[0], 8192);
        close(pair[1]);
        vyq_endjobinfo();
    }
    unifiedUnit = saved;
}

TEST(JobInfoLookupTables, ADuplicateStringIdKeepsTheFirstTextAndIsLogged) {
    LibLog log;
    // Entry 9 comes after a duplicate and a null text on purpose: a bad entry is logged and
    // skipped, and the entries behind it are still taken.
    strRefPair pairs[] = {{7, const_cast<char*>("first")},
                          {7, const_cast<char*>("second")},
                          {8, nullptr},
                          {9, const_cast<char*>("nine")}};
    StrRefTable tables[] = {{3, 4, pairs}, {3, 0, nullptr}};
    int ids1[] = {1, 2};
    int ids2[] = {2};
    ReasonMsgConf reasons[] = {{2, ids1, const_cast<char*>("one")},
                               {1, ids2, const_cast<char*>("two")}};
    ResourceMsgConf rsrc[] = {{const_cast<char*>("mem"), 0, const_cast<char*>("no memory")}};
    jobInfoHead head{};
    head.numStrRefs = 2;
    head.strRefTable = tables;
    head.numReasonMsgConf = 2;
    head.reasonMsgConf = reasons;
    head.numRsrcMsgConf = 1;
    head.rsrcMsgConf = rsrc;
    ASSERT_EQ(buildStrRefTab(&head), 0);
    // Both tables are counted although they share the id 3. Only the lookup by id is limited to
    // the first of them.
    ASSERT_EQ(strTabCnt, 2);
    // The tables are hashed by the decimal text of the number, so the id 3 is looked up as "3".
    hEnt* table = h_getEnt_(strRefTabAddr, "3");
    ASSERT_NE(table, nullptr);
    // The first table under the id stays.
    EXPECT_EQ(table->hData, &strRefTab[0]);
    hEnt* seven = h_getEnt_(&strRefTab[0], "7");
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(static_cast<char*>(seven->hData), "first");
    EXPECT_EQ(h_getEnt_(&strRefTab[0], "8"), nullptr);
    EXPECT_NE(h_getEnt_(&strRefTab[0], "9"), nullptr);
    std::string said = log.text();
    EXPECT_NE(said.find("duplicate string id"), std::string::npos) << said;
    EXPECT_NE(said.find("invalid value of refString"), std::string::npos) << said;
    EXPECT_NE(said.find("duplicate string table id"), std::string::npos) << said;

    // Id 2 is in both reason entries. This table keeps the last text for an id, while the string
    // table above keeps the first.
    ASSERT_EQ(buildReasonMsgTab(&head), 0);
    EXPECT_STREQ(static_cast<char*>(h_getEnt_(reasonMsgTab, "1")->hData), "one");
    // A later entry overwrites an earlier one for the same id.
    EXPECT_STREQ(static_cast<char*>(h_getEnt_(reasonMsgTab, "2")->hData), "two");
    ASSERT_EQ(buildRsrcMsgTab(&head), 0);
    EXPECT_STREQ(static_cast<char*>(h_getEnt_(rsrcMsgTab, "mem")->hData), "no memory");

    // Clearing frees the tables and resets pointer and count. A head that brings no tables is then
    // refused with -1, exactly like a null head.
    clearStrRefTabs();
    EXPECT_EQ(strTabCnt, 0);
    EXPECT_EQ(strRefTab, nullptr);
    jobInfoHead none{};
    EXPECT_EQ(buildStrRefTab(&none), -1);
    EXPECT_EQ(buildStrRefTab(nullptr), -1);
}

// A selection of every user's jobs of the ids given.
jobInfoListReq everyUsers(std::vector<int64_t>* ids) {
    jobInfoListReq req{};
    req.userName = const_cast<char*>("all");
    req.numJobIds = static_cast<int>(ids->size());
    // The request points into the caller's vector. The vector must outlive the request and must
    // not grow while it is in use; an empty one is passed as a null list.
    req.jobIds = ids->empty() ? nullptr : ids->data();
    return req;
}

TEST_F(JobInfoQueriesTest, SlotCountsMarkTheStatesTheOptionsDoNotAskFor) {
    startWithTable();
    std::vector<int64_t> none;
    jobInfoListReq req = everyUsers(&none);
    // With options 4 and no job ids, -1 marks a state that was not asked for and 0 a state that
    // was counted and found empty. Job 43 gives the single pending slot.
    req.options = 4;
    jobSlotCounts* counts = vyq_jobslotcounts(&req);
    ASSERT_NE(counts, nullptr) << vyqerrno;
    EXPECT_EQ(counts->run, -1);
    EXPECT_EQ(counts->ssusp, -1);
    EXPECT_EQ(counts->ususp, -1);
    EXPECT_EQ(counts->pend, 1);
    EXPECT_EQ(counts->unknown, 0);
    EXPECT_EQ(counts->prov, 0);
    EXPECT_EQ(counts->psusp, 0);
    // The counts are a block from malloc that the caller frees. The call closes its own channel,
    // so no vyq_endjobinfo is needed after it.
    free(counts);
    EXPECT_EQ(jobInfoChan_, -1);

    // Named jobs: every state counts, whatever the options.
    std::vector<int64_t> ids{41, 43};
    req = everyUsers(&ids);
    req.options = 4;
    counts = vyq_jobslotcounts(&req);
    ASSERT_NE(counts, nullptr) << vyqerrno;
    EXPECT_EQ(counts->run, 1);
    EXPECT_EQ(counts->ssusp, 0);
    EXPECT_EQ(counts->pend, 1);
    free(counts);
    paramList sent{};
    ASSERT_TRUE((lastKept<paramList, xdr_paramList>(*m_master, 161, &sent)));
    // The keys are compared by position, so the order is pinned as well as the names. Selectors
    // that the request leaves unset are expected in the list too, which is why there are 17 for a
    // selection of two jobs.
    const char* keys[] = {"jobListNum",
                          "jobList",
                          "options",
                          "userName",
                          "jobName",
                          "queueName",
                          "hostName",
                          "appName",
                          "jobGroupName",
                          "projectName",
                          "licenseProjectName",
                          "serviceClassName",
                          "jobDescription",
                          "sourceClusterName",
                          "options2",
                          "rusageParam",
                          "rsvId"};
    ASSERT_EQ(sent.numParams, 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_STREQ(sent.params[i].key, keys[i]);
    }
    EXPECT_STREQ(sent.params[0].value, "2");
    EXPECT_STREQ(sent.params[1].value, "41,43");
    EXPECT_STREQ(sent.params[2].value, "4");
    freeParamList(&sent);

    // A master that does not know a state leaves its counter 0.
    m_master->omitSlotEntries({"Slots of PROV jobs", "Slots of run jobs"});
    counts = vyq_jobslotcounts(&req);
    ASSERT_NE(counts, nullptr) << vyqerrno;
    EXPECT_EQ(counts->prov, 0);
    EXPECT_EQ(counts->run, 0);
    EXPECT_EQ(counts->pend, 1);
    free(counts);

    // A refusal brings no counts: no zeros given as an answer.
    m_master->requestSteps(161, {{VqmServer::Step::Reply, 5}});
    EXPECT_EQ(vyq_jobslotcounts(&req), nullptr);
    EXPECT_EQ(vyqerrno, 5);
    EXPECT_EQ(jobInfoChan_, -1);
}

TEST_F(JobInfoQueriesTest, SelectionsPastTheirLimitsAreRefusedBeforeSending) {
    // The limits are not those of the open request: there a queue name is refused at 59
    // characters, here 61 are refused and 60 pass.
    std::string queue(61, 'q');
    std::string cluster(40, 'c');
    std::string user(512, 'u');
    std::string group(4097, 'g');
    char* oneCluster[] = {cluster.data()};
    int64_t id = 41;
    struct Case {
        char* jobInfoListReq::*field;
        std::string* text;
        bool withCluster;
        int error;
    } cases[] = {
        {&jobInfoListReq::queueName, &queue, false, 18},
        // The source cluster is checked first.
        {&jobInfoListReq::queueName, &queue, true, 83},
        {&jobInfoListReq::userName, &user, false, 16},
        {&jobInfoListReq::appName, &queue, false, 255},
        {&jobInfoListReq::projectName, &group, false, 35},
        {&jobInfoListReq::jobDescription, &group, false, 410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        jobInfoListReq req{};
        req.*c.field = c.text->data();
        if (c.withCluster) {
            // The source cluster names run parallel to the job ids, so one id is needed for the
            // one name to be looked at. The queue name is too long as well, and error 83 instead
            // of 18 shows which check comes first.
            req.numJobIds = 1;
            req.jobIds = &id;
            req.sourceClusterNames = oneCluster;
        }
        EXPECT_EQ(checkJobInfoListReq(&req), c.error);
        EXPECT_EQ(vyq_jobslotcounts(&req), nullptr);
        EXPECT_EQ(vyqerrno, c.error);
        // One character less passes.
        c.text->pop_back();
        if (c.withCluster) {
            cluster.pop_back();
        }
        EXPECT_NE(checkJobInfoListReq(&req), c.error);
        // The cases share the queue and group strings, so the length is put back after each one.
        // Which character is added does not matter, since the limits are about length.
        c.text->push_back('x');
        if (c.withCluster) {
            cluster.push_back('c');
        }
    }
    EXPECT_EQ(checkJobInfoListReq(nullptr), 35);
    // Every call above was refused before sending, and the shortened texts went only through the
    // check function.
    EXPECT_EQ(m_master->count(161), 0);
}

TEST_F(JobInfoQueriesTest, TheQueryRequestIsBuiltFromTheSelection) {
    startWithTable();
    // The second id holds 3 in the low 32 bits and 2 in the high ones, and is written into the
    // selection as 3[2]. A plain id such as 1 is written without brackets.
    std::vector<int64_t> ids{1, int64_t{2} << 32 | 3};
    jobInfoListReq list = everyUsers(&ids);
    jobInfoQueryReq req{};
    char* cluster = nullptr;
    // The user "all" adds no clause, and without flags the ten default fields are asked for in the
    // order listed below. Nothing needs the extension, so it stays null.
    ASSERT_EQ(buildJobInfoQueryReq(&req, "all", 0, &list, &cluster, nullptr, 0, 0), 0);
    EXPECT_STREQ(req.reqText, "jobIds=(1,3[2])");
    const int64_t defaults[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 10};
    ASSERT_EQ(req.numFields, 10);
    EXPECT_TRUE(std::equal(defaults, defaults + 10, req.fieldIds));
    EXPECT_EQ(req.extension, nullptr);
    // The same request variable is filled again below, so what the first build allocated has to be
    // freed first.
    freeJobInfoQueryReq(&req);

    // One entry for each job id. The null entry keeps its place as an empty name, which is why the
    // text reads (east,) with the comma.
    char* clusters[] = {const_cast<char*>("east"), nullptr};
    list.sourceClusterNames = clusters;
    list.reasonLevel = 1;
    list.queueName = const_cast<char*>("normal");
    list.rsvId = const_cast<char*>("rsv#1");
    // One flag for each field id, chosen by position: the flags 1, 0, 1 give the fields 0 and 2.
    // They replace the default list.
    const int flags[] = {1, 0, 1};
    ASSERT_EQ(buildJobInfoQueryReq(&req, "ann", 4, &list, &cluster, flags, 3, 2), 0);
    // The text is compared whole, so the spacing and the spelling of every key are pinned as they
    // travel. Queue name and reservation id are not in it; they go as the pairs 29 and 36.
    EXPECT_STREQ(req.reqText,
                 "user=(ann) jobIds=(1,3[2])jobSouceClusterNames=(east,) options=4  options2=2 "
                 " reasonLevel=1 ");
    ASSERT_EQ(req.numFields, 2);
    EXPECT_EQ(req.fieldIds[1], 2);
    EXPECT_STREQ(getValuePair(req.extension, 29), "normal");
    EXPECT_STREQ(getValuePair(req.extension, 36), "rsv#1");
    EXPECT_EQ(getValuePair(req.extension, 11), nullptr);
    // It travels as built.
    ASSERT_NE(vyq_queryjobinfo_ext(&req, nullptr), nullptr) << vyqerrno;
    jobInfoQueryReq sent{};
    ASSERT_TRUE((lastKept<jobInfoQueryReq, xdr_jobInfoQueryReq>(*m_master, 91, &sent)));
    EXPECT_STREQ(sent.reqText, req.reqText);
    EXPECT_STREQ(getValuePair(sent.extension, 29), "normal");
    VYRHeader hdr{};
    xdrFreeByFunc(codeAs<jobInfoQueryReq, xdr_jobInfoQueryReq>, &sent, &hdr);
    EXPECT_EQ(freeJobInfoQueryReq(&req), 0);
    EXPECT_EQ(req.reqText, nullptr);
    EXPECT_EQ(buildJobInfoQueryReq(nullptr, "all", 0, &list, &cluster, nullptr, 0, 0), -1);
}

TEST_F(JobInfoQueriesTest, KeyValueClausesGrowTheirText) {
    // size is the whole allocation and room what is left without the terminator, so an empty text
    // of size 8 has room 7. The caller must keep both in step with the text: strlen + room + 1
    // equals size after each call.
    int size = 8;
    int room = 7;
    char* text = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
    // The clause is 16 characters long and does not fit into 7, so the text has to grow. It is
    // passed by address because the block may move.
    ASSERT_EQ(appendKeyValueText(&text, "queue", "normal", &size, &room), 1);
    EXPECT_STREQ(text, " queue=(normal) ");
    EXPECT_EQ(static_cast<int>(strlen(text)) + room + 1, size);
    ASSERT_EQ(appendKeyValueText(&text, "user", "ann", &size, &room), 1);
    EXPECT_STREQ(text, " queue=(normal)  user=(ann) ");
    // A null key is no error: the call returns 1 and appends nothing. The two calls after it
    // return 0, for a value of 4901 characters and for a negative room, and leave the text as it
    // was.
    EXPECT_EQ(appendKeyValueText(&text, nullptr, "x", &size, &room), 1);
    EXPECT_EQ(appendKeyValueText(&text, "x", std::string(4901, 'v').c_str(), &size, &room), 0);
    int negative = -1;
    EXPECT_EQ(appendKeyValueText(&text, "x", "y", &size, &negative), 0);
    EXPECT_STREQ(text, " queue=(normal)  user=(ann) ");
    free(text);
}

TEST_F(JobInfoQueriesTest, PendingSummaryIsDecodedAlsoUnderNoMatchingJob) {
    startWithTable();
    jobInfoOpenReq req{};
    req.userName = const_cast<char*>("ann");
    // 0x100 is dropped, 0x10000 is kept and 0x10 is added, so 0x10100 travels as 0x10010.
    req.options = 0x10100;
    const jobPendingSummary* summary = vyq_jobpendingsummary(&req);
    ASSERT_NE(summary, nullptr) << vyqerrno;
    EXPECT_EQ(vyqerrno, 0);
    ASSERT_EQ(summary->nMainreasons, 1);
    EXPECT_STREQ(summary->mainreasons[0].reasonmsg, "New job is waiting for scheduling");
    EXPECT_EQ(summary->mainreasons[0].pendjobsnum, 1);
    EXPECT_EQ(jobInfoChan_, -1);
    jobInfoReq sent{};
    ASSERT_TRUE((lastKept<jobInfoReq, xdr_jobInfoReq>(*m_master, 226, &sent)));
    EXPECT_STREQ(sent.userName, "ann");
    // Only the summary's query bits: 16, with 0x10000 kept.
    EXPECT_EQ(sent.options, 0x10010);
    release(&sent);

    // "No matching job": the summary that comes with it is decoded anew.
    req.userName = const_cast<char*>("nobody");
    req.options = 0x1000;
    summary = vyq_jobpendingsummary(&req);
    ASSERT_NE(summary, nullptr) << vyqerrno;
    EXPECT_EQ(vyqerrno, 463);
    EXPECT_EQ(summary->nMainreasons, 0);
    // Another bit: the word goes as it is, 0x1000 adding nothing.
    ASSERT_TRUE((lastKept<jobInfoReq, xdr_jobInfoReq>(*m_master, 226, &sent)));
    // The open request sends the same word as 0x1001, so the two calls do not share this rule.
    EXPECT_EQ(sent.options, 0x1000);
    release(&sent);

    // Another code closes the channel; a body that does not decode leaves it.
    m_master->requestSteps(226, {{VqmServer::Step::Reply, 5}, {VqmServer::Step::Reply, 0, 3}});
    EXPECT_EQ(vyq_jobpendingsummary(&req), nullptr);
    EXPECT_EQ(vyqerrno, 5);
    EXPECT_EQ(jobInfoChan_, -1);
    // The second scripted reply has code 0 but a body that cannot be decoded, hence error 61. The
    // channel is still open afterwards and is left to vyq_endjobinfo in TearDown.
    EXPECT_EQ(vyq_jobpendingsummary(&req), nullptr);
    EXPECT_EQ(vyqerrno, 61);
    EXPECT_GE(jobInfoChan_, 0);
    // A selector past its limit is refused as the open request refuses it.
    std::string queue(59, 'q');
    req.queueName = queue.data();
    EXPECT_EQ(vyq_jobpendingsummary(&req), nullptr);
    EXPECT_EQ(vyqerrno, 18);
}

TEST_F(JobInfoQueriesTest, ExternalSchedulerUsageOfTheNamedJobs) {
    // Writable arrays, because the string list holds pointers to non-const text. Two texts are
    // asked for and the reply brings one record, for the id 41.
    char first[] = "41";
    char other[] = "all";
    char* texts[] = {first, other};
    stringList asked{2, texts};
    jobExtschInfoList reply{};
    ASSERT_EQ(vyq_jobextschinfo(&asked, &reply), 0) << vyqerrno;
    ASSERT_EQ(reply.num, 1);
    EXPECT_EQ(reply.records[0]->jobId, 41);
    freeJobExtschInfoList(&reply);
    EXPECT_EQ(vyq_jobextschinfo(nullptr, &reply), -1);
    EXPECT_EQ(vyq_jobextschinfo(&asked, nullptr), -1);
    m_master->requestSteps(80, {{VqmServer::Step::Reply, 5}, {VqmServer::Step::Reply, 0, 2}});
    // The -5 is the return value for a failed query and not the reply's code negated: the next
    // call also returns -5, while its error is 61. vyqerrno tells the two failures apart, and -1
    // is kept for null arguments.
    EXPECT_EQ(vyq_jobextschinfo(&asked, &reply), -5);
    EXPECT_EQ(vyqerrno, 5);
    EXPECT_EQ(vyq_jobextschinfo(&asked, &reply), -5);
    EXPECT_EQ(vyqerrno, 61);
    // A failed call leaves the reply with no records, so there is nothing to free after it.
    EXPECT_EQ(reply.num, 0);
}

}  // namespace
