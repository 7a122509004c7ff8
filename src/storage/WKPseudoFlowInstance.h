#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "flow/WKFlowVersion.h"
#include "security/WKUser.h"

class WKFlowInstance;
struct WKCachedInstance;

// What a list of flow instances shows of one instance: its identity, state,
// exit code and times, the version of its definition, its owner and
// triggering user, whether it runs its owner's own definition, its
// description, and whether its definition was removed or was a draft. A copy
// taken from the instance; lists hold records by value.
class WKPseudoFlowInstance {
  public:
    // Id 0, empty texts, state Waiting, unset times, flags false.
    WKPseudoFlowInstance() = default;
    // The record of the instance; an empty reference gives the empty record.
    explicit WKPseudoFlowInstance(const Ref<WKFlowInstance>& instance);
    // The record of a finished instance as the cache keeps it, field for field.
    explicit WKPseudoFlowInstance(const WKCachedInstance& record);
    virtual ~WKPseudoFlowInstance() = default;
    WKPseudoFlowInstance(const WKPseudoFlowInstance&) = default;
    WKPseudoFlowInstance& operator=(const WKPseudoFlowInstance&) = default;

    long getId() const { return m_id; }
    const std::string& getInstanceName() const { return m_instanceName; }
    const std::string& getFlowName() const { return m_flowName; }
    int getState() const { return m_state; }
    int getStatusCode() const { return m_statusCode; }
    const WKDateTime& getStartTime() const { return m_startTime; }
    const WKDateTime& getFinishTime() const { return m_finishTime; }
    const WKFlowVersion& getFlowVersion() const { return m_flowVersion; }
    const std::string& getOwner() const { return m_owner; }
    const WKUser& getTriggerUser() const { return m_triggerUser; }
    bool isFromOwnFlowDefinition() const { return m_fromOwnFlowDefinition; }
    const std::string& getInstanceDescription() const { return m_instanceDescription; }
    bool isDefRemoved() const { return m_defRemoved; }
    bool isDraft() const { return m_draft; }

  private:
    long m_id = 0;
    std::string m_instanceName;
    std::string m_flowName;
    int m_state = 0;
    int m_statusCode = 0;
    WKDateTime m_startTime;
    WKDateTime m_finishTime;
    WKFlowVersion m_flowVersion;
    std::string m_owner;
    WKUser m_triggerUser;
    bool m_fromOwnFlowDefinition = false;
    std::string m_instanceDescription;
    bool m_defRemoved = false;
    bool m_draft = false;
};
