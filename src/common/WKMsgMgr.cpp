#include "common/WKMsgMgr.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

#include "common/Mutex.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"

namespace {
std::atomic<WKMsgMgr*> g_instance{nullptr};

// Made on first use: exceptions and catalogue log lines may be built while
// other files' static objects are still being constructed.
Mutex& creationLock() {
    static Mutex* lock = new Mutex();
    return *lock;
}
}  // namespace

void WKMsgMgr::init() {
    getMsgMgr();
}

WKMsgMgr* WKMsgMgr::getMsgMgr() {
    WKMsgMgr* mgr = g_instance.load(std::memory_order_acquire);
    if (mgr == nullptr) {
        MutexGuard guard(creationLock());
        mgr = g_instance.load(std::memory_order_relaxed);
        if (mgr == nullptr) {
            mgr = new WKMsgMgr();
            g_instance.store(mgr, std::memory_order_release);
        }
    }
    return mgr;
}

void WKMsgMgr::cleanup() {
    MutexGuard guard(creationLock());
    delete g_instance.exchange(nullptr);
}

WKMsgMgr::WKMsgMgr() {
    std::string home;
    if (!WKSettings::QN_HOME.read(home)) {
        return;
    }
    // The configuration manager puts its default version in place only after
    // the batch version check, whose failure is the first message a start may
    // print: the catalogue takes the version the manager will settle on.
    std::string version;
    if (!WKSettings::QN_VERSION.read(version)) {
        version = WKEnvironment::QN_VERSION.value();
    }
    std::string base = home + "/" + version + "/resources/wksrvResource";
    std::vector<std::string> files;
    std::string l;
    if (WKEnvironment::LANG.read(l)) {
        files.push_back(base + "_" + l + ".properties");
        size_t dot = l.rfind('.');
        if (dot != std::string::npos) {
            files.push_back(base + "_" + l.substr(0, dot) + ".properties");
        }
        size_t underscore = l.rfind('_');
        if (underscore != std::string::npos) {
            files.push_back(base + "_" + l.substr(0, underscore) + ".properties");
        }
    }
    files.push_back(base + ".properties");
    for (const std::string& file : files) {
        logMessage("WKMsgMgr", 7, "WKMsgMgr::WKMsgMgr: load resource file: %s", file.c_str());
        loadFile(file);
    }
}

void WKMsgMgr::loadFile(const std::string& path) {
    logMessage("WKMsgMgr", 8, "WKMsgMgr::loadFile: Entered...");
    WKFile file;
    if (!file.open(path, WKFile::READ)) {
        logMessage("WKMsgMgr", 7, "WKMsgMgr::loadFile: load resource file: %s failed",
                   path.c_str());
        return;
    }
    std::string line;
    while (file.readLine(line)) {
        std::string clean;
        for (char c : line) {
            if (c != '\n') {
                clean += c;
            }
        }
        WKStringTokenizer tok(clean, " =");
        std::string number = tok.nextToken();
        if (number.empty() || number.compare(0, 2, "//") == 0) {
            continue;
        }
        unsigned code = static_cast<unsigned>(strtoul(number.c_str(), nullptr, 10));
        if (!isdigit(static_cast<unsigned char>(number[0]))) {
            code = 0;
        }
        m_messages.emplace(code, tok.rest());
    }
    file.close();
    logMessage("WKMsgMgr", 8, "WKMsgMgr::loadFile: Finished...");
}

std::string WKMsgMgr::getMessage(unsigned code, const std::vector<std::string>& parameters) const {
    if (code == 5) {
        if (!parameters.empty()) {
            return "Unable to read configuration parameters from `" + parameters[0] + "'.";
        }
        return "Unable to read configuration parameters.";
    }
    auto it = m_messages.find(code);
    if (it == m_messages.end()) {
        if (parameters.empty()) {
            return "No text found for this message.";
        }
        std::string text = "No text found for this message, parameters are: ";
        for (const std::string& p : parameters) {
            text += "`" + p + "', ";
        }
        return text;
    }
    const std::string& text = it->second;
    std::string result;
    size_t pieceStart = 0;
    size_t search = 0;
    for (;;) {
        size_t open = text.find('{', search);
        if (open == std::string::npos) {
            break;
        }
        size_t close = text.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        bool allDigits = true;
        for (size_t i = open + 1; i < close; ++i) {
            if (!isdigit(static_cast<unsigned char>(text[i]))) {
                allDigits = false;
                break;
            }
        }
        if (allDigits) {
            size_t index = open + 1 < close
                               ? static_cast<size_t>(strtoul(text.c_str() + open + 1, nullptr, 10))
                               : 0;
            result += text.substr(pieceStart, open - pieceStart);
            result += index < parameters.size() ? parameters[index] : "*";
            pieceStart = close + 1;
        }
        search = close + 1;
    }
    result += text.substr(pieceStart);
    return result;
}
