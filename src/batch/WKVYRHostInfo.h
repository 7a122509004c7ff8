#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>

#include "common/Referable.h"

// One host of the batch cluster as the batch listings describe it. A fresh
// record carries the texts a client shows for a host nobody has described yet.
class WKVYRHostInfo : public Referable {
  public:
    WKVYRHostInfo() = default;
    virtual ~WKVYRHostInfo() = default;

    // The properties as attributes of the element: the texts only when not
    // empty, "Server" always.
    void writeXML(xercesc::DOMElement* element) const;

    const std::string& getName() const { return m_name; }
    bool isServer() const { return m_server; }
    int getCpuCount() const { return m_cpuCount; }

    void setName(const std::string& value) { m_name = value; }
    void setType(const std::string& value) { m_type = value; }
    void setStatus(const std::string& value) { m_status = value; }
    void setModel(const std::string& value) { m_model = value; }
    void setCpuFactor(const std::string& value) { m_cpuFactor = value; }
    void setCpuNumber(const std::string& value) { m_cpuNumber = value; }
    void setResources(const std::string& value) { m_resources = value; }
    void setMaxMemory(const std::string& value) { m_maxMemory = value; }
    void setMaxTempSpace(const std::string& value) { m_maxTempSpace = value; }
    void setRemotePriority(const std::string& value) { m_remotePriority = value; }
    void setDispatchWindows(const std::string& value) { m_dispatchWindows = value; }
    void setServer(bool value) { m_server = value; }
    void setCpuCount(int value) { m_cpuCount = value; }

  private:
    std::string m_name;
    std::string m_type = "Unknown Type";
    std::string m_status = "Unreachable";
    std::string m_model = "UNKNOWN_";
    std::string m_cpuFactor;
    std::string m_cpuNumber;
    std::string m_resources;
    std::string m_maxMemory;
    std::string m_maxTempSpace;
    std::string m_remotePriority;
    std::string m_dispatchWindows;
    bool m_server = false;
    int m_cpuCount = 0;
};
