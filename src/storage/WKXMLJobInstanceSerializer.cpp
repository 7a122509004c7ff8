#include "storage/WKXMLJobInstanceSerializer.h"

#include "daemon/WKXMLDOMSink.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "storage/WKXMLWriterHelpers.h"

namespace {
const char* const kSource = "WKXMLJobInstanceSerializer";
}  // namespace

WKXMLJobInstanceSerializer::WKXMLJobInstanceSerializer(xercesc::DOMElement* target)
    : m_ownSink(std::make_unique<WKXMLDOMSink>(target)), m_sink(*m_ownSink) {}

WKXMLJobInstanceSerializer::~WKXMLJobInstanceSerializer() = default;

void WKXMLJobInstanceSerializer::serialize(const Ref<WKJobInstance>& instance) {
    static const char* const kFn = "WKXMLJobInstanceSerializer::serialize()";
    if (instance == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "Null job instance.");
    }
    Ref<WKJob> job = instance->getJob();
    if (job == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "Job instance without job definition.");
    }
    m_sink.value("id", static_cast<long>(instance->getJobId()));
    m_sink.value("name", instance->getName());
    m_sink.value("jobDefinitionName", job->getName());
    m_sink.value("owner", instance->getOwner());
    m_sink.value("state", instance->getState());
    m_sink.value("detail", instance->getDetail());
    m_sink.value("statusCode", instance->getStatusCode());
    m_sink.value("startTime", instance->getStartTime());
    m_sink.value("finishTime", instance->getFinishTime());
    m_sink.value("CPUUsage", instance->getCPUUsage());
    m_sink.value("submissionPid", instance->getSubmissionPid());
    m_sink.value("userCPUUsage", instance->getUserCPUUsage());
    m_sink.value("memoryUsage", instance->getMemoryUsage());
    m_sink.value("swapUsage", instance->getSwapUsage());
    const std::string description = instance->getCompletionDescription();
    if (!description.empty()) {
        m_sink.value("completionDescription", description);
    }
    m_sink.value("isPending", instance->isPending());
    m_sink.value("isStartingPoint", instance->isStartingPoint());
    m_sink.value("isInAllElements", instance->isInAllElements());
    m_sink.value("OtherOption", instance->getOtherOption());
    m_sink.value("DependentJob", instance->getDependentJob());
    m_sink.value("PreSubmitJob", instance->getPreSubmitJob());
    m_sink.value("isOnHold", instance->isOnHold());
    m_sink.value("inputData", instance->getInputData());
    m_sink.value("outputData", instance->getOutputData());
}
