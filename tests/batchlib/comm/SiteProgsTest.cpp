#include "batchlib/comm/siteProgs.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/eauthClient.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/LimFixture.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

// A server directory whose esub, mesub, eexec and egroup are the stand-in
// site program, and eauth the stand-in authentication program; each run is
// recorded in the directory's record file.
class ServerDir {
  public:
    enum Programs { kNone, kLinked, kCopied };
    explicit ServerDir(Programs programs = kLinked) {
        if (programs != kNone) {
            for (const char* name : {"esub", "mesub", "eexec", "egroup"}) {
                place(WK_SIM_BIN_DIR "/siteprog", name, programs == kCopied);
            }
            place(WK_SIM_BIN_DIR "/eauth", "eauth", programs == kCopied);
        }
        free(genParams_[GP_VYR_SERVERDIR].paramValue);
        genParams_[GP_VYR_SERVERDIR].paramValue = strdup(m_dir.path().c_str());
        setenv("WK_SIM_SITE_RECORD", record().c_str(), 1);
        setenv("WK_SIM_EAUTH_RECORD", record().c_str(), 1);
        for (const char* name :
             {"WK_SIM_SITE_PRINT", "WK_SIM_SITE_BYTES", "WK_SIM_SITE_EXIT", "WK_SIM_SITE_STDIN",
              "VYQ_SUB_ABORT_VALUE", "WK_SIM_EAUTH_TOKEN", "WK_SIM_EAUTH_MODE", "VYQ_MANAGERID"}) {
            unsetenv(name);
        }
    }
    ~ServerDir() {
        free(genParams_[GP_VYR_SERVERDIR].paramValue);
        genParams_[GP_VYR_SERVERDIR].paramValue = nullptr;
    }
    const std::string& path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string record() const { return m_dir.file("record"); }
    std::string recorded() const { return readFile(record()); }

  private:
    // A copy serves users who cannot reach the build tree.
    void place(const char* target, const char* name, bool copy) {
        if (!copy) {
            ASSERT_EQ(symlink(target, m_dir.file(name).c_str()), 0) << name;
            return;
        }
        writeFile(m_dir.file(name), readFile(target));
        ASSERT_EQ(chmod(m_dir.file(name).c_str(), 0755), 0) << name;
    }
    TempDir m_dir;
};

void setAuth(const char* method) {
    free(genParams_[GP_VYR_AUTH].paramValue);
    genParams_[GP_VYR_AUTH].paramValue = method != nullptr ? strdup(method) : nullptr;
}

std::string currentUser() {
    struct passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "";
}

}  // namespace

TEST(SiteProgs, EsubOutputOfExactly16KiBComesBackWholeAndNoDescriptorLeaks) {
    ServerDir dir;
    setenv("WK_SIM_SITE_BYTES", "16384", 1);
    // A descriptor the caller holds without close-on-exec stays out of the child.
    int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    lenData out{-1, nullptr};
    EXPECT_EQ(runEsub(&out, nullptr), 0);
    close(held);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.len, 16384);
    EXPECT_EQ(out.data[16384], '\0');
    EXPECT_EQ(std::string(out.data), std::string(16384, 'x'));
    free(out.data);
    std::string recorded = dir.recorded();
    EXPECT_NE(recorded.find("esub args= "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" fds=\n"), std::string::npos) << recorded;
}

TEST(SiteProgs, AbortValueDropsTheOutput) {
    struct Case {
        const char* exitCode;
        int result;
        const char* data;  // null: nothing kept
    } cases[] = {
        {"97", -2, nullptr},
        {"0", 0, "hello"},
        {"5", 0, "hello"},
    };
    ServerDir dir;
    setenv("WK_SIM_SITE_PRINT", "hello", 1);
    setenv("VYQ_SUB_ABORT_VALUE", "97", 1);
    for (const Case& c : cases) {
        setenv("WK_SIM_SITE_EXIT", c.exitCode, 1);
        for (auto run : {runEsub, runMEsub_}) {
            lenData out{-1, nullptr};
            EXPECT_EQ(run(&out, nullptr), c.result) << c.exitCode;
            if (c.data == nullptr) {
                EXPECT_EQ(out.data, nullptr);
                EXPECT_EQ(out.len, 0);
            } else {
                ASSERT_NE(out.data, nullptr);
                EXPECT_STREQ(out.data, c.data);
            }
            free(out.data);
        }
    }
}

TEST(SiteProgs, EsubPathsAndArguments) {
    ServerDir dir;
    std::string oldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // An empty directory runs the name through the path search with "-r".
    setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    lenData out{0, nullptr};
    EXPECT_EQ(runEsub(&out, ""), 0);
    EXPECT_EQ(runMEsub_(&out, dir.path().c_str()), 0);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(out.data, nullptr);  // nothing printed
    std::string recorded = dir.recorded();
    EXPECT_NE(recorded.find("esub args=-r "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("mesub args=-r "), std::string::npos) << recorded;

    TempDir empty;
    vyerrno = 0;
    EXPECT_EQ(runEsub(&out, empty.path().c_str()), -1);
    EXPECT_EQ(vyerrno, 77);
}

TEST(SiteProgs, EGroupOutputAndMissingProgram) {
    {
        ServerDir dir;
        setenv("WK_SIM_SITE_PRINT", "alice bob\n", 1);
        char* text = runEGroup("-m", "grp1", nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "alice bob\n");
        free(text);
        EXPECT_NE(dir.recorded().find("egroup args=-m,grp1 "), std::string::npos) << dir.recorded();
        setenv("WK_SIM_SITE_PRINT", "", 1);
        EXPECT_EQ(runEGroup("-u", "grp2", nullptr), nullptr);
    }
    ServerDir bare(ServerDir::kNone);
    char* error = nullptr;
    EXPECT_EQ(runEGroup("-m", "grp1", &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error).rfind("Checking file " + bare.file("egroup") + ", ", 0), 0u)
        << error;
    free(error);
}

TEST(SiteProgs, EexecGetsItsInputAndAnEarlyExitIsNoFault) {
    LibLog log;
    ServerDir dir;
    setenv("WK_SIM_SITE_STDIN", dir.file("stdin").c_str(), 1);
    // Without VYR_EEXEC_USER or VYRUSER, eexec runs as the account of USER.
    unsetenv("VYRUSER");
    setenv("USER", currentUser().c_str(), 1);
    std::string data = "job data\n";
    lenData input{static_cast<int>(data.size()), data.data()};
    EXPECT_EQ(runEexec("", 12, &input, nullptr), 0);
    EXPECT_EQ(readFile(dir.file("stdin")), data);
    EXPECT_NE(dir.recorded().find("eexec args= "), std::string::npos) << dir.recorded();

    // A reader that never reads: the write breaks, this process lives on,
    // and with "-p" the short write is not logged.
    unsetenv("WK_SIM_SITE_STDIN");
    std::string big(4 << 20, 'y');
    lenData bigInput{static_cast<int>(big.size()), big.data()};
    EXPECT_EQ(runEexec("-p", 13, &bigInput, nullptr), 0);
    EXPECT_FALSE(log.has("b_write_fix")) << log.text();
    EXPECT_EQ(runEexec("-r", 14, &bigInput, dir.path().c_str()), 0);
    EXPECT_TRUE(log.has("runEexec: b_write_fix(4194304) failed")) << log.text();
}

TEST(EAuth, ClientCredentialByMethod) {
    struct Case {
        const char* method;
        const char* token;  // what eauth -c prints
        int result;
        int vyerr;
        int kind;
        int len;
        const char* data;
    } cases[] = {
        {"eauth", "tok", 0, 0, 3, 3, "tok"},    {"eauth", "", -1, 79, 3, -7, nullptr},
        {"ident", "tok", 0, 0, 1, -7, nullptr}, {"NONE", "tok", 0, 0, 5, -7, nullptr},
        {"krb", "tok", 0, 0, 0, -7, nullptr},   {nullptr, "tok", 0, 0, 0, -7, nullptr},
    };
    ServerDir dir;
    for (const Case& c : cases) {
        setAuth(c.method);
        setenv("WK_SIM_EAUTH_TOKEN", c.token, 1);
        vyrAuth auth{};
        auth.len = -7;
        vyerrno = 0;
        eauthEnv env{};
        char client[] = "user";
        char server[] = "lim";
        env.client = client;
        env.server = server;
        SCOPED_TRACE(c.method != nullptr ? c.method : "<unset>");
        EXPECT_EQ(runEAuth(&auth, "hostB", &env), c.result);
        EXPECT_EQ(vyerrno, c.vyerr);
        EXPECT_EQ(auth.kind, c.kind);
        EXPECT_EQ(auth.len, c.len);
        EXPECT_EQ(auth.uid, static_cast<int>(getuid()));
        EXPECT_STREQ(auth.vyrUserName, currentUser().c_str());
        if (c.data != nullptr) {
            ASSERT_NE(auth.data, nullptr);
            EXPECT_STREQ(auth.data, c.data);
        } else {
            EXPECT_EQ(auth.data, nullptr);
        }
        free(auth.data);
    }
    std::string recorded = dir.recorded();
    EXPECT_NE(recorded.find("eauth client host=hostB uid=" + std::to_string(getuid()) +
                            " VYR_EAUTH_CLIENT=user VYR_EAUTH_SERVER=lim "
                            "VYR_EAUTH_CLUSTERNAME=<unset>"),
              std::string::npos)
        << recorded;
    setAuth(nullptr);
}

namespace {

// The verifier against the stand-in server, run as the current user.
class Verifier {
  public:
    Verifier() {
        setAuth("eauth");
        resetEAuthServer_();
        setEAuthAdminName_(currentUser().c_str());
        peer.sin_family = AF_INET;
        peer.sin_port = htons(4321);
        peer.sin_addr.s_addr = htonl(0x7f000001);
    }
    ~Verifier() {
        resetEAuthServer_();
        setAuth(nullptr);
    }
    int verify(vyrAuth& auth, const eauthEnv* env = nullptr) {
        return verifyEAuth(&auth, reinterpret_cast<sockaddr*>(&peer), env);
    }
    static vyrAuth record(const char* user, const char* data) {
        vyrAuth auth{};
        auth.uid = 501;
        auth.gid = 20;
        snprintf(auth.vyrUserName, sizeof auth.vyrUserName, "%s", user);
        auth.kind = 3;
        auth.len = static_cast<int>(strlen(data));
        auth.data = const_cast<char*>(data);
        return auth;
    }
    sockaddr_in peer{};
};

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(EAuth, VerificationAnswersAndTheServerIsKept) {
    ServerDir dir;
    LibLog log;
    Verifier verifier;
    vyrAuth auth = Verifier::record("ann lee", "secret-credential");
    EXPECT_EQ(verifier.verify(auth), 0);
    setenv("WK_SIM_EAUTH_MODE", "refuse", 1);  // read by the next server started only
    vyrAuth second = Verifier::record("bob", "x");
    EXPECT_EQ(verifier.verify(second), 0);
    std::string recorded = dir.recorded();
    EXPECT_EQ(countOf(recorded, "eauth start"), 1) << recorded;
    EXPECT_NE(recorded.find("user=ann|lee address=127.0.0.1 port=4321 length=17 client=NULL "
                            "server=NULL aux=NULL status=NULL answer=1"),
              std::string::npos)
        << recorded;
    EXPECT_FALSE(log.has("secret-credential")) << log.text();

    // A refusing server: -1, and the same server answers the next request.
    resetEAuthServer_();
    setEAuthAdminName_(currentUser().c_str());
    EXPECT_EQ(verifier.verify(auth), -1);
    EXPECT_EQ(verifier.verify(second), -1);
    recorded = dir.recorded();
    EXPECT_EQ(countOf(recorded, "eauth start"), 2) << recorded;
    EXPECT_EQ(countOf(recorded, "answer=0"), 2) << recorded;
    EXPECT_TRUE(
        log.has("eauth <501 20 ann|lee 127.0.0.1 4321 17 NULL NULL NULL NULL\n> "
                "len=17 failed, rc=0"))
        << log.text();
}

TEST(EAuth, VerificationEdges) {
    ServerDir dir;
    Verifier verifier;
    vyrAuth auth = Verifier::record("ann", "cred");
    // The comparison with "none" is exact.
    setAuth("NONE");
    EXPECT_EQ(verifier.verify(auth), -1);
    setAuth("none");
    EXPECT_EQ(verifier.verify(auth), 0);
    setAuth("eauth");
    // A request line that does not fit its 256 bytes is refused unsent.
    std::string longClient(300, 'c');
    eauthEnv env{};
    env.client = longClient.data();
    EXPECT_EQ(verifier.verify(auth, &env), -1);
    EXPECT_EQ(dir.recorded().find("eauth start"), std::string::npos);
    // A peer's user name with a line end would start a request of its own.
    vyrAuth injected = Verifier::record("ann\n0 0 root 127.0.0.1 1 0 a b c d", "");
    EXPECT_EQ(verifier.verify(injected), -1);
    EXPECT_EQ(dir.recorded().find("eauth start"), std::string::npos);
    // The no-data mode hands out the server's pipes and writes nothing.
    char noData[] = EAUTH_NO_DATA;
    eauthEnv pipesOnly{};
    pipesOnly.dataMode = noData;
    vyrAuth pipes = auth;
    EXPECT_EQ(verifier.verify(pipes, &pipesOnly), 0);
    EXPECT_GE(pipes.uid, 3);
    EXPECT_GE(pipes.gid, 3);
    EXPECT_NE(pipes.uid, pipes.gid);
    // A verification in a forked child starts a server of its own.
    EXPECT_EQ(verifier.verify(auth), 0);
    pid_t child = fork();
    if (child == 0) {
        _exit(verifier.verify(auth) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string recorded = dir.recorded();
    EXPECT_EQ(countOf(recorded, "eauth start"), 2) << recorded;
    EXPECT_EQ(countOf(recorded, "answer=1"), 2) << recorded;
}

TEST(EAuth, ServerUserWithoutPasswordEntryIsAnError) {
    ServerDir dir;
    Verifier verifier;
    setEAuthAdminName_("no-such-user-wk53");
    vyrAuth auth = Verifier::record("ann", "cred");
    char* argv[] = {const_cast<char*>("eauth"), const_cast<char*>("-s"), nullptr};
    int w = -1;
    int r = -1;
    vyerrno = 0;
    EXPECT_EQ(createPipes(argv, &w, &r, nullptr), -1);
    EXPECT_EQ(vyerrno, 29);
    EXPECT_EQ(verifier.verify(auth), -1);
    // Without a configured or cached user the cluster is asked, and no load
    // daemon answers.
    setEAuthAdminName_("");
    EXPECT_EQ(createPipes(argv, &w, &r, nullptr), -1);
    EXPECT_EQ(dir.recorded().find("eauth start"), std::string::npos);
}

class EAuthServerUser : public LimFixture {};

TEST_F(EAuthServerUser, TheFirstAdministratorWithAnAccountRunsTheServer) {
    LimServer& lim = serve("127.0.0.1", 0, "local");
    LimServer::Tables tables;
    tables.admins = {{"no-such-user-wk53", 901}, {currentUser(), static_cast<int>(getuid())}};
    lim.setTables(tables);
    configure(lim.port(), "");
    ServerDir dir;
    Verifier verifier;
    unsetenv("VYR_EAUTH_USER");
    setEAuthAdminName_("");
    vyrAuth auth = Verifier::record("ann", "cred");
    EXPECT_EQ(verifier.verify(auth), 0);
    std::string recorded = dir.recorded();
    EXPECT_EQ(countOf(recorded, "eauth start"), 1) << recorded;
    EXPECT_NE(recorded.find(" uid=" + std::to_string(getuid()) + " gid="), std::string::npos)
        << recorded;
    EXPECT_EQ(lim.count(9), 1);

    // No administrator has an account: nothing is started.
    resetEAuthServer_();
    setEAuthAdminName_("");
    tables.admins = {{"no-such-user-wk53", 901}};
    lim.setTables(tables);
    char* argv[] = {const_cast<char*>("eauth"), const_cast<char*>("-s"), nullptr};
    int w = -1;
    int r = -1;
    EXPECT_EQ(createPipes(argv, &w, &r, nullptr), -1);
    EXPECT_EQ(countOf(dir.recorded(), "eauth start"), 1);
}

TEST_F(EAuthServerUser, RequestsNameTheMasterOrTheHostDaemonAsTheServer) {
    LimServer& lim = serve("127.0.0.1", 0, "local");
    configure(lim.port(), "");
    ServerDir dir;
    setAuth("eauth");
    setenv("WK_SIM_EAUTH_TOKEN", "tok", 1);
    vyrAuth auth{};
    ASSERT_EQ(authTicketTokens_(&auth, nullptr, nullptr, nullptr), 0) << vyqerrno;
    EXPECT_EQ(auth.kind, 3);
    free(auth.data);
    auth = vyrAuth{};
    authTokenList tokens{3, &auth};
    ASSERT_EQ(authTicketTokens_(&auth, &tokens, "hostB", nullptr), 0) << vyqerrno;
    EXPECT_EQ(tokens.count, 0);
    EXPECT_EQ(tokens.entries, nullptr);
    free(auth.data);
    std::string recorded = dir.recorded();
    EXPECT_NE(recorded.find("VYR_EAUTH_CLIENT=user VYR_EAUTH_SERVER=vqmaster@wkcluster "
                            "VYR_EAUTH_CLUSTERNAME=<unset>"),
              std::string::npos)
        << recorded;
    EXPECT_NE(recorded.find("eauth client host=hostB"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("VYR_EAUTH_CLIENT=user VYR_EAUTH_SERVER=vqhost "
                            "VYR_EAUTH_CLUSTERNAME=wkcluster"),
              std::string::npos)
        << recorded;

    // "none": kind 5 and no data; a query's record: kind 0 and no data.
    setAuth("none");
    auth = vyrAuth{};
    ASSERT_EQ(authTicketTokens_(&auth, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(auth.kind, 5);
    EXPECT_EQ(auth.data, nullptr);
    auth.len = 9;
    ASSERT_EQ(authWithoutEauth_(&auth), 0);
    EXPECT_EQ(auth.kind, 0);
    EXPECT_EQ(auth.len, 0);
    EXPECT_EQ(auth.uid, static_cast<int>(getuid()));
    EXPECT_STREQ(auth.vyrUserName, currentUser().c_str());

    // A preset credential text replaces the program: kind 4, its terminator
    // counted.
    setAuthTokenData_("abc");
    auth = vyrAuth{};
    auth.uid = 77;
    ASSERT_EQ(authTicketTokens_(&auth, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(auth.kind, 4);
    EXPECT_EQ(auth.len, 4);
    EXPECT_EQ(std::string(auth.data, 4), std::string("abc", 4));
    EXPECT_EQ(auth.uid, 77);
    free(auth.data);
    setAuth(nullptr);
}

TEST(EAuth, BlanksAndBars) {
    char text[] = "a b  c|d";
    blankToBar_(text);
    EXPECT_STREQ(text, "a|b||c|d");
    barToBlank_(text);
    EXPECT_STREQ(text, "a b  c d");
    blankToBar_(nullptr);
}

TEST(SiteProgs, RootRunsProgramsWithTheUsersGroupsOnly) {
    if (getuid() != 0) {
        GTEST_SKIP() << "switching users needs root";
    }
    WK_REQUIRE_TEST_ACCOUNTS();
    struct passwd* pw = getpwnam("wkuser");
    ASSERT_NE(pw, nullptr);
    std::string uid = std::to_string(pw->pw_uid);
    std::string gid = std::to_string(pw->pw_gid);
    std::string wkgroup = std::to_string(getgrnam("wkgroup")->gr_gid);
    ServerDir dir(ServerDir::kCopied);
    // The user reaches the programs and writes the record.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    writeFile(dir.record(), "");
    ASSERT_EQ(chmod(dir.record().c_str(), 0666), 0);
    setenv("VYQ_MANAGERID", uid.c_str(), 1);
    setenv("WK_SIM_SITE_PRINT", "members", 1);
    char* text = runEGroup("-m", "grp", nullptr);
    ASSERT_NE(text, nullptr);
    free(text);
    unsetenv("VYQ_MANAGERID");
    std::string recorded = dir.recorded();
    // egroup runs with the user's supplementary groups; none of root's.
    EXPECT_NE(recorded.find("egroup args=-m,grp uid=" + uid + " gid=" + gid + " groups="),
              std::string::npos)
        << recorded;
    size_t groups = recorded.find(" groups=");
    std::string list = recorded.substr(groups + 8, recorded.find(' ', groups + 1) - groups - 8);
    EXPECT_NE(("," + list + ",").find("," + wkgroup + ","), std::string::npos) << list;
    EXPECT_EQ(("," + list + ",").find(",0,"), std::string::npos) << list;

    // The verification server runs as the eauth user, with that user's groups.
    Verifier verifier;
    setEAuthAdminName_("wkuser");
    vyrAuth auth = Verifier::record("ann", "cred");
    EXPECT_EQ(verifier.verify(auth), 0);
    recorded = dir.recorded();
    EXPECT_NE(recorded.find("eauth start pid="), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" uid=" + uid + " gid=" + gid + " groups="), std::string::npos)
        << recorded;
    EXPECT_NE(recorded.find("open_fds=\n"), std::string::npos) << recorded;
}
