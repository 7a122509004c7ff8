#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "security/WKCompanionProcess.h"

class WKEauthCredentials;
class WKUser;

// Verifies callers through an external authentication program: "eauth" for
// every caller, "eauth_userpass" for the user name and password of an external
// login. The daemon checks no password itself. Each program is started at the
// first verification that needs it and kept running; one request line and the
// caller's credential bytes go in, one answer byte comes back, "1" accepting.
// Each program serves one verification at a time; verifications that arrive
// together get programs of their own, up to kPrograms, and then wait for one.
class WKEauthManager final {
  public:
    // The account the programs must find when VYR_EAUTH_USER is not set: the
    // batch cluster's first administrator, else its manager. The batch system
    // monitoring answers it; it is installed at start-up, before any request.
    using ClusterAccountSource = std::function<std::string()>;
    static void setClusterAccountSource(ClusterAccountSource source);

    // Start-up: creates whichever manager is missing ("eauth" first) and puts
    // the variables the programs read into the daemon's environment, once,
    // before the service threads start forking.
    static void init();
    // The "eauth_userpass" manager for an external login, else "eauth".
    // Throws WKCommonException 2 when it was not created.
    static WKEauthManager* getEauthManager(bool externalLogin);
    // Shutdown: ends both programs and deletes both managers; nothing when
    // they were never created.
    static void cleanup();

    ~WKEauthManager();
    WKEauthManager(const WKEauthManager&) = delete;
    WKEauthManager& operator=(const WKEauthManager&) = delete;

    // True when the program accepts the caller. The guest passes without one.
    // Throws WKCommonException 2 when the program is started but not connected.
    [[nodiscard]] bool verifyEauth(const WKUser& user, const struct sockaddr_storage& peer,
                                   const WKEauthCredentials& credentials);

    const std::string& getProgramName() const { return m_programName; }

    // The caller's name as the programs and the web portal write it: the user
    // part, preceded by the domain ("." for the local host) and a backslash
    // when the name carried one.
    static std::string qualifiedUserName(const WKUser& user);
    // The request line of one verification, newline included.
    static std::string buildRequestLine(const WKUser& user, const struct sockaddr_storage& peer,
                                        int credentialLength);

    // The most programs of one kind that run side by side.
    static constexpr size_t kPrograms = 4;

  private:
    struct Program;
    // A program of this manager's that no other verification uses.
    class Lease;

    explicit WKEauthManager(const std::string& programName);

    // One verification's exchange with a program the caller holds alone.
    [[nodiscard]] bool exchange(WKCompanionProcess& process, const WKUser& user,
                                const struct sockaddr_storage& peer,
                                const WKEauthCredentials& credentials);
    [[nodiscard]] bool startEauth(WKCompanionProcess& process);
    [[nodiscard]] bool createEauthProcess(WKCompanionProcess& process, const std::string& path,
                                          const std::string& user);
    static void setProgramEnvironment();

    std::string m_programName;
    std::mutex m_programsLock;
    std::condition_variable m_programFree;
    std::vector<std::unique_ptr<Program>> m_programs;
};
