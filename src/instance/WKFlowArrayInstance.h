#pragma once

#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKDateTime.h"
#include "security/WKUser.h"

class WKArchive;
class WKFlow;
class WKFlowInstance;

// A flow array of a flow instance: one element instance of its flow per index
// of a range. What is here is what the flow instance and its records ask of an
// array: its identity, state, exit code and times, its elements by index, the
// completeness of them all, and its archive form. Creating and running the
// elements, their events and the array's reports come with the flow array
// itself.
class WKFlowArrayInstance : public Referable {
  public:
    WKFlowArrayInstance(const Ref<WKFlow>& flow, const std::string& firstIndexText,
                        const std::string& lastIndexText);
    virtual ~WKFlowArrayInstance();
    WKFlowArrayInstance(const WKFlowArrayInstance&) = delete;
    WKFlowArrayInstance& operator=(const WKFlowArrayInstance&) = delete;

    // The element index in a name: the number between the last ")" and the
    // "(" before it. Throws WKEngineException 2002 when there is none.
    static int getIndexFromName(const std::string& name);
    // The number between the first ")" at or after start and the last "("
    // before it; 0 when end is not 0 and lies before that ")". Throws 2002
    // when there is no such pair.
    static int getIndexFromName(const std::string& name, size_t start, size_t end);

    Ref<WKFlow> getFlow() const;
    std::string getName() const;
    void setName(const std::string& name);
    std::string getOwner() const;
    void setOwner(const std::string& owner);
    WKUser getUser() const;
    void setUser(const WKUser& user);
    // The id of the flow instance tree the array belongs to.
    int getInstanceId() const;
    void setInstanceId(int id);
    std::string getFirstElementText() const;
    std::string getLastElementText() const;
    int getState() const;
    void setState(int state);
    int getExitCode() const;
    void setExitCode(int exitCode);
    WKDateTime getStartTime() const;
    void setStartTime(const WKDateTime& time);
    WKDateTime getFinishTime() const;
    void setFinishTime(const WKDateTime& time);
    // Done, Exit or Killed.
    bool isFinished() const;

    int getFirstIndex() const;
    int getLastIndex() const;
    bool hasElements() const;
    // The element of an index from the first to the last; none outside that
    // range or before the elements exist.
    Ref<WKFlowInstance> getElement(int index) const;
    // Takes the element instances of the range first to last, in index order.
    void setElements(int firstIndex, int lastIndex,
                     const std::vector<Ref<WKFlowInstance>>& elements);

    // Hands the top-level instance of the run to every element.
    void setMainFlowInstance(WKFlowInstance* mainInstance);

    bool hasStartingPoint() const;
    void setDefinedStartPoint(bool defined);
    // The array is finished and every element instance has completed all of
    // its work.
    bool isAllCompleted(bool reevaluate) const;

    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowArrayInstance>& array);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKFlowArrayInstance>& array);

  private:
    Ref<WKFlow> m_flow;
    std::string m_name;
    int m_instanceId = 0;
    std::string m_owner;
    WKUser m_user;
    int m_state = 0;
    int m_exitCode = 0;
    WKDateTime m_startTime;
    WKDateTime m_finishTime;
    std::string m_firstIndexText;
    std::string m_lastIndexText;
    int m_firstIndex = 0;
    int m_lastIndex = 0;
    std::vector<Ref<WKFlowInstance>> m_elements;
    bool m_definedStartPoint = false;
    mutable Mutex m_dataLock{LockRank::kInstanceData};
};

// "<WKFlowArrayInstance>", the element definition, the index texts, name,
// instance id, index range, owner, state, exit code and times, each element
// instance of a resolved range, the user, "</WKFlowArrayInstance>". Reading
// binds a new array to the handle; each element gets the array's definition
// and its index. WKStorageException 6129 or 6130 for a broken record, one
// whose range ends before it begins included.
WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowArrayInstance>& array);
WKArchive& operator>>(WKArchive& ar, Ref<WKFlowArrayInstance>& array);
