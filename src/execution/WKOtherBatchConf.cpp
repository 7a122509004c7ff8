#include "execution/WKOtherBatchConf.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <xercesc/dom/DOM.hpp>

#include "common/Mutex.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKOtherBatchConf";

// The table is written at start-up only; the lock keeps a test's second
// load from racing a reader all the same.
struct Table {
    Mutex lock;
    std::map<std::string, Ref<WKOtherBatchConf>> byName;
};

Table& table() {
    static auto* instance = new Table();
    return *instance;
}

std::string otherBatchRoot() {
    std::string envDir;
    (void)WKSettings::QN_ENVDIR.read(envDir);
    return envDir + "/other_batch/";
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void setAttribute(xercesc::DOMElement* element, const char* name, const std::string& value) {
    element->setAttribute(WKXMLText(name).get(), WKXMLText(WKUtils::unescapeXML(value)).get());
}

}  // namespace

std::string WKOtherBatchConf::batchDir(const std::string& name) {
    return otherBatchRoot() + name;
}

void WKOtherBatchConf::load() {
    const std::string root = otherBatchRoot();
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr) {
        return;
    }
    Table& t = table();
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !checkBatchDir(name)) {
            continue;
        }
        Ref<WKOtherBatchConf> conf(new WKOtherBatchConf(name));
        // A system whose settings are incomplete is still listed; its runner
        // refuses to start the monitor program until they are mended.
        (void)conf->readFiles();
        {
            MutexGuard guard(t.lock);
            t.byName[name] = conf;
        }
        logMessage(kSource, 7, "%s : load other batch %s", "WKOtherBatchConf::load", name.c_str());
    }
    closedir(dir);
}

int WKOtherBatchConf::getBatchNames(std::list<std::string>& names) {
    Table& t = table();
    MutexGuard guard(t.lock);
    for (const auto& entry : t.byName) {
        names.push_back(entry.first);
    }
    return static_cast<int>(names.size());
}

void WKOtherBatchConf::getAllConfs(std::list<Ref<WKOtherBatchConf>>& confs) {
    Table& t = table();
    MutexGuard guard(t.lock);
    for (const auto& entry : t.byName) {
        confs.push_back(entry.second);
    }
}

Ref<WKOtherBatchConf> WKOtherBatchConf::getConf(const std::string& name) {
    Table& t = table();
    MutexGuard guard(t.lock);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? Ref<WKOtherBatchConf>() : it->second;
}

void WKOtherBatchConf::cleanup() {
    Table& t = table();
    MutexGuard guard(t.lock);
    t.byName.clear();
}

bool WKOtherBatchConf::checkBatchDir(const std::string& name) {
    const std::string base = batchDir(name);
    return isRegularFile(base + "/submit.sh") && isRegularFile(base + "/control.sh") &&
           isRegularFile(base + "/query.sh") && isRegularFile(base + "/" + "settings.conf");
}

bool WKOtherBatchConf::readConfig() {
    static const char* const kFn = "WKOtherBatchConf::readConfig()";
    const std::string path = batchDir(m_name) + "/" + "settings.conf";
    std::ifstream in(path);
    if (!in) {
        logMessage(kSource, 3, "%s: Open %s failed", kFn, path.c_str());
        return false;
    }
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        WKUtils::trim(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        WKUtils::trim(key);
        WKUtils::trim(value);
        values[key] = value;
    }
    auto found = [&values](const char* key, std::string& value) {
        auto it = values.find(key);
        if (it == values.end()) {
            return false;
        }
        value = it->second;
        return true;
    };
    std::string value;
    if (!found("QN_EE_HOST", value)) {
        logMessage(kSource, 3, "%s : Can't find valid HOST in %s.config", kFn, m_name.c_str());
        return false;
    }
    m_host = value;
    if (!found("QN_EE_USER", value)) {
        logMessage(kSource, 3, "%s : Can't find valid USER in %s.config", kFn, m_name.c_str());
        return false;
    }
    m_user = value;
    if (found("QN_EE_TMP_DIR", value)) {
        m_tmpDir = value;
    }
    if (found("QN_EE_QUERY_INTERVAL", value) && atoi(value.c_str()) > 0) {
        m_queryInterval = atoi(value.c_str());
    }
    if (found("QN_EE_CONN_TIMEOUT", value) && atoi(value.c_str()) > 0) {
        m_timeOut = atoi(value.c_str());
    }
    return true;
}

bool WKOtherBatchConf::readSubmitConfig() {
    std::ifstream in(batchDir(m_name) + "/" + "submit.conf");
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        WKUtils::trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::list<std::string> words;
        WKUtils::splitArguments(words, line);
        if (words.size() != 3) {
            continue;
        }
        auto it = words.begin();
        WKOtherBatchSubmitOption option;
        option.option = *it++;
        option.attribute = *it++;
        const std::string flag = *it;
        std::string first = option.option;
        std::string second = option.attribute;
        WKUtils::trim(first);
        WKUtils::trim(second);
        if (first.empty() || second.empty() || (flag != "0" && flag != "1")) {
            continue;
        }
        option.flag = flag == "1" ? 1 : 0;
        m_submitOptions.push_back(option);
    }
    return true;
}

bool WKOtherBatchConf::readFiles() {
    return readConfig() && readSubmitConfig();
}

int WKOtherBatchConf::parseSubmitOptions(const std::string& text,
                                         std::list<WKOtherBatchSubmitOption>& options) {
    std::string rest = text;
    for (;;) {
        const size_t open = rest.find('"');
        if (open == std::string::npos) {
            break;
        }
        const size_t close = rest.find('"', open + 1);
        if (close == std::string::npos) {
            break;
        }
        WKOtherBatchSubmitOption option;
        option.option = rest.substr(open, close - open + 1);
        // The character after the closing quote separates the option from
        // its attribute; a quote at the very end leaves nothing to parse.
        rest = close + 2 <= rest.size() ? rest.substr(close + 2) : std::string();
        const size_t blank = rest.find(' ');
        if (blank == std::string::npos) {
            break;
        }
        option.attribute = rest.substr(0, blank);
        rest = rest.substr(blank + 1);
        const size_t semicolon = rest.find(';');
        if (semicolon == std::string::npos) {
            break;
        }
        option.flag = atoi(rest.substr(0, semicolon).c_str());
        rest = rest.substr(semicolon + 1);
        options.push_back(option);
    }
    return static_cast<int>(options.size());
}

std::string WKOtherBatchConf::getSubmitOptionsText() const {
    std::string text;
    for (const WKOtherBatchSubmitOption& option : m_submitOptions) {
        text += option.option + " " + option.attribute + " " + std::to_string(option.flag) + ";";
    }
    return text;
}

void WKOtherBatchConf::writeXML(xercesc::DOMElement* element) const {
    auto text = [element](const char* name, const std::string& value) {
        if (!value.empty()) {
            setAttribute(element, name, value);
        }
    };
    text("Name", m_name);
    text("Host", m_host);
    text("User", m_user);
    text("TmpDir", m_tmpDir);
    setAttribute(element, "QueryInterval", std::to_string(m_queryInterval));
    setAttribute(element, "TimeOut", std::to_string(m_timeOut));
    text("SubOpt", getSubmitOptionsText());
}
