// The request tool: sends one request to a running wksrv and prints the answer.
//   wkrequest [-h host] [-p port] [-u user] [-c file] [-e] [-v] [-r] SERVICE BODY
//   wkrequest [-h host] [-p port] [-u user] [-c file] [-e] [-v] [-r] -f FILE SERVICE
//   wkrequest -p 1966 WKServerInfoService '<WK_GetJID/>'
// It prints the answer's body (the whole answer with -v) and ends with 0 for
// status 200, 1 for any other status (and with -r for an answer whose
// "return" is not 0), and 2 when it could not ask or got no whole answer: a
// wrong command line, a body file it cannot read, a daemon it cannot reach, a
// port held by an account a credential may not go to, an answer cut short.
// Without -c it sends the credential that scripts/run.sh made for the account
// that started the daemon asked, when the request names that account.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/WKSettings.h"
#include "common/WKSocketPeer.h"
#include "common/WKXMLTranscoder.h"
#include "common/WKXMLUtils.h"
#include "daemon/WKCrypto.h"
#include "daemon/WKLoginChecks.h"
#include "daemon/WKXMLParser.h"

namespace {

const char* const kUsage =
    "usage: wkrequest [options] SERVICE BODY\n"
    "       wkrequest [options] -f FILE SERVICE\n"
    "Sends one request to a running wksrv and prints the body of its answer.\n"
    "  -h HOST   the daemon's host (default 127.0.0.1)\n"
    "  -p PORT   the daemon's port (default 1966)\n"
    "  -u USER   the user named in the request (default $USER, else root)\n"
    "  -f FILE   take the body from FILE; -f - reads it from standard input\n"
    "  -c FILE   send the user's credential, the first line of FILE, for a daemon\n"
    "            that checks callers (a file, so that no process list shows it);\n"
    "            without -c, the credential scripts/run.sh made for the account\n"
    "            that started the daemon (RUN/etc/credential) is sent when USER is\n"
    "            that account and the daemon asked is RUN's (its port, this host),\n"
    "            RUN being $WK_RUN_DIR, build/run below the current folder, or the\n"
    "            run folder beside the tool's own (build/run for build/release)\n"
    "  --to-another-host\n"
    "            send the credential of -c to a daemon on another host too, whose\n"
    "            port this host cannot tell the holder of: only where the network\n"
    "            between the hosts and the daemon's host are trusted\n"
    "  -e        encipher the request and decipher the answer (QN_ENCRYPTION=true)\n"
    "  -v        print the whole answer: status line, header lines and body\n"
    "  -r        also fail when the answer's return is not 0, and print its\n"
    "            errormessages on standard error, each message's number beside\n"
    "            its text\n"
    "  --help    print this text\n"
    "SERVICE is the service code (WKServerInfoService, WKScheduler, ...); BODY the\n"
    "request document, such as '<WK_GetJID/>'. docs/requests.md lists them all.\n"
    "A credential goes only to a daemon of this host whose port is held by root, by\n"
    "your own account, or by the account of the daemon of RUN when RUN is\n"
    "$WK_RUN_DIR or the run folder beside the tool's own and its address file names\n"
    "the port; to any other nothing is sent (a daemon of another host gets it only\n"
    "with --to-another-host).\n"
    "Exit status: 0 for an answer with status 200, 1 for any other status (with -r\n"
    "also for a return other than 0) and for an answer that is no XML document, 2\n"
    "for a wrong command line, a body file that cannot be read, a port held by an\n"
    "account the credential may not go to, no answer, or an answer that did not\n"
    "arrive whole (what came is printed).\n";

// Seconds the daemon has to answer once the request is sent.
const int kAnswerTimeout = 300;

[[noreturn]] void usageError(const char* problem) {
    fprintf(stderr, "wkrequest: %s\n%s", problem, kUsage);
    exit(2);
}

[[noreturn]] void fail(const std::string& message) {
    fprintf(stderr, "wkrequest: %s\n", message.c_str());
    exit(2);
}

bool readAll(FILE* file, std::string& text) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return ferror(file) == 0;
}

// The whole of an open file, which it closes; false with errno set when it
// cannot be read.
bool readAndClose(FILE* file, std::string& text) {
    bool ok = readAll(file, text);
    int error = errno;
    fclose(file);
    errno = error;
    return ok;
}

// The whole of a file ("-": standard input); what it holds names it in a
// failure ("body", "credential").
std::string readInput(const std::string& path, const std::string& what) {
    std::string text;
    if (path == "-") {
        if (!readAll(stdin, text)) {
            fail("cannot read the " + what + " from standard input: " + strerror(errno));
        }
        return text;
    }
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr || !readAndClose(file, text)) {
        fail("cannot read the " + what + " file " + path + ": " + strerror(errno));
    }
    return text;
}

// The credential of a file's text: its first line, without the line's end;
// false when it holds a control character, which the one header line the
// daemon reads it from cannot carry.
bool credentialOf(std::string text, std::string& credential) {
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    credential = text;
    return true;
}

std::string readCredential(const std::string& path) {
    std::string credential;
    if (!credentialOf(readInput(path, "credential"), credential)) {
        fail("the credential file " + path + " holds a control character");
    }
    return credential;
}

// Below a run folder of scripts/run.sh: the credential it made for the account
// that started it, and the address file (HOST:PORT) its daemon writes at
// every start.
const char* const kRunCredential = "/etc/credential";
const char* const kRunAddress = "/work/system/server.address";

// The run folder beside the tool's own folder, as build/run lies beside
// build/release; empty when the tool cannot tell where it lies.
std::string runFolderBesideTool() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return std::string();
    }
    const std::string tool(self, static_cast<size_t>(length));
    return tool.substr(0, tool.rfind('/')) + "/../run";
}

// The run folders looked in for a credential, in order: the one WK_RUN_DIR
// names, as it named run.sh's; build/run below the current folder, where the
// README's commands are typed; the run folder beside the tool's own folder.
std::vector<std::string> runFolders() {
    std::vector<std::string> folders;
    const std::string named = WKEnvironment::WK_RUN_DIR.value();
    if (!named.empty()) {
        folders.push_back(named);
    }
    folders.push_back("build/run");
    const std::string beside = runFolderBesideTool();
    if (!beside.empty()) {
        folders.push_back(beside);
    }
    return folders;
}

// Whether the daemon a connection reached runs on this host: over the
// loopback interface, or at the address the connection left from, as a
// connection to one of this host's own addresses does. A credential of this
// host's run folder goes to no other.
bool reachesThisHost(int s) {
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        return false;
    }
    if (WKIsLoopbackPeer(peer)) {
        return true;
    }
    if (peer.ss_family == AF_INET && local.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(local).sin_addr.s_addr;
    }
    if (peer.ss_family == AF_INET6 && local.ss_family == AF_INET6) {
        return memcmp(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr,
                      &reinterpret_cast<const sockaddr_in6&>(local).sin6_addr,
                      sizeof(in6_addr)) == 0;
    }
    return false;
}

// The whole of a regular file, and its owner; false when it cannot be read.
bool readRegular(const std::string& path, std::string& text, uid_t& owner) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    FILE* file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "r") : nullptr;
    if (file == nullptr) {
        close(fd);
        return false;
    }
    owner = info.st_uid;
    return readAndClose(file, text);
}

// Whether the run folder's address file, which its daemon writes at every
// start, names the port: the daemon asked is that folder's. The file's owner
// is the account that daemon runs as.
bool addressNamesPort(const std::string& folder, const std::string& port, uid_t& owner) {
    std::string address;
    if (!readRegular(folder + kRunAddress, address, owner)) {
        return false;
    }
    const size_t colon = address.rfind(':');
    return colon != std::string::npos && atol(address.c_str() + colon + 1) == atol(port.c_str());
}

// The credential run.sh made in the run folder, when the daemon asked is that
// folder's and the user is the account the credential is for, which owns the
// file and alone can read it.
bool runFolderCredential(const std::string& folder, const std::string& port,
                         const std::string& user, std::string& credential) {
    uid_t daemon = 0;
    uid_t owner = 0;
    std::string text;
    return addressNamesPort(folder, port, daemon) &&
           readRegular(folder + kRunCredential, text, owner) &&
           WKSocketPeer::accountName(owner) == user && credentialOf(text, credential) &&
           !credential.empty();
}

// The accounts, besides root and the caller's own, whose process may hold
// the port a credential goes to: that of the daemon of the run folder that
// WK_RUN_DIR names, or of the one beside the tool, when its address file
// names the port. A run folder below the current folder vouches for nobody:
// any account may have made one where the tool happens to be typed.
std::vector<long> runFolderDaemons(const std::string& port) {
    std::vector<long> accounts;
    for (const std::string& folder : {WKEnvironment::WK_RUN_DIR.value(), runFolderBesideTool()}) {
        uid_t owner = 0;
        if (!folder.empty() && addressNamesPort(folder, port, owner)) {
            accounts.push_back(static_cast<long>(owner));
        }
    }
    return accounts;
}

// Stops the tool, with nothing sent, unless the port the connection reached
// is held by an account that may receive the credential: a daemon that is
// down leaves its port to whoever takes it next.
void checkHolder(int s, const std::string& where, const std::string& port, bool anotherHost) {
    const long holder = WKSocketPeer::holderOf(s);
    // The operator's word for a daemon on another host, whose holder no
    // kernel of this host can tell; a port of this host is always checked.
    if (holder < 0 && anotherHost && !reachesThisHost(s)) {
        return;
    }
    const std::vector<long> daemons = runFolderDaemons(port);
    if (WKSocketPeer::mayReceive(holder, daemons)) {
        return;
    }
    if (holder < 0) {
        fail("nothing was sent to " + where +
             ": who holds that port cannot be told (this host's kernel knows the owners of its "
             "own sockets only), and a credential goes only to a daemon whose port its own "
             "account holds (--to-another-host sends it to a daemon of another host)");
    }
    std::string expected = "root";
    const long self = static_cast<long>(geteuid());
    if (self != 0) {
        expected += ", " + WKSocketPeer::accountName(self);
    }
    for (long daemon : daemons) {
        if (daemon != 0 && daemon != self) {
            expected += ", " + WKSocketPeer::accountName(daemon);
        }
    }
    fail("nothing was sent to " + where + ": its port is held by the account " +
         WKSocketPeer::accountName(holder) + ", and a credential goes only to the daemon's (" +
         expected + "; a daemon of another account is named by its run folder, in WK_RUN_DIR)");
}

// What an answer document says about the outcome: its "return" (empty when
// it has none) and the texts of its "errormessages", in either of their two
// forms (one "item" per exception, or a plain text).
struct Outcome {
    bool readable = false;
    std::string code;
    std::vector<std::string> messages;
};

std::string textOf(const xercesc::DOMNode* node) {
    return node == nullptr ? std::string() : WKXMLTranscoder::toString(node->getTextContent());
}

const xercesc::DOMElement* childNamed(const xercesc::DOMNode* parent, const std::string& name) {
    for (const xercesc::DOMNode* n = parent->getFirstChild(); n != nullptr;
         n = n->getNextSibling()) {
        if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            WKXMLUtils::getNodeName(n) == name) {
            return static_cast<const xercesc::DOMElement*>(n);
        }
    }
    return nullptr;
}

void collectMessages(const xercesc::DOMElement* list, std::vector<std::string>& messages) {
    bool items = false;
    for (const xercesc::DOMNode* n = list->getFirstChild(); n != nullptr; n = n->getNextSibling()) {
        if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            WKXMLUtils::getNodeName(n) == "item") {
            items = true;
            std::string text = textOf(childNamed(n, "ErrorMessage"));
            std::string code = textOf(childNamed(n, "ErrorCode"));
            if (!text.empty()) {
                // The message's number beside its text: the number is what
                // the catalogue and the documentation are searched by.
                messages.push_back(code.empty() ? text : code + ": " + text);
            }
        }
    }
    std::string plain = items ? std::string() : textOf(list);
    if (!plain.empty()) {
        messages.push_back(plain);
    }
}

Outcome readOutcome(const std::string& body) {
    Outcome outcome;
    try {
        xercesc::XMLPlatformUtils::Initialize();
        WKXMLTranscoder::init();
        {
            WKXMLParser parser;
            xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(body.data()),
                                              body.size(), "answer");
            parser.parse(source);
            const xercesc::DOMDocument* document = parser.getDocument();
            const xercesc::DOMElement* root =
                document != nullptr ? document->getDocumentElement() : nullptr;
            if (parser.getErrorCount() == 0 && root != nullptr) {
                outcome.readable = true;
                outcome.code = textOf(childNamed(root, "return"));
                for (const xercesc::DOMNode* n = root->getFirstChild(); n != nullptr;
                     n = n->getNextSibling()) {
                    if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
                        WKXMLUtils::getNodeName(n) == "errormessages") {
                        collectMessages(static_cast<const xercesc::DOMElement*>(n),
                                        outcome.messages);
                    }
                }
            }
        }
        WKXMLTranscoder::cleanup();
        xercesc::XMLPlatformUtils::Terminate();
    } catch (...) {
        outcome.readable = false;
    }
    return outcome;
}

// Whether the text ends where its root element closes, blanks aside: a
// document that does not was cut short, one that does but cannot be read is
// no XML document.
bool endsWithItsRoot(const std::string& text) {
    const size_t last = text.find_last_not_of(" \t\r\n");
    size_t open = text.find('<');
    // Past the declaration, comments and a document type.
    while (open != std::string::npos && open + 1 < text.size() &&
           (text[open + 1] == '?' || text[open + 1] == '!')) {
        open = text.find('<', open + 1);
    }
    if (last == std::string::npos || open == std::string::npos) {
        return false;
    }
    const size_t nameEnd = text.find_first_of(" \t\r\n/>", open + 1);
    if (nameEnd == std::string::npos || nameEnd == open + 1) {
        return false;
    }
    const std::string closing = "</" + text.substr(open + 1, nameEnd - open - 1) + ">";
    if (last + 1 >= closing.size() &&
        text.compare(last + 1 - closing.size(), closing.size(), closing) == 0) {
        return true;
    }
    // A root without content: <NAMEResponse/>.
    return text.find('>', nameEnd) == last && text[last - 1] == '/';
}

// A connected socket to the first address of the host that accepts.
int connectTo(const std::string& host, const std::string& port) {
    const std::string where = host + ":" + port;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
    if (rc != 0) {
        fail("cannot find " + where + ": " + gai_strerror(rc));
    }
    int error = 0;
    int s = -1;
    for (addrinfo* a = addresses; a != nullptr && s < 0; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            close(s);
            s = -1;
        } else if (s < 0) {
            error = errno;
        }
    }
    freeaddrinfo(addresses);
    if (s < 0) {
        fail("cannot connect to " + where + ": " + strerror(error));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    std::string port = "1966";
    std::string user = WKEnvironment::USER.value();
    if (user.empty()) {
        user = WKEnvironment::USER.defaultText();
    }
    std::string bodyFile;
    bool haveBodyFile = false;
    std::string credentialFile;
    bool encrypt = false;
    bool verbose = false;
    bool judgeReturn = false;
    bool anotherHost = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        std::string opt = argv[i];
        if (opt == "--help") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--to-another-host") {
            anotherHost = true;
        } else if (opt == "-e") {
            encrypt = true;
        } else if (opt == "-v") {
            verbose = true;
        } else if (opt == "-r") {
            judgeReturn = true;
        } else if (opt == "-h" || opt == "-p" || opt == "-u" || opt == "-f" || opt == "-c") {
            if (i + 1 >= argc) {
                usageError(("option " + opt + " needs a value").c_str());
            }
            std::string value = argv[++i];
            if (opt == "-h") {
                host = value;
            } else if (opt == "-p") {
                char* end = nullptr;
                long number = strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || number < 1 || number > 65535) {
                    usageError(("not a port: " + value).c_str());
                }
                port = value;
            } else if (opt == "-u") {
                user = value;
            } else if (opt == "-c") {
                credentialFile = value;
            } else {
                bodyFile = value;
                haveBodyFile = true;
            }
        } else {
            usageError(("unknown option " + opt).c_str());
        }
    }
    const int positional = argc - i;
    if (positional != (haveBodyFile ? 1 : 2)) {
        usageError(haveBodyFile ? "give the service and no body besides -f"
                                : "give the service and the body");
    }
    const std::string service = argv[i];
    std::string body = haveBodyFile ? readInput(bodyFile, "body") : std::string(argv[i + 1]);
    std::string credential = credentialFile.empty() ? "" : readCredential(credentialFile);

    if (encrypt) {
        std::string channel;
        if (WKCrypto::marshalChannel(body, channel) != 0) {
            fail("cannot encipher the body");
        }
        body = channel;
    }
    const std::string where = host + ":" + port;
    int s = connectTo(host, port);
    // Where the credential sent comes from; empty when none is sent.
    std::string credentialFrom = credentialFile;
    if (credentialFrom.empty() && reachesThisHost(s)) {
        for (const std::string& folder : runFolders()) {
            if (runFolderCredential(folder, port, user, credential)) {
                credentialFrom = folder + kRunCredential;
                break;
            }
        }
    }
    if (!credentialFrom.empty()) {
        checkHolder(s, where, port, anotherHost);
    }
    std::string header = "POST /" + service +
                         " HTTP/1.0\nContent-Length: " + std::to_string(body.size()) +
                         "\nQN-ClientIntVersion: 10.201\n" + "QN-UserName: " + user + "\n";
    if (!credentialFrom.empty()) {
        header += "QN-Credentials: " + credential + "\n";
    }
    if (encrypt) {
        std::string channel;
        if (WKCrypto::marshalChannel(header + "\n", channel) != 0) {
            fail("cannot encipher the header");
        }
        header = channel + "\n\n";
    } else {
        header += "\n";
    }

    const std::string request = header + body;
    size_t sent = 0;
    // A daemon that refuses a request from its header (a body too large, a
    // caller it does not let in) answers and closes before the body is all
    // sent: the send then fails, and the answer waits to be read.
    int sendFailure = 0;
    while (sent < request.size()) {
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            sendFailure = n < 0 ? errno : EPIPE;
            if (sendFailure != EPIPE && sendFailure != ECONNRESET) {
                fail("cannot send the request to " + where + ": " + strerror(sendFailure));
            }
            break;
        }
        sent += static_cast<size_t>(n);
    }
    auto unsentAndUnanswered = [&] {
        fail("cannot send the request to " + where + ": " + strerror(sendFailure) + " after " +
             std::to_string(sent) + " of its " + std::to_string(request.size()) +
             " bytes, and no answer came");
    };
    struct timeval wait {};
    wait.tv_sec = kAnswerTimeout;
    (void)setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    // What ended the answer other than its end: a daemon that stops while it
    // writes leaves the part it wrote.
    int broken = 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            broken = errno;
            if (answer.empty() && sendFailure != 0) {
                unsentAndUnanswered();
            }
            if (answer.empty()) {
                fail("no answer from " + where + ": " + strerror(broken));
            }
            break;
        }
        if (n == 0) {
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(s);

    if (answer.empty() && sendFailure != 0) {
        unsentAndUnanswered();
    }
    if (answer.compare(0, 9, "HTTP/1.0 ") != 0) {
        fail(where + " closed the connection without an answer");
    }
    const int status = atoi(answer.c_str() + 9);
    size_t end = answer.find("\n\n");
    std::string head = end == std::string::npos ? answer : answer.substr(0, end + 2);
    std::string answerBody = end == std::string::npos ? std::string() : answer.substr(end + 2);
    bool deciphered = true;
    if (encrypt && !answerBody.empty()) {
        std::string plain;
        deciphered = WKCrypto::unmarshallChannel(answerBody, plain) == 0;
        if (deciphered) {
            answerBody = plain;
        }
    }
    std::string out = verbose ? head + answerBody : answerBody;
    fwrite(out.data(), 1, out.size(), stdout);
    if (!out.empty() && out.back() != '\n') {
        fputc('\n', stdout);
    }
    fflush(stdout);
    if (status != 200) {
        // A refusal without an answer document: the daemon says why in a
        // header line (407: the request; 400: the service it names).
        static const std::string kField = "\nQN-Refusal: ";
        const size_t at = head.find(kField);
        if (at != std::string::npos) {
            const size_t from = at + kField.size();
            const std::string reason = head.substr(from, head.find('\n', from) - from);
            fprintf(stderr, "wkrequest: the daemon refused the request (status %d): %s\n", status,
                    reason.c_str());
        } else if (status == 407) {
            fprintf(stderr,
                    "wkrequest: the daemon refused the request (status 407): a malformed body, "
                    "an unknown request or a missing parameter; the daemon's log names the "
                    "reason\n");
        } else if (status == 401) {
            // The daemon names only the user; what was sent tells the rest.
            if (credentialFrom.empty()) {
                fprintf(stderr,
                        "wkrequest: the daemon refused the request (status 401): it checks its "
                        "callers, and no credential was sent for %s: name %s's credential "
                        "file with -c (the one scripts/run.sh made for the account that "
                        "started the daemon goes by itself from the top of the tree, or with "
                        "WK_RUN_DIR naming its run folder)\n",
                        user.c_str(), user.c_str());
            } else {
                fprintf(stderr,
                        "wkrequest: the daemon refused the request (status 401): it did not "
                        "accept %s with the credential of %s\n",
                        user.c_str(), credentialFrom.c_str());
            }
        } else if (status == 400) {
            // A header the daemon could not read: most often one side
            // enciphers the channel and the other does not.
            fprintf(stderr,
                    encrypt ? "wkrequest: the daemon refused the request (status 400): it could "
                              "not read the enciphered header; the daemon may not use "
                              "encryption (QN_ENCRYPTION): try without -e\n"
                            : "wkrequest: the daemon refused the request (status 400): it could "
                              "not read the header; a daemon that uses encryption "
                              "(QN_ENCRYPTION=true) needs -e\n");
        } else {
            fprintf(stderr, "wkrequest: the daemon refused the request (status %d)\n", status);
        }
        return 1;
    }
    // An answer carries no length: only its document's end tells that all of
    // it came.
    const Outcome outcome = readOutcome(answerBody);
    if (!outcome.readable) {
        if (!deciphered) {
            fprintf(stderr,
                    "wkrequest: the answer from %s cannot be deciphered: it did not arrive "
                    "whole, or the daemon does not encipher its answers (QN_ENCRYPTION)\n",
                    where.c_str());
            return 2;
        }
        if (broken != 0 || !endsWithItsRoot(answerBody)) {
            fprintf(stderr,
                    "wkrequest: the answer from %s did not arrive whole: %s after %zu bytes, "
                    "before its document ended\n",
                    where.c_str(), broken != 0 ? strerror(broken) : "the connection closed",
                    answer.size());
            return 2;
        }
        fprintf(stderr, "wkrequest: the answer is no XML document; its return cannot be read\n");
        return 1;
    }
    if (!judgeReturn) {
        return 0;
    }
    // An answer without "return" (a successful GetAlarms) has nothing to fail on.
    if (outcome.code.empty() || outcome.code == "0") {
        return 0;
    }
    fprintf(stderr, "wkrequest: the answer's return is %s, not 0%s\n", outcome.code.c_str(),
            outcome.messages.empty() ? "" : ":");
    for (const std::string& message : outcome.messages) {
        fprintf(stderr, "  %s\n", message.c_str());
    }
    return 1;
}
