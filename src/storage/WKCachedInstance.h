#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "flow/WKFlowVersion.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKUser.h"

class WKArchive;
class WKFlowInstance;

// What the finished-instance cache keeps of one finished flow instance: enough
// to list it and to decide its removal without opening the instance's file.
// The security descriptor's owner is the owner of the flow definition; the
// owner field is the owner of the instance, the one access checks ask about.
struct WKCachedInstance {
    // Archive versions whose entries lack a field the current one writes.
    static constexpr double kTriggerUserVersion = 9.107;
    static constexpr double kTriggerUserGapVersion = 9.12;
    static constexpr double kRemovedAndDraftVersion = 9.15;

    WKCachedInstance() = default;
    // The record of a finished instance, taken while it is finished.
    explicit WKCachedInstance(const Ref<WKFlowInstance>& instance);

    // The fields of an add entry, in the cache file's order.
    void write(WKArchive& ar) const;
    // The fields a file of that version holds; a missing or invalid trigger
    // user becomes the definition owner. Throws the archive's exceptions.
    void read(WKArchive& ar, double version);

    // Done, Exit or Killed.
    bool isFinished() const;

    long id = 0;
    std::string instanceName;
    std::string flowName;
    WKSecurityDescriptor descriptor;
    int state = 0;
    int statusCode = 0;
    WKDateTime startTime;
    WKDateTime finishTime;
    WKFlowVersion flowVersion;
    std::string owner;
    WKUser triggerUser;
    bool fromOwnDefinition = false;
    std::string description;
    bool definitionRemoved = false;
    bool draft = false;
};
