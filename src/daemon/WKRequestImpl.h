#pragma once

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>

#include "common/Ref.h"
#include "common/Referable.h"
#include "daemon/WKInputStream.h"
#include "daemon/WKRequestReader.h"
#include "security/WKEauthCredentials.h"
#include "security/WKUser.h"

// One request read from a connection: the request line, the header fields, the
// caller and the body's input source. The constructor does the whole reading.
class WKRequestImpl : public Referable {
  public:
    explicit WKRequestImpl(int socket);
    // A request the connection listener has gathered: nothing is waited for, the
    // header and the body's start are taken from what the reader holds. For a
    // reader that needs admission the request has no body: only its caller is
    // to be checked.
    explicit WKRequestImpl(const Ref<WKRequestReader>& reader);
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
    // The header as the daemon reads it: the text itself, or its deciphered form
    // under channel encryption (rc: the deciphering's result, 0 otherwise).
    static std::string plainHeader(const std::string& text, int& rc, bool* enciphered = nullptr);
    // A Content-Length value: a plain decimal number within the bound, empty
    // meaning 0; false for anything else.
    [[nodiscard]] static bool parseContentLength(const std::string& text, int& length);
    // A Content-Length value that is a plain decimal number beyond the bound:
    // a body too large for the daemon, rather than a header it cannot read.
    static bool isLengthBeyondLimit(const std::string& text);

    // The whole header must arrive within this many seconds: QN_REQUEST_HEADER_TIMEOUT,
    // or the default when it is missing, not a number or not above 0.
    static int headerSeconds();
    // Seconds a request's body has, from its header's end, to arrive whole.
    static int bodySeconds();
    // A larger body is refused: no request of this protocol comes near it, and a
    // client must not make the daemon wait for or hold gigabytes.
    static constexpr long kMaxContentLength = 64L * 1024 * 1024;
    // A longer header is refused: the fields the daemon reads fit in a fraction
    // of it, and a client must not grow a header in memory for a whole minute.
    static constexpr size_t kMaxHeaderLength = 64 * 1024;
    // A longer user or domain name is refused as a name that cannot be
    // checked: no account has one, and the authentication program's request
    // line, which carries it, has room for names of this size only.
    static constexpr size_t kMaxNameLength = 255;

  private:
    // The header text from what the reader has, or error 15 for a reading
    // that ended without one.
    std::string takeHeader();
    // gathered: the listener gathered the body (else it streams from the socket).
    void makeBody(bool gathered);

    Ref<WKRequestReader> m_reader;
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
