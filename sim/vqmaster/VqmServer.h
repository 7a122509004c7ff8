// The stand-in master daemon of the batch system: answers the library's
// calls over TCP on the addresses it is given (never the wildcard address).
// A connection opens with the handshake (request 1024, answered 1023); each
// request then gets its reply. Tests run it on a thread with scripted
// faults; later requests are answered as they are added.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "batchlib/comm/xdrBlocks.h"
#include "vyr/Runner.h"
#include "vyr/SimConf.h"

class VqmServer final {
  public:
    struct Options {
        std::vector<std::string> addresses{"127.0.0.1"};
        int port = 0;  // 0: a free one
        // The stand-in batch system's state: job ids come from its counter
        // under its lock, so that its vqsub and this master never hand out
        // one id twice. Without it the ids are this server's own count.
        std::optional<vysim::SimConf> state;
        // The protocol version job records are sent at (an older master).
        int jobRecordVersion = 34;
        // Submissions (requests 1 and 134) start real jobs with the stand-in
        // batch system's runner (state is needed): each runs as the user
        // that the request authenticates, and only as that user.
        bool runJobs = false;
        // Starts the runners of runJobs (made before any thread of the
        // process); without it no job is taken.
        vysim::RunnerLauncher* launcher = nullptr;
        // Each connection is served on a thread of its own, so that one
        // caller's slow request keeps nobody else waiting. Scripted tests
        // keep the one thread, whose delays hold every caller back.
        bool concurrent = false;
    };
    // What a scripted step does with one message.
    struct Step {
        enum Kind { Reply, Close, Silence } kind = Reply;
        int code = 0;       // the reply code
        uint32_t body = 0;  // bytes of body sent behind the header
        // The header's length claims this much instead of the body's size.
        int64_t claimedLength = -1;
        // The reply waits this long (the server answers nothing else meanwhile).
        int delayMs = 0;
    };
    struct Seen {
        int code;
        uint32_t length;
        std::string body;
        uint16_t headerWord;  // the 16-bit field after the version
    };
    // A group of request 7: as the lines "name|options|members|administrators"
    // of vqmaster.groups give it.
    struct Group {
        std::string name;
        int options = 0;
        std::string members;
        std::string admins;
    };
    // A host of request 5: as the lines "name|status|maxJobs|numJobs" of
    // vqmaster.hosts give it.
    struct Host {
        std::string name;
        int status = 1;
        int maxJobs = 0;
        int numJobs = 0;
    };
    // What the last group request asked.
    struct GroupAsk {
        int options = -1;
        std::vector<std::string> names;
        std::string resReq;
        std::string user;
    };

    // A reservation policy of request 48: its four texts.
    struct Policy {
        std::string first, second, third, fourth;
    };
    // What the last policy request asked.
    struct PolicyAsk {
        int options = -1;
        std::vector<std::string> names;
    };

    // A scripted answer to a job submission (request 1): the reply code, the
    // job id (-1: a new one), the queue (empty: the asked queue or "normal"),
    // the text and the index the reply carries.
    struct SubmitAnswer {
        int code = 0;
        int64_t jobId = -1;
        std::string queue;
        std::string text;
        int index = 0;
    };
    // What a submission asked, as the master decoded it.
    struct SubmitSeen {
        std::string user;
        std::string jobName;
        std::string queue;
        std::string flowId;
        std::string cwd;
        std::string projectName;
        std::string command;
        std::string extsched;
        std::string jobFile;  // the job information file's text
        std::vector<std::pair<int, std::string>> pairs;
        int niosPort = 0;
        std::string ticket;  // the forwarded ticket's bytes
        std::string inFile;
        std::string inFileSpool;
        std::string commandSpool;
        std::string requeueText;
        // (exclusion flag, value) of each requeue exit value.
        std::vector<std::pair<int, int>> requeueValues;
        std::string hostFile;
        // (host, slots) of the allocation read from the host file.
        std::vector<std::pair<std::string, int>> allocHosts;
        int numProcessors = 0;
        int maxNumProcessors = 0;
        // (host, path, size) of each staged input file.
        std::vector<std::tuple<std::string, std::string, int64_t>> dataFiles;
    };

    // The batch parameters request 20 is answered with: the defaults of the
    // newer parameters, then fill; the keys in omit are left out of the list.
    struct Parameters {
        std::function<void(struct parameterInfo*)> fill;
        std::vector<std::string> omit;
    };

    // The remote clusters request 24 is answered with, in its extended form
    // (older readers stop after the clusters).
    struct Cluster {
        std::string name;
        // Local and remote queue of each pair.
        std::vector<std::pair<std::string, std::string>> queuePairs;
        std::vector<std::string> applications;
    };
    struct Clusters {
        std::vector<Cluster> clusters;
        int number = 0;
        std::vector<std::pair<std::string, int>> first;
        std::vector<std::pair<std::string, int>> second;
    };

    // A guaranteed resource pool of request 135: its consumers and hosts.
    struct Pool {
        std::string name;
        std::vector<std::string> consumers;
        std::vector<std::string> hosts;
        std::string admins;
    };

    explicit VqmServer(Options options);
    ~VqmServer();
    VqmServer(const VqmServer&) = delete;
    VqmServer& operator=(const VqmServer&) = delete;

    bool start(std::string* error);
    bool serve(std::string* error);
    void stop();
    int port() const { return m_port; }

    // The steps answer the next handshakes, or the next requests of a code,
    // in turn; then they are answered normally again (1023 to a handshake,
    // reply code 0 with no body to a request).
    void handshakeSteps(std::vector<Step> steps);
    void requestSteps(int requestCode, std::vector<Step> steps);

    // The answers go to the next submissions in turn (each request of a pack
    // too), then new ids again.
    void submitAnswers(std::vector<SubmitAnswer> answers);
    std::vector<SubmitSeen> submitsSeen() const;
    // The next pack is answered for its first count requests only, as a
    // master that stopped part way; then packs are answered whole again.
    void shortPackAnswer(int count);

    void setGroups(std::vector<Group> groups);
    void setParameters(Parameters parameters);
    void setClusters(Clusters clusters);
    void setPools(std::vector<Pool> pools);
    // Reads vqmaster.groups; false with the line that is wrong.
    static bool readGroups(const std::string& path, std::vector<Group>* groups, std::string* error);
    GroupAsk lastGroupAsk() const;
    // Request 48 is answered from these: all of them, or those named (reply
    // 208 with the index of the first unknown name).
    void setPolicies(std::vector<Policy> policies);
    // Reads vqmaster.policies (lines name|text|text|text); false with the
    // line that is wrong.
    static bool readPolicies(const std::string& path, std::vector<Policy>* policies,
                             std::string* error);
    // The next answer to request 48, whatever it asks: this code, index and
    // entries.
    void scriptPolicyReply(int code, int index, std::vector<Policy> entries);
    PolicyAsk lastPolicyAsk() const;
    // The text of the compute-unit form's group reply (empty: none).
    void setGroupText(std::string text);
    void setHosts(std::vector<Host> hosts);
    // Reads vqmaster.hosts; false with the line that is wrong.
    static bool readHosts(const std::string& path, std::vector<Host>* hosts, std::string* error);
    // What the last host request asked.
    GroupAsk lastHostAsk() const;

    // The owner of the process at the other end of a TCP connection on this
    // host (the kernel's socket diagnostics for the connection's exact
    // addresses, else its table of TCP sockets), or -1 when it cannot be
    // told (a peer on another host, a socket its sender already closed).
    static long peerUid(int fd);

    // The slot-count answers (request 161) leave these entries out, as a
    // master that does not know those states.
    void omitSlotEntries(std::vector<std::string> keys);

    std::vector<Seen> seen() const;
    // Each request decoded by its coder and encoded again with the header it
    // came with (without the caller's record): for tests, the bytes a
    // faithful coder gives back.
    std::vector<Seen> kept() const;
    int count(int code) const;

    // A live reconfiguration request (136) or each of a pack's (137), as
    // decoded: action, object type, identity and key-value string.
    struct LiveConfSeen {
        int opcode;
        int action;
        int objectType;
        std::string identity;
        std::string settings;
    };
    // The next answers to requests 136 and 137 in turn: the reply code and
    // the text that comes with 430, 431, 432, 453 and a pack's 0. Without
    // one, code 0 and an empty text.
    void liveConfAnswers(std::vector<std::pair<int, std::string>> answers);
    std::vector<LiveConfSeen> liveConfSeen() const;
    // Connections accepted so far, and those open now.
    int connections() const { return m_accepted.load(); }
    int openConnections() const;

  private:
    bool bindAll(std::string* error);
    void loop();
    // A connection taken, and the owner of its other end, asked as it was
    // taken (-1 when this master asks no one).
    struct Stream {
        int fd;
        long peer;
    };
    // False when the connection is to be closed.
    bool handle(const Stream& stream);
    // Serves one connection until it ends or the server stops (concurrent).
    void serveConnection(Stream stream);
    // Keeps a connection just accepted, or closes it unread.
    void take(int fd);
    void forgetStream(int fd);
    Step nextStep(int code);
    // The body of the answer to a group request and its reply code.
    int answerGroups(const struct VYRHeader& req, const std::string& body, std::string* out);
    // The answer to a host request: the hosts asked for, with the host
    // groups in the summary form; 23 (or 251 for a group) with the index of
    // a name it does not know. flags: the reply header's flag word.
    int answerHosts(const struct VYRHeader& req, const std::string& body, std::string* out,
                    uint16_t* flags);
    // Decodes the caller's record and the request into the record, and keeps
    // the request encoded again; false (the record released) when it does
    // not decode.
    // Requests sent without a caller's record (withCaller false) carry the
    // request alone.
    bool decodeKept(const struct VYRHeader& req, const std::string& body, vyXdrFunc_ coder,
                    void* record, std::string* user = nullptr, bool withCaller = true);
    int answerPolicies(const struct VYRHeader& req, const std::string& body, std::string* out);
    // Keeps what a submission asked; the scripted answer when one is left.
    std::optional<SubmitAnswer> noteSubmit(const std::string& user, const struct submitReq& asked);
    // A job taken in whose runners start once its reply is on its way: the
    // caller does not wait for the forks, and the locks stay held until then.
    struct StartLater {
        std::unique_lock<std::mutex> jobs;
        vysim::TakenJob taken;
    };
    // The answer to a job submission: a new id and the queue.
    // peer: the connection's owner (-1 when unknown).
    int answerSubmit(const struct VYRHeader& req, const std::string& body, std::string* out,
                     long peer, StartLater* later);
    // A pack of submissions: one reply and one code a request.
    int answerPack(const struct VYRHeader& req, const std::string& body, std::string* out,
                   long peer);
    // Adding (a new id), removing and modifying a reservation; request 47
    // lists the reservations added and not removed.
    int answerReservation(const struct VYRHeader& req, const std::string& body, std::string* out);
    int listReservations(const struct VYRHeader& req, std::string* out);
    // The batch parameters through the list builder.
    int answerParameters(const struct VYRHeader& req, const std::string& body, std::string* out);
    // The named clusters (all when none is named); unknown names are left out.
    int answerClusters(const struct VYRHeader& req, const std::string& body, std::string* out);
    // The pools named (all for none), with the header flags the reply needs.
    int answerPools(const struct VYRHeader& req, const std::string& body, std::string* out,
                    uint16_t* flags);
    // Running a job at once: 0 for a request that names hosts.
    int answerRunJob(const struct VYRHeader& req, const std::string& body);
    // The external scheduler information of the job ids asked for.
    int answerExtsched(const struct VYRHeader& req, const std::string& body, std::string* out);
    // The job queries (open and by fields): the request kept; the open one
    // answers a head naming the jobs of the batch system's table it selects,
    // then in trailing one record a message, the count still to come in the
    // header's last word, and an empty message at the end.
    int answerJobQuery(const struct VYRHeader& req, const std::string& body, std::string* out,
                       std::string* trailing);
    // The job query by parameter list: the request kept, the count of its
    // entries answered as "numParams".
    int answerJobParams(const struct VYRHeader& req, const std::string& body, std::string* out);
    // The pending-reason summary of the jobs the open request selects (a
    // reason shared by the pending ones); 463 and an empty summary when it
    // selects none.
    int answerPendingSummary(const struct VYRHeader& req, const std::string& body,
                             std::string* out);
    // A user's vqkill, vqstop or vqresume run on the batch system's table for
    // the owner of its connection (peer; -1 when unknown, refused): the
    // command's exit status and output.
    int answerControl(const struct VYRHeader& req, const std::string& body, std::string* out,
                      long peer);
    // A new job id; -1 when the counter cannot be had.
    int64_t nextJobId();
    // Takes a submission in as a job of the batch system and starts it (with
    // later, leaves the start to the caller): its id, or -1 with the reply
    // code in *code. peer: the owner of the connection it came on (-1 when
    // unknown).
    int64_t takeJob(const std::string& user, const struct submitReq& asked, long peer, int* code,
                    StartLater* later = nullptr);

    Options m_options;
    int m_port = 0;
    std::vector<int> m_listen;
    int m_wake[2] = {-1, -1};
    int m_wakeError = 0;
    std::thread m_thread;
    // The connections served on threads of their own that have not ended
    // (under m_mutex); m_idle is told when one ends.
    int m_active = 0;
    std::condition_variable m_idle;
    // Jobs are taken in one at a time, and their runners start in the order
    // of their ids.
    std::mutex m_jobMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    std::vector<Step> m_handshake;
    std::map<int, std::vector<Step>> m_scripted;
    std::vector<Seen> m_seen;
    std::vector<Seen> m_kept;
    int64_t m_lastJobId = 0;
    int m_lastRsv = 0;
    // The reservations added: id, then the user text, hosts and window.
    struct Reservation {
        std::string id;
        std::string users;
        std::vector<std::string> hosts;
        std::string window;
    };
    std::vector<Reservation> m_rsvs;
    std::vector<Stream> m_streams;
    std::vector<Group> m_groups;
    GroupAsk m_groupAsk;
    std::vector<Policy> m_policies;
    PolicyAsk m_policyAsk;
    struct PolicyScript {
        int code;
        int index;
        std::vector<Policy> entries;
    };
    std::optional<PolicyScript> m_policyScript;
    std::vector<SubmitAnswer> m_submitAnswers;
    int m_shortPack = -1;
    std::vector<SubmitSeen> m_submitsSeen;
    std::string m_groupText;
    std::vector<Host> m_hosts;
    GroupAsk m_hostAsk;
    Parameters m_parameters;
    Clusters m_clusters;
    std::vector<Pool> m_pools;
    std::vector<std::pair<int, std::string>> m_liveConfAnswers;
    std::vector<LiveConfSeen> m_liveConfSeen;
    int answerLiveConf(const struct VYRHeader& req, const std::string& body, std::string* out);
    std::vector<std::string> m_slotOmit;
};
