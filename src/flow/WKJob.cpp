/*
 * Holds a job definition and carries it between memory, XML and the archive. The setters and
 * fromXMLElement keep a WKDefinitionRevision::Change alive while they alter the job. XML output
 * runs through write for whatever sink it is given, and fromXMLElement reads the child elements
 * back. The two archive operators mirror each other field by field, and the reading one fills a
 * new job directly, without the setters.
 */
#include "flow/WKJob.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlowFailure.h"

XERCES_CPP_NAMESPACE_USE

const std::string WKJob::kJobEnvVars = "JobEnvVars";
// Each of these keys doubles as an XML element name and as a key in the archived attribute map, so
// a changed spelling no longer finds values stored under the old one.
const std::string WKJob::kWorkingDirectory = "WorkingDirectory";
const std::string WKJob::kNonZeroSuccessExitCodes = "NonZeroSuccessExitCodes";
const std::string WKJob::kDisableSuspend = "DisableSuspend";
const std::string WKJob::kBatchName = "BatchName";
const std::string WKJob::kRunOnOtherBatchAs = "RunOnOtherBatchAs";
const std::string WKJob::kSubmitOptions = "SubmitOptions";
const std::string WKJob::kStdout = "Stdout";
const std::string WKJob::kStderr = "Stderr";
const std::string WKJob::kStdoutOverride = "StdoutOverride";
const std::string WKJob::kStderrOverride = "StderrOverride";
const std::string WKJob::kCreateStdout = "CreateStdout";
const std::string WKJob::kCreateStderr = "CreateStderr";
const std::string WKJob::kInputFiles = "InputFiles";
const std::string WKJob::kOutputFiles = "OutputFiles";

namespace {
// The archive format from which a job carries its submission template.
constexpr double kTemplateVersion = 5.3;
}  // namespace

WKJob::WKJob(const std::string& executionType) : m_executionType(executionType) {}

// The handlers are cloned because the list holds pointers: with shared handlers,
// setExceptionItemName on a copy would rename those of the original too.
WKJob::WKJob(const WKJob& other)
    : Referable(),
      m_executionType(other.m_executionType),
      m_name(other.m_name),
      m_reserved(other.m_reserved),
      m_attributes(other.m_attributes),
      m_exceptionHandlers(cloneExceptionHandlers(other.m_exceptionHandlers)),
      m_templateData(other.m_templateData),
      m_flowTag(other.m_flowTag) {}

// Both conditions must hold: an empty account on a job of another kind still gives false.
bool WKJob::runsAsNoAccount(const std::string& account) const {
    return account.empty() && WKKinds::has(m_executionType, WKKinds::kLinkJob);
}

Ref<WKJob> WKJob::clone() const {
    return Ref<WKJob>(new WKJob(*this));
}

const std::string& WKJob::getAttribute(const std::string& key) const {
    return attributeValue(m_attributes, key);
}

// Replaces an earlier value of the key. An empty value is stored like any other, so its key still
// shows up in getAttributeNames.
void WKJob::setAttribute(const std::string& key, const std::string& value) {
    WKDefinitionRevision::Change change;
    m_attributes[key] = value;
}

void WKJob::getAttributeNames(std::list<std::string>& names) const {
    appendKeys(m_attributes, names);
}

// Plain assignment, with no cloning as in the copy constructor.
void WKJob::setExceptionHandlers(const WKExceptionHandlerList& handlers) {
    WKDefinitionRevision::Change change;
    m_exceptionHandlers = handlers;
}

void WKJob::setTemplateData(const WKTemplateData& data) {
    WKDefinitionRevision::Change change;
    m_templateData = data;
}

void WKJob::setExceptionItemName(const std::string& itemName) {
    WKDefinitionRevision::Change change;
    for (WKExceptionHandlerPair& pair : m_exceptionHandlers) {
        // An entry may come without a handler and is then passed over.
        if (pair.first != nullptr) {
            pair.first->setItemName(itemName);
        }
    }
}

// The batch name decides only for a kOtherBatchJob type that has one set; with an empty BatchName
// such a job falls back to its execution type, like the other kinds.
std::string WKJob::getAgentName() const {
    const std::string& batchName = getAttribute(kBatchName);
    if (WKKinds::has(m_executionType, WKKinds::kOtherBatchJob) && !batchName.empty()) {
        return WKKinds::otherBatchAgentOf(batchName);
    }
    return m_executionType;
}

void WKJob::toXMLElement(DOMElement* element) const {
    WKXMLDOMSink sink(element);
    write(sink);
}

void WKJob::write(WKXMLSink& sink) const {
    sink.attribute("ExecutionType", m_executionType);
    sink.attribute("Name", m_name);
    // Every attribute becomes a child element named after its key: Stdout set to out.txt gives an
    // element Stdout whose Value is out.txt, with its markers encoded. Reserved text and exception
    // handlers are not written here.
    for (const auto& entry : m_attributes) {
        sink.start(entry.first.c_str());
        sink.attribute("Value", encodeValueMarkers(entry.second));
        sink.end();
    }
    if (!m_templateData.isEmpty()) {
        sink.start("TemplateData");
        m_templateData.write(sink);
        sink.end();
    }
}

// Merges into the job instead of resetting it: attributes the element does not mention stay, and
// of two children with the same name the later wins. ExecutionType and Name are not read here.
void WKJob::fromXMLElement(const DOMElement* element) {
    WKDefinitionRevision::Change change;
    forEachChildElement(element, nullptr, [this](const DOMElement* child) {
        std::string name = WKXMLUtils::getNodeName(child);
        // This name is taken by the template, so an attribute with the key TemplateData would not
        // come back as an attribute.
        if (name == "TemplateData") {
            m_templateData.fromXMLElement(child);
        } else {
            m_attributes[name] = decodeValueMarkers(WKXMLUtils::getAttribute(child, "Value"));
        }
    });
}

WKArchive& operator<<(WKArchive& ar, const Ref<WKJob>& job) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKJobPtr&: entered");
    if (job == nullptr) {
        // A record without its job cannot be read back as one; refuse it
        // here rather than leave a file that no reader accepts.
        failMissingItem("WKArchive<<WKJobPtr&", __LINE__, 26181, 2005);
    }
    // An attribute too long to be read back is refused naming it and its
    // job, where the archive alone could name neither.
    WKArchive::requireStorable(job->m_attributes, 26561, job->m_name);
    // Both checks come before the first write, so a refused job leaves no half record behind. A
    // field added here must be read at the same place in operator>>, behind a format test so that
    // older archives still load.
    ar << "<WKJob>";
    ar << job->m_executionType << job->m_name << job->m_reserved;
    ar << job->m_attributes;
    ar << job->m_exceptionHandlers;
    ar << job->m_templateData;
    ar << "</WKJob>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKJobPtr&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, Ref<WKJob>& job) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKJobPtr&: entered");
    if (!ar.verifyNextString("<WKJob>")) {
        ar.failContainerTag(6044, "WKArchive>>WKJobPtr&: Begin not found, exited");
    }
    // Type and name are read ahead of the rest so that an unknown type is refused early and the
    // log can name the job.
    std::string executionType;
    std::string name;
    ar >> executionType >> name;
    // A job is only of use when a generator follows jobs of its type.
    if (WKEventGeneratorBase::getEventGenerator(executionType) == nullptr) {
        // The message with the type goes to the log only; the exception carries just its numbers.
        WKI18NMsg msg(26130, 3);
        msg << executionType;
        logMessage(__FILE__, 3, "WKArchive>>WKJobPtr: Failed to load job %s: Line %d %s",
                   name.c_str(), __LINE__, msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    std::string reserved;
    std::map<std::string, std::string> attributes;
    WKExceptionHandlerList handlers;
    ar >> reserved;
    ar >> attributes;
    ar >> handlers;
    // Until here a failure leaves the caller's job as it was; from here on job refers to the new
    // object, even if the template or the end tag then fails. The type "dummy" is overwritten at
    // once.
    job = new WKJob("dummy");
    job->m_executionType = executionType;
    job->m_name = name;
    job->m_reserved = reserved;
    job->m_attributes = attributes;
    job->m_exceptionHandlers = handlers;
    // An archive of format 5.2 has the end tag at this point, so reading a template would consume
    // it; the new job keeps its initial template data instead.
    if (WKUtils::compareDouble(ar.getVersion(), kTemplateVersion) >= 0) {
        ar >> job->m_templateData;
    }
    if (!ar.verifyNextString("</WKJob>")) {
        ar.failContainerTag(6045, "WKArchive>>WKJobPtr&: failed to verify sentinal, exited");
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKJobPtr&: Finished");
    return ar;
}
