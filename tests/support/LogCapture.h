#pragma once

#include <unistd.h>

#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKLogger.h"
#include "common/WKMsgMgr.h"
#include "support/TempDir.h"

// The daemon's message catalogue, so that catalogue texts are told apart.
inline void loadCatalogue() {
    WKMsgMgr::getMsgMgr()->loadFile(std::string(WK_SOURCE_DIR) +
                                    "/resources/wksrvResource.properties");
}

// The log lines of this process at every level, in a fresh directory, with the
// message catalogue loaded so that catalogue texts are told apart.
class LogCapture {
  public:
    LogCapture() {
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_LOGDIR", m_dir.path());
        cfg->setParam("QN_LOG_MASK", "LOG_DEBUG3");
        WKLogger::init();
        loadCatalogue();
    }
    std::string text() const {
        WKLogger::flushAll();
        char host[128] = {};
        gethostname(host, sizeof host - 1);
        return readFile(m_dir.file(std::string("wksrv.log.") + host));
    }
    // Whether some line was written at this level with this text at its end.
    bool has(int level, const std::string& text) const {
        return this->text().find(" " + std::to_string(level) + " " + text + "\n") !=
               std::string::npos;
    }
    // How many times the text occurs in the log.
    int count(const std::string& text) const {
        int n = 0;
        std::string all = this->text();
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

  private:
    TempDir m_dir;
};
