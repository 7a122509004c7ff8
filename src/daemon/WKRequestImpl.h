#pragma once

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>

#include "common/Referable.h"
#include "daemon/WKInputStream.h"
#include "security/WKEauthCredentials.h"
#include "security/WKUser.h"

// One request read from a connection: the request line, the header fields, the
// caller and the body's input source. The constructor does the whole reading.
class WKRequestImpl : public Referable {
  public:
    explicit WKRequestImpl(int socket);
    virtual ~WKRequestImpl() = default;
    WKRequestImpl(const WKRequestImpl&) = delete;
    WKRequestImpl& operator=(const WKRequestImpl&) = delete;

    const std::string& getServiceCode() const { return m_serviceCode; }
    const std::string& getOperation() const { return m_operation; }
    const std::string& getContentOwner() const { return m_contentOwner; }
    std::string getParam(const std::string& name) const;
    WKInputStream* getInputStream() const { return m_body.get(); }
    const WKUser& getUser() const { return m_user; }
    WKUser& getUser() { return m_user; }
    double getClientVersion() const { return m_clientVersion; }
    int getUID() const { return m_uid; }
    int getGID() const { return m_gid; }
    const WKEauthCredentials& getCredentials() const { return m_credentials; }
    const struct sockaddr_storage& getPeerAddress() const { return m_peer; }
    int getContentLength() const { return m_contentLength; }
    bool isExternalLogin() const { return m_externalLogin; }
    bool isHNXLogin() const { return m_hnxLogin; }
    bool isSSOLogin() const { return m_ssoLogin; }
    bool isShutdownRequest() const { return m_shutdown; }

    std::string readHTTPHeader(int socket);
    void parseHeader(const std::string& header);
    static void getHeaderField(const std::string& header, const std::string& name,
                               std::string& value);

    // The whole header must arrive within this many seconds.
    static constexpr int kHeaderSeconds = 60;
    // A larger body is refused: no request of this protocol comes near it, and a
    // client must not make the daemon wait for or hold gigabytes.
    static constexpr long kMaxContentLength = 64L * 1024 * 1024;
    // A longer header is refused: the fields the daemon reads fit in a fraction
    // of it, and a client must not grow a header in memory for a whole minute.
    static constexpr size_t kMaxHeaderLength = 64 * 1024;

  private:
    std::string m_operation;
    std::string m_serviceCode;
    std::string m_contentOwner;
    double m_clientVersion = 0;
    WKUser m_user;
    int m_uid = 0;
    int m_gid = 0;
    WKEauthCredentials m_credentials;
    std::map<std::string, std::string> m_params;
    std::unique_ptr<WKInputStream> m_body;
    int m_socket;
    struct sockaddr_storage m_peer {};
    int m_contentLength = 0;
    bool m_externalLogin = false;
    bool m_hnxLogin = false;
    bool m_ssoLogin = false;
    bool m_shutdown = false;
};
