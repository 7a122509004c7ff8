#pragma once

#include <memory>
#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"

class WKFlowArrayInstanceInfo;
class WKItemStateTally;
class WKJobArrayInstanceInfo;
class WKJobInstanceInfo;
class WKSubFlowInstanceInfo;

// What differs by the kind of a work item, one overload a kind: an action
// hands the record to a visitor instead of asking for its kind.
class WKWorkItemVisitor {
  public:
    virtual ~WKWorkItemVisitor() = default;
    virtual void visit(WKJobInstanceInfo& record) = 0;
    virtual void visit(WKJobArrayInstanceInfo& record) = 0;
    virtual void visit(WKSubFlowInstanceInfo& record) = 0;
    virtual void visit(WKFlowArrayInstanceInfo& record) = 0;
};

// What a flow instance keeps for every one of its work items, whatever its
// kind (job, job array, sub-flow, flow array): the events the item waits for
// and how they combine ("Or" one of them, "And" or none given all of them),
// and through small per-kind hooks the item's own instance and its
// state. The controller walks the items through this base and asks the hooks
// only where the kinds differ. Plain data that the controller changes under
// its own lock.
class WKWorkItemInfo {
  public:
    // The order is the order in which a walk over the instance meets the
    // kinds: its jobs, job arrays, sub-flows and flow arrays, each by name.
    enum class Kind : int { kJob = 0, kJobArray = 1, kSubFlow = 2, kFlowArray = 3 };
    static constexpr int kKinds = 4;

    virtual ~WKWorkItemInfo();
    WKWorkItemInfo(const WKWorkItemInfo&) = delete;
    WKWorkItemInfo& operator=(const WKWorkItemInfo&) = delete;

    Kind kind() const { return m_kind; }
    // The visitor's overload for the record's own kind.
    virtual void accept(WKWorkItemVisitor& visitor) = 0;

    // Whether the record holds the instance of its item.
    virtual bool hasItem() const = 0;
    // The full name of the item's instance.
    virtual std::string itemName() const = 0;
    // The state of the item's instance: a job state for jobs and job arrays,
    // a flow state for sub-flows and flow arrays.
    virtual int itemState() const = 0;
    // A job or job array handed over to its agent in this run.
    virtual bool handedOver() const { return false; }
    // Jobs and job arrays run through agents; the other kinds are flows.
    bool isJobLike() const { return m_kind == Kind::kJob || m_kind == Kind::kJobArray; }
    // Whether the item still waits for its events before it starts: Waiting
    // or WaitSuspended and, for jobs and job arrays, not yet handed over to
    // an agent in this run.
    virtual bool waitsToStart() const = 0;
    // Whether nothing but its awaited events can start the item now:
    // Waiting (not suspended), not handed over, not held, and no rerun of it
    // pending that would start it anyway.
    virtual bool waitsOnlyForEvents() const = 0;
    // Held items wait for a release, whatever their events say.
    virtual bool isOnHold() const { return false; }
    // The item type the event trigger update names.
    virtual std::string triggerType() const = 0;
    // Link and alarm jobs may start after their instance has ended.
    virtual bool startsAfterEnd() const { return false; }
    // Found ready while the instance recovers: the controller's start runs it.
    virtual void markToStart() = 0;

    // Lets the tally follow the failed ends of the item's instance for as
    // long as the record lives, or until another tally takes over.
    void followState(const std::shared_ptr<WKItemStateTally>& tally);
    // Whether the tally follows this record's current item instance.
    bool followedBy(const WKItemStateTally* tally) const;

    WKEventStateListPtr m_pEvents;
    std::string m_CombineType;

  protected:
    explicit WKWorkItemInfo(Kind kind) : m_kind(kind) {}
    WKWorkItemInfo(Kind kind, WKEventStateListPtr events, const std::string& combineType)
        : m_pEvents(std::move(events)), m_CombineType(combineType), m_kind(kind) {}

    // How a following is stopped: given the followed item (its identity)
    // and the tally.
    using Release = void (*)(const void* item, const WKItemStateTally* tally);

    // The identity of the item's instance, and the hand-over of the tally to
    // it; the hand-over returns how to stop it again. The followed instance
    // is held (counted) until then, even if the record moves on to another.
    virtual const void* itemIdentity() const = 0;
    virtual Release follow(const std::shared_ptr<WKItemStateTally>& tally) = 0;

    // The hand-over for an item instance that reports its own state moves.
    // A plain count and a function instead of a closure: no allocation for
    // each of the many items a tally follows.
    template <class Item>
    static Release followItem(const Ref<Item>& item,
                              const std::shared_ptr<WKItemStateTally>& tally) {
        item->followState(tally);
        item->ref();
        return &releaseItem<Item>;
    }
    template <class Item>
    static void releaseItem(const void* identity, const WKItemStateTally* tally) {
        Item* item = const_cast<Item*>(static_cast<const Item*>(identity));
        if (item == nullptr) {
            return;
        }
        // Takes over the count of followItem: the last holder deletes.
        Ref<Item> held(item);
        item->unref();
        item->unfollowState(tally);
    }

  private:
    void stopFollowing();

    const WKItemStateTally* m_tally = nullptr;
    const void* m_followed = nullptr;
    Release m_release = nullptr;
    // Last: a derived record's flags go into the room after it.
    Kind m_kind;
};
