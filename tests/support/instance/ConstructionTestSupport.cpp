/*
 * Reads flow fixtures, saves them and builds instances from them, with generators that remember
 * what is registered with them. The test's constructor prepares the XML transcoder, configuration,
 * access tables, agents and generators, so a fixture can be read only once it has run. A test then
 * usually goes from saveFixture to build, and asks a generator for the names or proxies it has
 * collected. Those lists are shared between threads and guarded by each generator's own lock.
 */
#include "support/instance/ConstructionTestSupport.h"

#include <algorithm>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKUtils.h"
#include "common/WKXMLTranscoder.h"
#include "event/WKExceptionType.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowArrayExceptionEventDef.h"
#include "event/WKFlowEventDef.h"
#include "event/WKFlowExceptionEventDef.h"
#include "event/WKFlowExceptionType.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "flow/WKXMLFileSource.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "support/flow/TestAgents.h"

namespace insttest {

namespace {

// Generators under these types leave the text to the job definition's own parser; parseEvent tells
// the other types apart by name.
const char* const kJobTypes[] = {"vyr", "manual", "local", "otherbatch", "script", "link"};

int conditionCode(const std::string& word) {
    for (int code : {WKJobDepConstants::DONE, WKJobDepConstants::EXIT, WKJobDepConstants::START,
                     WKJobDepConstants::END, WKJobDepConstants::NEW, WKJobDepConstants::FAIL}) {
        if (word == WKJobDepConstants::getTypeName(code)) {
            return code;
        }
    }
    throw WKCommonException(18, 3);
}

// Flow and job exceptions have separate name tables, so the same code can stand for different
// words and flowKind must fit the generator. Table names are upper-cased because the caller passes
// the word in upper case. A word not found under codes 0 to 4 throws.
int exceptionCode(const std::string& word, bool flowKind) {
    for (int code = 0; code <= 4; ++code) {
        const char* name = flowKind ? WKFlowExceptionType::exceptionTypeName(code)
                                    : WKExceptionType::exceptionTypeName(code);
        if (WKUtils::toUpper(name) == word) {
            return code;
        }
    }
    throw WKCommonException(18, 3);
}

}  // namespace

Ref<WKEventDef> ParsingGenerator::parseEvent(const std::string& text) {
    if (std::find(std::begin(kJobTypes), std::end(kJobTypes), m_type) != std::end(kJobTypes)) {
        return WKJobEventDef::parseDefinitionText(text, m_type);
    }
    // The size test comes first because size() - 7 is unsigned and would wrap round for a shorter
    // name. "flow_except" has 11 characters, so the comparison starts at 4.
    if (m_type.size() > 7 && m_type.compare(m_type.size() - 7, 7, "_except") == 0) {
        std::list<std::string> parts;
        WKUtils::splitAtChar(text, ',', parts);
        // A word and an item are required, the minutes are not: "Overrun,1:f:j,10" gives minutes
        // "10", "Overrun,1:f:j" an empty string. Parts after the third are ignored.
        if (parts.size() < 2) {
            throw WKCommonException(18, 3);
        }
        auto part = parts.begin();
        const std::string word = WKUtils::toUpper(*part++);
        const std::string item = *part++;
        const std::string minutes = part != parts.end() ? *part : "";
        const bool flowKind = m_type == "flow_except" || m_type == "flowarray_except";
        const int code = exceptionCode(word, flowKind);
        if (m_type == "job_except") {
            return new WKJobExceptionEventDef(item, code, minutes);
        }
        if (m_type == "jobarray_except") {
            return new WKJobArrayExceptionEventDef(item, code, minutes);
        }
        if (m_type == "flow_except") {
            return new WKFlowExceptionEventDef(item, code, minutes);
        }
        // Of the four exception types the test registers, flowarray_except is the one left here.
        return new WKFlowArrayExceptionEventDef(item, code, minutes);
    }
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    // The last test refuses texts such as ")(", for which the length taken below would wrap round.
    if (open == std::string::npos || close == std::string::npos || close < open) {
        throw WKCommonException(18, 3);
    }
    const int code = conditionCode(WKUtils::toUpper(text.substr(0, open)));
    // The item is all the text between the first "(" and the last ")", commas and inner brackets
    // included: "Done(1:f:a(2))" gives "1:f:a(2)".
    const std::string item = text.substr(open + 1, close - open - 1);
    if (m_type == "jobarray") {
        return new WKJobArrayEventDef(item, code);
    }
    if (m_type == "flow") {
        return new WKFlowEventDef(item, code);
    }
    return new WKFlowArrayEventDef(item, code);
}

void ParsingGenerator::registerEvent(const Ref<WKEventDef>& definition) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_registered.push_back(definition);
}

void ParsingGenerator::unregisterEvent(const Ref<WKEventDef>& definition) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Removes every entry equal to the definition, so one call undoes repeated registrations of
    // it. A definition that was not registered changes nothing.
    m_registered.erase(std::remove(m_registered.begin(), m_registered.end(), definition),
                       m_registered.end());
}

void ParsingGenerator::registerProxyEvent(const Ref<WKEventDef>& definition) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Proxies have a list of their own and do not show up in registeredNames.
    m_proxies.push_back(definition);
}

std::vector<std::string> ParsingGenerator::registeredNames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> names;
    for (const Ref<WKEventDef>& definition : m_registered) {
        names.push_back(definition->getItemName());
    }
    return names;
}

std::vector<Ref<WKEventDef>> ParsingGenerator::proxies() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The copy is made under the lock, so the caller can walk through it while other threads go on
    // registering.
    return m_proxies;
}

Ref<WKFlow> readFlowFixture(const std::string& file) {
    WKXMLFileSource source(std::string(WK_SOURCE_DIR) + "/tests/fixtures/flows/" + file);
    Ref<WKFlow> flow;
    source.CreateFlow("temp", flow);
    return flow;
}

ConstructionTest::ConstructionTest() {
    WKXMLTranscoder::init();
    WKCfgMgr::getCfgMgr()->setParam("QN_DTD_DIR", WK_SOURCE_DIR "/resources");
    WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    WKAdminMgr::init();
    registerTestAgents();
    for (const char* type :
         {"vyr", "manual", "local", "otherbatch", "script", "link", "jobarray", "flow", "flowarray",
          "job_except", "jobarray_except", "flow_except", "flowarray_except"}) {
        Ref<ParsingGenerator> generator(new ParsingGenerator(type));
        // The map and the registry get the same generator object, which is how a test sees what
        // the engine registered with it.
        m_generators[type] = generator;
        WKEventGeneratorBase::registerEventGenerator(type, generator);
    }
}

ConstructionTest::~ConstructionTest() {
    // The transcoder was set up first and is released last, after the agents and the
    // administrators.
    WKExecutionAgentBase::cleanupAll();
    WKAdminMgr::cleanup();
    WKXMLTranscoder::cleanup();
}

Ref<WKFlow> ConstructionTest::saveFixture(const std::string& file) {
    Ref<WKFlow> flow = readFlowFixture(file);
    // The owner is set before the save so that the saved definition already carries it.
    flow->setOwner(WKUser("alice"));
    flow->save(false);
    return flow;
}

Ref<WKFlowInstance> ConstructionTest::build(const Ref<WKFlow>& flow, int id,
                                            const std::string& owner) {
    Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
    instance->setId(id);
    // For id 12 and a flow named "f" the name is "12:f". The caller chooses the id, and nothing
    // here checks that it is unused.
    instance->setName(std::to_string(id) + ":" + flow->getName());
    instance->setOwner(owner);
    instance->setupBuiltinVariables();
    instance->initialize(true, true, std::string());
    return instance;
}

}  // namespace insttest
