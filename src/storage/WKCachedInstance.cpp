/*
 * Copies the listing data of a flow instance into a flat record and moves that record to and from
 * an archive. The fields follow one another by position, so write and read must keep the same
 * order. The version passed to read decides which later fields are expected.
 */
#include "storage/WKCachedInstance.h"

#include <cmath>

#include "common/WKArchive.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"

WKCachedInstance::WKCachedInstance(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        return;
    }
    id = instance->getId();
    instanceName = instance->getName();
    Ref<WKFlow> flow = instance->getFlow();
    // Without a flow, the name, definition owner and version keep their defaults, while the
    // instance's own fields below are still copied.
    if (flow != nullptr) {
        flowName = flow->getName();
        descriptor.setOwner(flow->getOwner());
        flowVersion = flow->getFlowVersion();
    }
    state = instance->getState();
    statusCode = instance->getStatusCode();
    startTime = instance->getStartTime();
    finishTime = instance->getFinishTime();
    owner = instance->getOwner();
    triggerUser = instance->getEffectiveUser();
    fromOwnDefinition = instance->isFromOwnFlowDefinition();
    description = instance->getFlowDescription();
    definitionRemoved = instance->isDefRemoved();
    draft = instance->isDraft();
}

void WKCachedInstance::write(WKArchive& ar) const {
    ar << id << instanceName << flowName << descriptor << state << statusCode << startTime
       << finishTime;
    flowVersion.WriteObject(ar);
    ar << owner << triggerUser << fromOwnDefinition << description << definitionRemoved << draft;
}

void WKCachedInstance::read(WKArchive& ar, double version) {
    ar >> id >> instanceName >> flowName >> descriptor >> state >> statusCode >> startTime >>
        finishTime;
    flowVersion.ReadObject(ar);
    ar >> owner;
    // Files of one release between carry no trigger user although their
    // number is above the release that introduced it.
    bool hasTriggerUser =
        version >= kTriggerUserVersion && std::fabs(version - kTriggerUserGapVersion) >= 0.000001;
    bool readTriggerUser = false;
    // Skipping the read when the field is absent keeps the later fields aligned. Version 9.13 has
    // a trigger user, 9.12 has none.
    if (hasTriggerUser) {
        ar >> triggerUser;
        readTriggerUser = true;
    }
    ar >> fromOwnDefinition >> description;
    // Older entries end before these two flags, which then keep the values they had, false in a
    // new record.
    if (version >= kRemovedAndDraftVersion) {
        ar >> definitionRemoved >> draft;
    }
    // This relies on the descriptor read above: an entry of version 9.12 takes its definition
    // owner as trigger user.
    if (!readTriggerUser || !triggerUser.isValid()) {
        triggerUser = descriptor.getOwner();
    }
}

bool WKCachedInstance::isFinished() const {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}
