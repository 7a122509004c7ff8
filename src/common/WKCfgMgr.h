#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Mutex.h"

// The process-wide configuration: qn.conf, the batch system's keys and the
// command-line values, read through typed getters that leave the caller's
// default untouched when a key is missing or not recognised.
class WKSetting;

class WKCfgMgr final {
  public:
    static void init();
    static WKCfgMgr* getCfgMgr();
    static void cleanup();

    bool getParam(const std::string& key, std::string& value);
    bool hasParam(const std::string& key);
    void setParam(const std::string& key, const std::string& value);
    // Every parameter as it stands, and a whole set put back in its place
    // (keys missing from it are gone after): how a caller that changed
    // settings for a while leaves the process as it found it.
    std::map<std::string, std::string> allParams();
    void replaceParams(std::map<std::string, std::string> params);
    // true/yes/y/1 or false/no/n/0, in any case and blanks around ignored;
    // false (the value untouched) for a missing key or any other text.
    bool getBool(const std::string& key, bool& value);
    static bool parseBool(std::string text, bool& value);
    // The boolean settings that are set to a text parseBool cannot read:
    // start-up refuses them by name rather than take them as off.
    std::vector<const WKSetting*> unreadableBoolSettings();
    bool getInt(const std::string& key, int& value);
    bool getNonNegInt(const std::string& key, int& value);

    void refresh(const std::string& fileName, bool full);
    void refresh(const std::string& fileName, const std::string& key);
    [[nodiscard]] bool readConfigFile(const std::string& path, const std::string& key);
    void validateParameterValue(const std::string& key, std::string& value);
    void refreshVYR();
    void setVYRVersion();
    void checkUXTConf();
    void checkDirectoryParams();

    double getVYRVersion() const { return m_vyrVersion; }

    bool getJavaEnv(std::string& javaHome, std::string& javaLibDir);
    void getHNXJavaOptions(std::string& options);
    void getHNXClientLogConfig(std::string& options);

    // The local host's processor count for the computed QN_LOCAL_JOBS_LIMIT; the
    // batch host information fills it in once it exists (0 until then).
    static void setLocalCpuCountSource(std::function<int()> source);

    ~WKCfgMgr() = default;
    WKCfgMgr(const WKCfgMgr&) = delete;
    WKCfgMgr& operator=(const WKCfgMgr&) = delete;

  private:
    WKCfgMgr() = default;
    // Runs "<command> -V" and reads the batch version from its banner; false
    // when the command failed or printed nothing.
    bool readVersionFrom(const std::string& command);

    std::map<std::string, std::string> m_params;
    Mutex m_lock;
    double m_vyrVersion = 0;
};
