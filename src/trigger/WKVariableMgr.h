#pragma once

// The process-wide store of user variables. For now it holds what the
// daemon's start and stop need of it: the singleton and its places in the
// start-up order. The store itself, its variable log and the lookups join
// this class in place.
class WKVariableMgr final {
  public:
    static void init();
    // Logs catalogue message 26001 and throws WKCommonException 2 before init.
    static WKVariableMgr* getVariableMgr();
    static void cleanup();

    // Recovery step 4: the variables come back from the variable log.
    static void recover();
    // Start of operation; nothing further to do.
    static void startup();

    WKVariableMgr(const WKVariableMgr&) = delete;
    WKVariableMgr& operator=(const WKVariableMgr&) = delete;

  private:
    WKVariableMgr() = default;
    ~WKVariableMgr() = default;
};
