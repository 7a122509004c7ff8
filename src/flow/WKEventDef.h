#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKPersistent.h"

class WKArchive;
class WKEvent;

// What somebody waits for: which generator produces the event, which item it
// is about, which kind of event, and the free-form attributes the flow
// definition gave it. Definitions are the conditions of work items, the
// patterns of subscriptions, and the definition every event carries.
//
// Every definition class writes its archive form around this base's form
// (its own tags, the base form, its own fields) and uses this base's text
// form unchanged. Only the attribute map is guarded by a lock of its own;
// the other fields are set by the party that registers the definition
// before it is shared.
class WKEventDef : public WKPersistent, public Referable {
  public:
    // Named "WKEventDef", no base, no factory: the class is abstract.
    static const WKRuntimeClass runtimeClass;

    WKEventDef() = default;
    // Copies the instance id, the attributes and the context; the copy has its
    // own lock and a reference count of 0.
    WKEventDef(const WKEventDef& other);
    WKEventDef& operator=(const WKEventDef& other);
    ~WKEventDef() override;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;

    virtual int64_t getInstanceId() const;
    virtual void setInstanceId(int64_t id);
    // The item the definition is about, for dependency definitions the
    // instance id, ":" and the item's name.
    virtual std::string getItemName() const = 0;
    virtual void setItemName(const std::string& name);
    virtual bool isExpired() const;
    virtual bool isRepeatable() const;
    // The definition's own text, such as Done(build).
    virtual void getDefinition(std::string& definition) const = 0;
    // The one text form of every definition class.
    virtual std::string toString() const;
    // Called on the definition an event carries, with the subscription's
    // definition as the argument.
    virtual bool matches(const WKEventDef* other) const = 0;
    virtual bool equals(const WKEventDef* other) const = 0;
    // The item name that equals compares, when it demands one: true, with
    // the name, when an event's definition can equal this one (this as the
    // argument) only if its own getMatchName gives the same name. False, the
    // default, when equals accepts events of any item (an empty name in a
    // subscription's definition) or compares no item name. The switchboard
    // files subscriptions under it; it holds from registration on, as the
    // name is set before a definition is shared.
    virtual bool getMatchName(std::string& name) const;
    virtual bool notEquals(const WKEventDef* other) const;
    // The name under which the producing generator is registered.
    virtual std::string getGeneratorType() const = 0;
    // The generator types compared on every event, as numbers: the text of
    // each stays what getGeneratorType answers, on the wire and in files.
    enum GeneratorKind : int {
        kOtherGenerator = 0,
        kVyrGenerator,
        kLocalGenerator,
        kFlowGenerator,
        kJobArrayGenerator,
        kFlowArrayGenerator,
    };
    // The kind of a generator type text; kOtherGenerator for any other text.
    static int generatorKindOf(const std::string& type);
    // The kind of getGeneratorType; classes with a fixed or stored type
    // answer it without building the text.
    virtual int getGeneratorKind() const;
    // Whether both name the same generator type: by kind where both are
    // known, by text otherwise.
    bool sameGeneratorType(const WKEventDef* other) const;
    virtual bool isProxy() const;
    // Whether the text the definition is written as changes only through
    // its changing members, each of which moves the definitions' revision
    // (WKDefinitionRevision): so for the dependency conditions. Time, file
    // and variable conditions change while they are watched; the default.
    virtual bool isSteady() const { return false; }
    virtual std::string getDescription() const = 0;
    virtual Ref<WKEvent> createEvent() = 0;
    virtual Ref<WKEventDef> clone() const = 0;
    // A new definition standing for this one (a static twin for dynamic ones).
    virtual Ref<WKEventDef> copy() const = 0;
    virtual std::string getTimeRangeText() const;

    // The instance id written before the first ":" of a scoped item name (12
    // for 12:build); 0 with a warning in the log for a name without ":". A
    // subclass that overrides the virtual getInstanceId calls this one by its
    // qualified name.
    static int64_t getInstanceId(const std::string& scopedName);

    // Absent keys read as the empty text.
    std::string getAttribute(const std::string& key) const;
    void setAttribute(const std::string& key, const std::string& value);
    // Appends every key, in ascending byte order.
    void getAttributeNames(std::list<std::string>& names) const;
    // The name of the instance the definition serves, as variables in it
    // are resolved; the empty text when none was given.
    // A copy: a definition of a flow is shared with the instances it
    // started, and the scheduler names it again while an instance is being
    // written, so the name is read and replaced as one.
    std::string getContext() const;
    void setContext(const std::string& context);
    // The same, sharing the instance's own name: every definition of an
    // instance names it, and a copy each would cost an instance its name
    // once per definition.
    void setContext(std::shared_ptr<const std::string> context);

  protected:
    // Whether the attribute "IsProxy" reads "Yes", kept as the attributes
    // change, so that a proxy test on every event takes no lock.
    bool hasProxyMark() const { return m_proxyMark.load(std::memory_order_relaxed); }
    // For the subclass readers: reads the next text and, when it is not the
    // tag ("<" or "</", the class name, ">"), logs "<Class>::ReadObject(): Begin
    // not found" or "... failed to verify sentinal" at LOG_DEBUG, logs the
    // storage exception of the code with the archive's file name and throws it.
    static void verifyClassTag(WKArchive& ar, const char* className, bool begin, int code);
    // Whether a proxy registration and the definition compared with it name
    // the same place and window: the attributes "Destination", "PositionX",
    // "PositionY" and "TimeDuration" as texts, an absent one as the empty text.
    bool sameProxyAttributes(const WKEventDef* other) const;

  private:
    using AttributeMap = std::map<std::string, std::string>;
    // The attributes and their lock. Most definitions (every job's own, most
    // dependencies) never have one, and an instance holds several
    // definitions per job: the block is made with the first attribute and
    // lives as long as the definition.
    struct Attributes {
        AttributeMap m_map;
        // Recursive, so a thread that holds it may read attributes again.
        mutable Mutex m_lock;
    };

    AttributeMap copyAttributes() const;
    // The block, made if need be; and the block if there is one.
    Attributes& attributes();
    const Attributes* attributesIfAny() const {
        return m_attributes.load(std::memory_order_acquire);
    }

    // Under the attribute lock.
    void markProxy(const AttributeMap& attributes);

    // First, in the room the count leaves before the pointers: an instance
    // holds a few definitions per item, and with it a definition of a job
    // fits the allocator's next smaller block.
    std::atomic<bool> m_proxyMark{false};
    // Owned; set once, never replaced before the definition dies.
    std::atomic<Attributes*> m_attributes{nullptr};
    // Never changed in place, only replaced: shared by the definitions of an
    // instance. None for the empty text.
    std::shared_ptr<const std::string> m_context;
    int64_t m_instanceId = 0;
};
