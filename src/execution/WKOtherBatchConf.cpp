#include "execution/WKOtherBatchConf.h"

#include <map>
#include <utility>

#include <xercesc/dom/DOM.hpp>

#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKOtherBatchConf";

struct Registry {
    Mutex lock;
    bool loaded = false;
    std::map<std::string, Ref<WKOtherBatchConf>> byName;
};

Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

void setText(xercesc::DOMElement* element, const char* name, const std::string& value) {
    if (!value.empty()) {
        element->setAttribute(WKXMLText(name).get(), WKXMLText(WKUtils::escapeXML(value)).get());
    }
}

}  // namespace

void WKOtherBatchConf::registerConfs(const std::list<Ref<WKOtherBatchConf>>& confs) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    r.byName.clear();
    for (const Ref<WKOtherBatchConf>& conf : confs) {
        r.byName[conf->getName()] = conf;
    }
    r.loaded = true;
}

void WKOtherBatchConf::getAllConfs(std::list<Ref<WKOtherBatchConf>>& confs) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    if (!r.loaded) {
        logMessage(kSource, 7, "%s: the other batch systems' configurations are not loaded",
                   "WKOtherBatchConf::getAllConfs");
        throw WKCommonException(2, 3);
    }
    for (const auto& entry : r.byName) {
        confs.push_back(entry.second);
    }
}

void WKOtherBatchConf::cleanup() {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    r.byName.clear();
    r.loaded = false;
}

std::string WKOtherBatchConf::getSubmitOptionsText() const {
    std::string text;
    for (const auto& entry : m_submitOptions) {
        text +=
            entry.first + " " + entry.second.text + " " + std::to_string(entry.second.flag) + ";";
    }
    return text;
}

void WKOtherBatchConf::writeXML(xercesc::DOMElement* element) const {
    setText(element, "Name", m_name);
    setText(element, "Host", m_host);
    setText(element, "User", m_user);
    setText(element, "TmpDir", m_tmpDir);
    element->setAttribute(WKXMLText("QueryInterval").get(),
                          WKXMLText(std::to_string(m_queryInterval)).get());
    element->setAttribute(WKXMLText("TimeOut").get(),
                          WKXMLText(std::to_string(m_connTimeout)).get());
    setText(element, "SubOpt", getSubmitOptionsText());
}
