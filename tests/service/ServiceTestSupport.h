#pragma once

// What the service tests share: one request run through a method object as the
// service's dispatcher runs it, and the answer read back as a client reads it.

#include <xercesc/dom/DOM.hpp>

#include <gtest/gtest.h>

#include <string>

#include "common/WKXMLTranscoder.h"
#include "daemon/WKServiceDispatcher.h"
#include "daemon/WKServiceMethod.h"
#include "security/WKUser.h"
#include "support/daemon/DaemonTestSupport.h"

namespace servicetest {

// Every test reads and writes documents through the daemon's transcoder.
class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { WKXMLTranscoder::init(); }
};

// The answer document's text for the request body, from this one method.
inline std::string answer(WKServiceMethod& method, const std::string& body,
                          const std::string& caller = "root") {
    WKServiceDispatcher dispatcher;
    dispatcher.registerMethod(&method);
    daemontest::Parsed request(body);
    daemontest::Document answer = daemontest::newDocument();
    WKUser user(caller);
    dispatcher.invoke(request.document(), answer.get(), &user, 0);
    return daemontest::serialize(answer.get());
}

}  // namespace servicetest
