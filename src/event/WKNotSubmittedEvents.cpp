#include "event/WKNotSubmittedEvents.h"

#include <cstdint>
#include <vector>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventConditions.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"

namespace {

// The lines are the job execution agent's, as operators know them.
const char* const kSource = "WKJobExecutionAgent";

// The exit conditions of the generator of that type that the failure meets.
void appendFailConditions(const std::string& type, const std::string& name, int exitStatus,
                          std::list<Ref<WKEvent>>& events, const char* operation) {
    Ref<WKEventGeneratorBase> generator;
    try {
        generator = WKEventGeneratorBase::getEventGenerator(type);
    } catch (const WKException& e) {
        logMessage(kSource, 7, "%s: no exit conditions of <%s> for %s", operation, type.c_str(),
                   name.c_str());
        return;
    }
    auto* jobEvents = dynamic_cast<WKJobEventConditions*>(generator.get());
    if (jobEvents != nullptr) {
        jobEvents->appendFailConditions(name, WKNotSubmittedEvents::kExitedStatus, exitStatus,
                                        events);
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
        appendFailConditions(generatorType, name, exitStatus, events, operation);
        // A local job's exit conditions may stand with the batch generator.
        if (WKKinds::has(generatorType, WKKinds::kLocalJob)) {
            appendFailConditions(WKKinds::kVyr, name, exitStatus, events, operation);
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
