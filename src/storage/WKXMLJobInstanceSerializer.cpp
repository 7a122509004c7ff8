/*
 * Writes a job instance's state as a flat run of value elements into the element open on a sink.
 * serialize() first copies the state into m_fields, then checks it, then writes from that copy, so
 * the values belong together even if the job changes meanwhile. As m_fields is shared by all
 * calls, one serializer must not be used by two threads at once.
 */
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
    // One hold of the job's lock for the whole record.
    WKJobInstance::ReportFields& job = m_fields;
    instance->readReportFields(job);
    // Can only be tested after the fields are read, yet must come before the first value: a
    // refusal then leaves the target untouched, and getName() below has a definition to work on.
    if (job.job == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "Job instance without job definition.");
    }
    m_sink.value("id", static_cast<long>(job.jobId));
    m_sink.value("name", job.name);
    m_sink.value("jobDefinitionName", job.job->getName());
    m_sink.value("owner", job.owner);
    m_sink.value("state", job.state);
    m_sink.value("detail", job.detail);
    m_sink.value("statusCode", job.statusCode);
    m_sink.value("startTime", job.startTime);
    m_sink.value("finishTime", job.finishTime);
    m_sink.value("CPUUsage", job.cpuUsage);
    m_sink.value("submissionPid", job.submissionPid);
    m_sink.value("userCPUUsage", job.userCpuUsage);
    m_sink.value("memoryUsage", job.memoryUsage);
    m_sink.value("swapUsage", job.swapUsage);
    // The only value held back here when empty; the others are handed to the sink on each call.
    if (!job.completionDescription.empty()) {
        m_sink.value("completionDescription", job.completionDescription);
    }
    m_sink.value("isPending", job.pending);
    m_sink.value("isStartingPoint", job.startingPoint);
    m_sink.value("isInAllElements", job.inAllElements);
    m_sink.value("OtherOption", job.otherOption);
    m_sink.value("DependentJob", job.dependentJob);
    m_sink.value("PreSubmitJob", job.preSubmitJob);
    m_sink.value("isOnHold", job.onHold);
    m_sink.value("inputData", job.inputData);
    m_sink.value("outputData", job.outputData);
}
