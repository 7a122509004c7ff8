#pragma once

#include <map>
#include <string>

// A change to a flow, instance, manual job, alarm or global variable described
// as key and value texts, handed to the update manager. Callers keep it.
class WKUpdateMsg {
  public:
    WKUpdateMsg() = default;
    WKUpdateMsg(const WKUpdateMsg&) = default;
    WKUpdateMsg& operator=(const WKUpdateMsg&) = default;
    virtual ~WKUpdateMsg() = default;

    // A later value of a key replaces the earlier one.
    void setValue(const std::string& key, const std::string& value);
    void setValue(const std::string& key, const char* value);
    void setValue(const std::string& key, bool value);
    void setValue(const std::string& key, long value);
    void setValue(const std::string& key, int value);
    void setValue(const std::string& key, double value);

    const std::map<std::string, std::string>& getValues() const { return m_values; }

  private:
    std::map<std::string, std::string> m_values;
};
