// The stand-in load information daemon: answers the library's requests over
// UDP and TCP on the addresses it is given (never the wildcard address), on
// one port number for both. Tests run it on a thread with scripted faults;
// sim/lim runs it in the foreground against a run folder's configuration.
#pragma once

#include <stdint.h>

#include <rpc/xdr.h>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct VYRHeader;

class LimServer final {
  public:
    // What the daemon knows of the cluster: the shared file's types, models
    // and resources, the cluster file's hosts and administrators.
    struct Host {
        std::string name;
        std::string type;   // not among the types: sent as the unknown type
        std::string model;  // not among the models: sent as the unknown model
        bool server = true;
        std::vector<std::string> resources;
        int gpus = 0;
    };
    struct Admin {
        std::string name;
        int id = 0;
    };
    struct CpuBind {
        int daemon;
        int tag;
        std::vector<int> cpus;
    };
    struct Tables {
        std::vector<std::string> types{"LINUX64"};
        std::vector<std::pair<std::string, float>> models{{"X86_64", 1.0f}};
        std::vector<std::string> resources;
        // Empty: the master alone, of the first type and model.
        std::vector<Host> hosts;
        std::string manager;
        std::vector<Admin> admins;
        std::vector<CpuBind> cpuBind;
        // Processing units of the local host's topology (request 41); none:
        // the host has no GPU topology.
        int topologyPUs = 0;
        // Shared resources: name, value and the hosts that share it.
        struct Shared {
            std::string name;
            std::string value;
            std::vector<std::string> hosts;
        };
        std::vector<Shared> shared;
        // Other clusters this daemon knows: listed beside its own, each up
        // and managed by the same master when asked for by name.
        std::vector<std::string> remoteClusters;
    };
    struct Options {
        // Every address is bound on its own; the wildcard is refused.
        std::vector<std::string> addresses{"127.0.0.1"};
        int port = 0;  // 0: a port free for UDP and TCP on every address
        std::string clusterName = "wkcluster";
        // What request 5 names as the master: a name, its address; the TCP
        // port is this server's unless redirected.
        std::string masterName;
        std::string masterAddress = "127.0.0.1";
        std::string confFileText;  // served by request 19
        std::string isvMode;       // answer of request 18
        Tables tables;
    };
    // One request as received.
    struct Seen {
        int code;
        bool tcp;
        bool isv;
        std::string from;  // the peer's address
        // When it arrived, in nanoseconds of the real-time clock (the
        // kernel's stamp for a datagram): comparable over every stand-in.
        long long arrival;
    };

    explicit LimServer(Options options);
    ~LimServer();
    LimServer(const LimServer&) = delete;
    LimServer& operator=(const LimServer&) = delete;

    // Binds and starts serving on a thread; false with the reason.
    bool start(std::string* error);
    // Serves on the calling thread until stop() (from a signal handler too).
    bool serve(std::string* error);
    void stop();
    int port() const { return m_port; }

    // Scripted faults. The reply codes given for a request code answer its
    // next requests in turn, then it is answered normally again.
    void replyCodes(int requestCode, std::vector<int> codes);
    // Every UDP reply is preceded by one that carries an earlier refcode.
    void staleFirst(bool on) { m_staleFirst.store(on); }
    // Nothing is answered.
    void silent(bool on) { m_silent.store(on); }
    // Reply 2 (wrong master) names this master; without it, this server.
    void redirectTo(const std::string& name, const std::string& address, int tcpPort);
    // Reply 2 (naming the redirection's master) to every TCP request.
    void alwaysRedirectTcp(bool on) { m_alwaysRedirectTcp.store(on); }

    // The host, load and GPU queries answer every host, whatever was listed.
    void answerEveryHost(bool on) { m_answerEveryHost.store(on); }
    // Replaces what the cluster's queries answer from.
    void setTables(Tables tables);
    // The last decoded host, load or GPU request: what it asked for and the
    // names it listed.
    struct Decision {
        int ofWhat = -1;
        int options = 0;
        int numHosts = 0;
        std::string resReq;
        std::vector<std::string> names;
    };
    Decision lastDecision() const;

    std::vector<Seen> seen() const;
    int count(int requestCode) const;

  private:
    struct Reply {
        int code;
        std::string body;  // encoded body bytes
    };
    bool bindAll(std::string* error);
    void loop();
    void handleDatagram(int fd);
    void handleStream(int fd, std::vector<int>& streams);
    // The reply to one message of n bytes; false when none is sent.
    bool answer(const char* data, int n, bool tcp, const std::string& from, long long stamp,
                std::string* out, std::string* stale);
    int nextCode(int requestCode);
    // The whole reply to a query of the cluster's tables: 1 encoded, 0 when
    // encoding failed, -1 when the code is no such query.
    int answerQuery(int code, uint16_t refcode, XDR* request, VYRHeader* hdr, std::string* out);

    Options m_options;
    int m_port = 0;
    std::vector<int> m_udp;
    std::vector<int> m_listen;
    int m_wake[2] = {-1, -1};
    int m_wakeError = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_staleFirst{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_alwaysRedirectTcp{false};
    std::atomic<bool> m_answerEveryHost{false};
    mutable std::mutex m_mutex;
    std::map<int, std::vector<int>> m_scripted;
    std::vector<Seen> m_seen;
    std::string m_redirectName;
    std::string m_redirectAddress;
    int m_redirectPort = 0;
    Decision m_lastDecision;
};
