#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

#include "common/Referable.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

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
    const std::string& getType() const { return m_type; }
    const std::string& getStatus() const { return m_status; }
    const std::string& getModel() const { return m_model; }
    const std::string& getCpuFactor() const { return m_cpuFactor; }
    const std::string& getResources() const { return m_resources; }
    const std::string& getMaxMemory() const { return m_maxMemory; }
    const std::string& getMaxTempSpace() const { return m_maxTempSpace; }
    const std::string& getDispatchWindows() const { return m_dispatchWindows; }
    // The first two processor counts of the listing multiplied; 0 until set.
    int getCpuCount() const { return m_processorCount1 * m_processorCount2; }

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
    // The processor counts of the host listing; 0 or less counts as 1.
    void setProcessorCount1(int value) { m_processorCount1 = value > 0 ? value : 1; }
    void setProcessorCount2(int value) { m_processorCount2 = value > 0 ? value : 1; }
    void setProcessorCount3(int value) { m_processorCount3 = value > 0 ? value : 1; }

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
    int m_processorCount1 = 0;
    int m_processorCount2 = 0;
    int m_processorCount3 = 0;
};
