#pragma once

#include <string>

#include "batchlib/calls/armClient.h"

// The daemon's one access to response-time measurement: with QN_ARM_ENABLE on,
// one ARM transaction per flow instance, started when the instance starts and
// stopped with its outcome. With it off every operation returns -1 at once.
class WKArmProxy final {
  public:
    // Created on first use when init was not called.
    static WKArmProxy* getArmProxy();
    static void init();
    static void cleanup();

    // The start handle and the 512-byte correlator go out (zero when the start
    // failed): 0, the library's code, or -1 when ARM is off or not registered.
    int armStartTransaction(const std::string& userName, const std::string& flowName,
                            arm_tran_start_handle_t& handle, unsigned char* correlator);
    // 0, the library's code, or -1 when ARM is off or not registered.
    int armStopTransaction(arm_tran_start_handle_t handle, int status);

    bool isEnabled() const { return m_enabled; }

    ~WKArmProxy();
    WKArmProxy(const WKArmProxy&) = delete;
    WKArmProxy& operator=(const WKArmProxy&) = delete;

  private:
    WKArmProxy();
    bool usable() const { return m_enabled && m_app.registered != 0; }

    armAppInfo m_app{};
    bool m_enabled = false;
    // What the application record points at: the transaction identity with
    // its two context names.
    const char* m_contextNames[2] = {"User ID", "Flow name"};
    arm_subbuffer_tran_identity_t m_identity{};
    arm_subbuffer_t* m_subbuffers[1] = {nullptr};
};
