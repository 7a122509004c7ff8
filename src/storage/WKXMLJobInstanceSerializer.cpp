#include "storage/WKXMLJobInstanceSerializer.h"

#include "daemon/WKParamsHelpers.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "storage/WKXMLWriterHelpers.h"

namespace {
const char* const kSource = "WKXMLJobInstanceSerializer";
}  // namespace

void WKXMLJobInstanceSerializer::serialize(const Ref<WKJobInstance>& instance) {
    static const char* const kFn = "WKXMLJobInstanceSerializer::serialize()";
    if (instance == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "Null job instance.");
    }
    Ref<WKJob> job = instance->getJob();
    if (job == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "Job instance without job definition.");
    }
    appendValueElement(m_target, "id", static_cast<long>(instance->getJobId()));
    appendValueElement(m_target, "name", instance->getName());
    appendValueElement(m_target, "jobDefinitionName", job->getName());
    appendValueElement(m_target, "owner", instance->getOwner());
    appendValueElement(m_target, "state", instance->getState());
    appendValueElement(m_target, "detail", instance->getDetail());
    appendValueElement(m_target, "statusCode", instance->getStatusCode());
    appendValueElement(m_target, "startTime", instance->getStartTime());
    appendValueElement(m_target, "finishTime", instance->getFinishTime());
    appendValueElement(m_target, "CPUUsage", instance->getCPUUsage());
    appendValueElement(m_target, "submissionPid", instance->getSubmissionPid());
    appendValueElement(m_target, "userCPUUsage", instance->getUserCPUUsage());
    appendValueElement(m_target, "memoryUsage", instance->getMemoryUsage());
    appendValueElement(m_target, "swapUsage", instance->getSwapUsage());
    const std::string description = instance->getCompletionDescription();
    if (!description.empty()) {
        appendValueElement(m_target, "completionDescription", description);
    }
    appendValueElement(m_target, "isPending", instance->isPending());
    appendValueElement(m_target, "isStartingPoint", instance->isStartingPoint());
    appendValueElement(m_target, "isInAllElements", instance->isInAllElements());
    appendValueElement(m_target, "OtherOption", instance->getOtherOption());
    appendValueElement(m_target, "DependentJob", instance->getDependentJob());
    appendValueElement(m_target, "PreSubmitJob", instance->getPreSubmitJob());
    appendValueElement(m_target, "isOnHold", instance->isOnHold());
    appendValueElement(m_target, "inputData", instance->getInputData());
    appendValueElement(m_target, "outputData", instance->getOutputData());
}
