#include "batch/WKNotSubmittedEvents.h"

#include <cstdint>
#include <vector>

#include "batch/WKJobEventGenerator.h"
#include "batchlib/events/jobStatus.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"

namespace {

// The lines are the job execution agent's, as operators know them.
const char* const kSource = "WKJobExecutionAgent";

// The exit conditions of the generator of that type that the failure meets.
void appendFailConditions(const std::string& type, const std::string& name,
                          const jobStatusRec& record, std::list<Ref<WKEvent>>& events,
                          const char* operation) {
    Ref<WKEventGeneratorBase> generator;
    try {
        generator = WKEventGeneratorBase::getEventGenerator(type);
    } catch (const WKException& e) {
        logMessage(kSource, 7, "%s: no exit conditions of <%s> for %s", operation, type.c_str(),
                   name.c_str());
        return;
    }
    auto* jobEvents = dynamic_cast<WKJobEventGenerator*>(generator.get());
    if (jobEvents != nullptr) {
        (void)jobEvents->checkExitCondition(name, record, events, WKJobEventGenerator::kFailMode);
    }
}

}  // namespace

void WKNotSubmittedEvents::append(const std::string& name, const std::string& indexList,
                                  const std::string& generatorType, int exitStatus,
                                  const char* operation, std::list<Ref<WKEvent>>& events) {
    if (indexList.empty()) {
        logMessage(kSource, 7, "%s: sending exit to job <%s>", operation, name.c_str());
        events.push_back(new WKJobEvent(name, WKJobEventDef::Exit, generatorType, 0, kExitedStatus,
                                        exitStatus, 0, 0.0, 0.0, 0.0));
        jobStatusRec record{};
        record.jStatus = kExitedStatus;
        record.exitStatus = exitStatus;
        appendFailConditions(generatorType, name, record, events, operation);
        // A local job's exit conditions may stand with the batch generator.
        if (generatorType == "local") {
            appendFailConditions("vyr", name, record, events, operation);
        }
        events.push_back(new WKJobEvent(name, WKJobEventDef::End, generatorType));
        return;
    }
    // An element list that cannot be read (a step below 1 among them) gets
    // no Exit; its End still ends the submission.
    std::vector<WKIndexRange> ranges;
    try {
        parseIndexList(indexList, ranges);
    } catch (const WKException& e) {
        e.log();
        ranges.clear();
    }
    for (const WKIndexRange& range : ranges) {
        // The walk is wide so that an end at the top of int cannot wrap.
        const int64_t step = range.step > 0 ? range.step : 1;
        for (int64_t index = range.start; index <= range.end; index += step) {
            const int element = static_cast<int>(index);
            logMessage(kSource, 7, "%s: sending exit to job <%s>, idx <%d>", operation,
                       name.c_str(), element);
            events.push_back(new WKJobEvent(name, WKJobEventDef::Exit, generatorType, 0,
                                            kExitedStatus, exitStatus, element, 0.0, 0.0, 0.0));
        }
    }
    // One End for the whole list: the submission of the list is what ended.
    events.push_back(new WKJobEvent(name, WKJobEventDef::End, generatorType));
}
