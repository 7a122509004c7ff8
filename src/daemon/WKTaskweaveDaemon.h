#pragma once

#include <memory>

#include "daemon/WKGenericDaemon.h"

class WKPeriodic;
class WKSocket;

// The concrete daemon: its command line, its set-up, recovery and start, and its
// shutdown, in the fixed order of the start-up slots.
class WKTaskweaveDaemon final : public WKGenericDaemon {
  public:
    explicit WKTaskweaveDaemon(const std::string& name);
    ~WKTaskweaveDaemon() override;

    void init(int argc, char** argv) override;
    WKSocket* initApp() override;
    void cleanup() override;
    bool authenticate(const Ref<WKRequestImpl>& request) override;

    static bool hasMetaScripts();
    // The daemon works with the effective identity of the primary
    // administrator (the first of QN_ADMINS); the real user stays root.
    static void setWKSRVUids();
    static void initExecTempDir();

  private:
    void setUp();
    void recover();
    void startOperation();

    std::unique_ptr<WKSocket> m_socket;
    // The house-keeping, created with the periodic-task manager and registered
    // with it after recovery.
    std::unique_ptr<WKPeriodic> m_houseKeeping;
    // The XML library is ended at shutdown only when this daemon started it.
    bool m_xmlStarted = false;
};
