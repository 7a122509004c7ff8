#pragma once

#include <list>
#include <map>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "common/Referable.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKExceptionHandlerList.h"
#include "flow/WKTemplateData.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKArchive;
class WKXMLSink;

// The definition of one job of a flow: the execution agent that runs it, its
// name inside the flow, the attributes the agents interpret, its exception
// handlers and its submission template. Built once by its agent, the archive
// reader or a copy, then only read while it belongs to a stored flow.
class WKJob : public Referable {
  public:
    // Attribute keys that the system interprets; any other key is kept as given.
    static const std::string kJobEnvVars;
    static const std::string kWorkingDirectory;
    static const std::string kNonZeroSuccessExitCodes;
    static const std::string kDisableSuspend;
    static const std::string kBatchName;
    static const std::string kRunOnOtherBatchAs;
    static const std::string kSubmitOptions;
    static const std::string kStdout;
    static const std::string kStderr;
    static const std::string kStdoutOverride;
    static const std::string kStderrOverride;
    static const std::string kCreateStdout;
    static const std::string kCreateStderr;
    static const std::string kInputFiles;
    static const std::string kOutputFiles;

    explicit WKJob(const std::string& executionType);
    // Copies everything, the exception event definitions as new objects.
    WKJob(const WKJob& other);
    WKJob& operator=(const WKJob&) = delete;
    virtual ~WKJob() = default;

    Ref<WKJob> clone() const;

    std::string getExecutionType() const { return m_executionType; }
    // Whether the job, run under the account, runs as no one: a link runs
    // nothing, so one without an account of its own needs none, and nobody
    // is run as the account it does not name.
    [[nodiscard]] bool runsAsNoAccount(const std::string& account) const;
    void setExecutionType(const std::string& type) {
        WKDefinitionRevision::Change change;
        m_executionType = type;
    }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) {
        WKDefinitionRevision::Change change;
        m_name = name;
    }
    std::string getFlowTag() const { return m_flowTag; }
    void setFlowTag(const std::string& tag) { m_flowTag = tag; }
    const std::string& getReserved() const { return m_reserved; }

    // Absent and empty read the same.
    const std::string& getAttribute(const std::string& key) const;
    void setAttribute(const std::string& key, const std::string& value);
    // Appends every key, in key order, without clearing the list.
    void getAttributeNames(std::list<std::string>& names) const;
    const std::map<std::string, std::string>& getAttributes() const { return m_attributes; }

    const WKExceptionHandlerList& getExceptionHandlers() const { return m_exceptionHandlers; }
    // The event definitions are shared with the given list.
    void setExceptionHandlers(const WKExceptionHandlerList& handlers);
    void setExceptionItemName(const std::string& itemName);

    const WKTemplateData& getTemplateData() const { return m_templateData; }
    void setTemplateData(const WKTemplateData& data);

    // "otherbatch.<BatchName>" for a job of another batch system that names
    // one, else the execution type.
    std::string getAgentName() const;

    // Fills a "JobDef" element the caller created.
    void toXMLElement(XERCES_CPP_NAMESPACE::DOMElement* element) const;
    // The same into the element the sink has open.
    void write(WKXMLSink& sink) const;
    // Reads the children of a "JobDef" element; its own attributes are the caller's.
    void fromXMLElement(const XERCES_CPP_NAMESPACE::DOMElement* element);

    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKJob>& job);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKJob>& job);

  private:
    std::string m_executionType;
    std::string m_name;
    std::string m_reserved;
    std::map<std::string, std::string> m_attributes;
    WKExceptionHandlerList m_exceptionHandlers;
    WKTemplateData m_templateData;
    // The cache tag of the stored flow version that holds the job; not part
    // of the job's own record.
    std::string m_flowTag;
};

using WKJobPtr = Ref<WKJob>;

WKArchive& operator<<(WKArchive& ar, const Ref<WKJob>& job);
// Throws WKStorageException 6044/6045 for a broken record and
// WKCommonException 2 for an execution type no generator follows.
WKArchive& operator>>(WKArchive& ar, Ref<WKJob>& job);
