#pragma once

#include <ctime>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "security/WKCompanionProcess.h"

class WKEauthCredentials;
class WKUser;

// Hands Kerberos tickets to the renewal program "krbrenewd", which the daemon
// starts, keeps running and talks to over two pipes: tickets that clients
// forward, and ticket requests for users whose password the external
// authentication has just accepted. A periodic health check restarts the
// program when it has ended. The manager exists only when the daemon's real
// user is root; the program's ticket directory is made when it is created.
class WKKrbrenewdManager final {
  public:
    // Forwarded tickets travel as channel text; the channel cipher belongs to
    // the daemon frame above this layer and is handed in at start-up. 0 when
    // the text was deciphered.
    using ChannelDecipher = int (*)(const std::string& channel, std::string& plain);
    static void setChannelDecipher(ChannelDecipher decipher);

    // Start-up: creates the manager when the real user is root and none exists.
    static void init();
    // Throws WKCommonException 2 when the manager was not created.
    static WKKrbrenewdManager* getKrbrenewdManager();
    // After recovery: with ticket forwarding on, starts the program.
    static void start();
    // After recovery: with ticket forwarding on, registers the health check.
    static void registerHealthCheck();
    // Shutdown: ends the program and deletes the manager; nothing when it was
    // never created.
    static void cleanup();

    ~WKKrbrenewdManager() = default;
    WKKrbrenewdManager(const WKKrbrenewdManager&) = delete;
    WKKrbrenewdManager& operator=(const WKKrbrenewdManager&) = delete;

    bool isTGTForwardingOn() const { return m_forwarding; }
    int getCheckIntervalSeconds() const { return m_checkInterval * 60; }
    const std::string& getTicketDirectory() const { return m_ticketDirectory; }

    // Stores a ticket a client forwarded (channel text of comma-separated byte
    // values) when the user's last one is older than the renewal window.
    void processUserTGT(const std::string& ticketText, const WKUser& user);
    // Asks the program for a ticket of the user with the credentials the
    // external authentication accepted, at most once per kinit interval.
    [[nodiscard]] bool kinit(const WKUser& user, const WKEauthCredentials& credentials);
    // Sends a raw ticket; true when the program answered "1".
    [[nodiscard]] bool saveUserTGT(const WKUser& user, const std::string& ticket);
    // The periodic task: restarts an ended program.
    void healthCheck();

  private:
    WKKrbrenewdManager();

    [[nodiscard]] bool startKrbrenewd();
    [[nodiscard]] bool createKrbrenewdProcess(const std::string& path);
    void collectKrbrenewdProcess(bool report);
    void checkConnection();
    void createDir(const std::string& directory);
    // Under the manager's lock: connects when needed; false after 26376,
    // WKCommonException 2 when a started program is still not connected.
    [[nodiscard]] bool ensureConnected(const char* operation);
    // Under the manager's lock: one request line, its bytes and the answer.
    [[nodiscard]] bool exchange(const char* operation, const WKUser& user, const std::string& line,
                                const char* bytes, int count);

    time_t getNextKinitTime(const std::string& userName);
    void setNextKinitTime(const std::string& userName);
    time_t getLastTGTTime(const std::string& userPart);
    void setLastTGTTime(const std::string& userPart);

    // A time per user, with a lock of its own taken for one read or write.
    class TimeTable {
      public:
        time_t get(const std::string& key);  // 0 when absent
        void set(const std::string& key, time_t value);

      private:
        Mutex m_lock;
        std::map<std::string, time_t> m_times;
    };

    Mutex m_lock;
    WKCompanionProcess m_process;
    int m_checkInterval = 15;
    int m_kinitInterval = 21600;
    bool m_forwarding = false;
    TimeTable m_lastTicketTimes;  // by user part: the program took a forwarded ticket
    TimeTable m_nextKinitTimes;   // by user name: the earliest next ticket request
    std::string m_ticketDirectory;
};
