// Every test binary initialises the XML library once before any test parses,
// as the daemon does at start-up.
#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

namespace {
class XercesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize("en_US"); }
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};

const ::testing::Environment* const kXerces =
    ::testing::AddGlobalTestEnvironment(new XercesEnvironment);
}  // namespace
