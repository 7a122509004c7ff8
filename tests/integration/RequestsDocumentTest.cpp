// docs/requests.md against the real daemon: every minimal body the document
// gives is accepted as written, every service the daemon registers has one,
// and the document names exactly the requests the services register.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

struct Body {
    std::string service;
    std::string text;
    std::string request;  // the name of its root element
};

// The fenced blocks whose info string is "xml SERVICE": the minimal bodies.
std::vector<Body> documentedBodies() {
    std::ifstream document(std::string(WK_SOURCE_DIR) + "/docs/requests.md");
    static const std::regex opening(R"(^```xml (\w+)\s*$)");
    static const std::regex root(R"(^\s*<([A-Za-z_]\w*))");
    std::vector<Body> bodies;
    std::string line;
    Body* open = nullptr;
    while (std::getline(document, line)) {
        std::smatch match;
        if (open != nullptr) {
            if (line == "```") {
                if (std::regex_search(open->text, match, root)) {
                    open->request = match[1];
                }
                open = nullptr;
            } else {
                open->text += (open->text.empty() ? "" : "\n") + line;
            }
        } else if (std::regex_match(line, match, opening)) {
            bodies.push_back(Body{match[1], "", ""});
            open = &bodies.back();
        }
    }
    return bodies;
}

// The service keys the daemon's one registration function registers.
std::set<std::string> registeredServices() {
    const std::string source = readFile(std::string(WK_SOURCE_DIR) + "/src/WKRegistration.cpp");
    static const std::regex registration(R"re(registerService\(\s*"(\w+)")re");
    std::set<std::string> keys;
    for (std::sregex_iterator it(source.begin(), source.end(), registration), end; it != end;
         ++it) {
        keys.insert((*it)[1]);
    }
    return keys;
}

std::string fileText(const std::string& relative) {
    return readFile(std::string(WK_SOURCE_DIR) + "/" + relative);
}

}  // namespace

TEST(RequestsDocument, EveryMinimalBodyIsAnsweredAndEveryServiceAndRequestIsDocumented) {
    const std::vector<Body> bodies = documentedBodies();
    ASSERT_FALSE(bodies.empty());
    const std::set<std::string> services = registeredServices();
    ASSERT_FALSE(services.empty());

    std::set<std::string> documentedServices;
    std::set<std::string> documentedRequests;
    for (const Body& b : bodies) {
        ASSERT_FALSE(b.request.empty()) << b.text;
        documentedServices.insert(b.service);
        documentedRequests.insert(b.request);
    }
    EXPECT_EQ(documentedServices, services);

    DaemonRunner::Options options;
    // The dispatcher logs each method it registers at this level.
    options.conf["QN_LOG_MASK"] = "LOG_DEBUG2";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // The bodies name the README's first flow and its first instance.
    for (const char* example :
         {"examples/submit-two-job-chain.xml", "examples/trigger-two-job-chain.xml"}) {
        RawResponse r = sendRequest(daemon.port(), "WKScheduler", fileText(example));
        ASSERT_EQ(elementText(r.body, "return"), "0") << example << r.raw;
    }

    std::vector<const Body*> last;
    for (const Body& b : bodies) {
        if (b.request == "WK_Shutdown") {
            last.push_back(&b);
            continue;
        }
        RawResponse r = sendRequest(daemon.port(), b.service, b.text);
        EXPECT_EQ(r.status, 200) << b.service << " " << b.text << "\n" << r.raw;
        EXPECT_NE(r.body.find("<" + b.request + "Response"), std::string::npos) << r.raw;
    }

    static const std::regex registering(R"(Registering method (\S+))");
    const std::string log = daemon.log();
    std::set<std::string> registered;
    for (std::sregex_iterator it(log.begin(), log.end(), registering), end; it != end; ++it) {
        registered.insert((*it)[1]);
    }
    EXPECT_EQ(documentedRequests, registered);

    ASSERT_EQ(last.size(), 1u);
    RawResponse r = sendRequest(daemon.port(), last[0]->service, last[0]->text);
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(elementText(r.body, "return"), "0") << r.raw;
    int status = daemon.waitForExit(60);
    ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
