#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <map>
#include <string>

#include "common/Ref.h"
#include "common/Referable.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// The configuration of one other batch system the daemon submits jobs to: the
// host and user through which it is reached, its temporary directory, how
// often its jobs are queried, how long a connection may take, and its submit
// options. The other-batch back-end reads the configurations from their
// directory at start-up and publishes them here, ordered by name; they do not
// change afterwards.
class WKOtherBatchConf : public Referable {
  public:
    // One option of the system's submit form: its option text and flag.
    struct SubmitOption {
        std::string text;
        int flag = 0;
    };

    explicit WKOtherBatchConf(const std::string& name) : m_name(name) {}
    virtual ~WKOtherBatchConf() = default;

    // Publishes the loaded configurations, replacing what was there.
    static void registerConfs(const std::list<Ref<WKOtherBatchConf>>& confs);
    // Appends every configuration in the order of their names; raises
    // WKCommonException 2 while none were loaded, which is not the same as
    // none being configured.
    static void getAllConfs(std::list<Ref<WKOtherBatchConf>>& confs);
    // Forgets the configurations: none are loaded afterwards.
    static void cleanup();

    // The fields as attributes of the element: the texts when not empty,
    // "QueryInterval" and "TimeOut" always. Every text is escaped first
    // (WKUtils::escapeXML) and escaped once more by the document writer;
    // clients unescape the attribute themselves.
    void writeXML(xercesc::DOMElement* element) const;
    // "name text flag;" for every submit option, in the order of the names.
    std::string getSubmitOptionsText() const;

    const std::string& getName() const { return m_name; }
    const std::string& getHost() const { return m_host; }
    const std::string& getUser() const { return m_user; }
    const std::string& getTmpDir() const { return m_tmpDir; }
    int getQueryInterval() const { return m_queryInterval; }
    int getConnTimeout() const { return m_connTimeout; }
    const std::map<std::string, SubmitOption>& getSubmitOptions() const { return m_submitOptions; }

    void setHost(const std::string& value) { m_host = value; }
    void setUser(const std::string& value) { m_user = value; }
    void setTmpDir(const std::string& value) { m_tmpDir = value; }
    void setQueryInterval(int value) { m_queryInterval = value; }
    void setConnTimeout(int value) { m_connTimeout = value; }
    void setSubmitOption(const std::string& name, const SubmitOption& option) {
        m_submitOptions[name] = option;
    }

  private:
    std::string m_name;
    std::string m_host;
    std::string m_user;
    std::string m_tmpDir = "/tmp";
    int m_queryInterval = 30;
    int m_connTimeout = 300;
    std::map<std::string, SubmitOption> m_submitOptions;
};
