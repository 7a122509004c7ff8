#pragma once

#include <map>
#include <string>
#include <vector>

// The numbered message catalogue: texts with places "{0}", "{1}", ... read once
// from the properties files chosen by LANG.
class WKMsgMgr {
  public:
    static void init();
    static WKMsgMgr* getMsgMgr();
    static void cleanup();

    void loadFile(const std::string& path);
    std::string getMessage(unsigned code, const std::vector<std::string>& parameters) const;
    bool hasMessage(unsigned code) const { return m_messages.count(code) != 0; }

    virtual ~WKMsgMgr() = default;

  private:
    WKMsgMgr();

    std::map<unsigned, std::string> m_messages;
};
