/*
 * Holds what event definitions have in common: attributes, a context text and an instance id. The
 * attributes live in a block with its own lock that is allocated on the first write, so a
 * definition without any costs one null pointer, and readers find out through attributesIfAny
 * without creating it. Whole-map work goes through copyAttributes, which hands out a snapshot and
 * releases the lock before anyone walks it. The context is an immutable shared string replaced
 * atomically, outside that lock. Assignment, ReadObject, setAttribute and setInstanceId each open
 * a WKDefinitionRevision::Change before they alter anything.
 */
#include "flow/WKEventDef.h"

#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKEventDef::runtimeClass = {"WKEventDef", nullptr, nullptr};

namespace {
const WKRuntimeClassInit g_registration(&WKEventDef::runtimeClass);

const char* const kBeginTag = "<WKEventDef>";
const char* const kEndTag = "</WKEventDef>";
}  // namespace

// The proxy mark is taken over directly because swapping the map in does not go through markProxy.
// Our own lock is not needed, as no other thread can know the new object yet; an empty source
// leaves the block unallocated.
WKEventDef::WKEventDef(const WKEventDef& other)
    : WKPersistent(other),
      Referable(),
      m_proxyMark(other.hasProxyMark()),
      m_context(std::atomic_load(&other.m_context)),
      m_instanceId(other.m_instanceId) {
    AttributeMap copied = other.copyAttributes();
    if (!copied.empty()) {
        attributes().m_map.swap(copied);
    }
}

WKEventDef::~WKEventDef() {
    std::unique_ptr<Attributes> owned(m_attributes.load(std::memory_order_acquire));
}

// For writers only, since it allocates. Once installed, the block is not replaced by any code here
// before the destructor frees it, so the reference stays good without a lock; the map inside still
// needs m_lock.
WKEventDef::Attributes& WKEventDef::attributes() {
    Attributes* present = m_attributes.load(std::memory_order_acquire);
    if (present != nullptr) {
        return *present;
    }
    // Two first writers may race: the one that loses drops its block.
    auto made = std::make_unique<Attributes>();
    // When the exchange fails it stores the winner's pointer in present, which is what makes the
    // last return valid. The strong form matters: a weak one may fail with present still null.
    if (m_attributes.compare_exchange_strong(present, made.get(), std::memory_order_acq_rel)) {
        return *made.release();
    }
    return *present;
}

// The local pointer holds a reference of its own, so the text outlives a setContext from another
// thread while it is being copied.
std::string WKEventDef::getContext() const {
    const std::shared_ptr<const std::string> context = std::atomic_load(&m_context);
    return context != nullptr ? *context : std::string();
}

// An empty text is stored as null, which getContext turns back into an empty text, so definitions
// without a context allocate nothing for it.
void WKEventDef::setContext(const std::string& context) {
    std::atomic_store(&m_context, context.empty() ? nullptr
                                                  : std::make_shared<const std::string>(context));
}

// Shares the caller's string instead of copying it, so many definitions can hold one context text.
void WKEventDef::setContext(std::shared_ptr<const std::string> context) {
    std::atomic_store(&m_context, std::move(context));
}

WKEventDef& WKEventDef::operator=(const WKEventDef& other) {
    WKDefinitionRevision::Change change;
    if (this == &other) {
        return *this;
    }
    m_instanceId = other.m_instanceId;
    // Copied out under the source's lock and in under ours, so the two locks
    // are never held together.
    AttributeMap copied = other.copyAttributes();
    // The second condition covers an empty source: entries we hold must still be swapped out. When
    // neither side has a block or entries, nothing is allocated.
    if (!copied.empty() || attributesIfAny() != nullptr) {
        Attributes& mine = attributes();
        MutexGuard guard(mine.m_lock);
        mine.m_map.swap(copied);
        // Done under the same lock as the swap, so that another writer cannot slip in between and
        // leave the mark describing an older map.
        markProxy(mine.m_map);
    }
    std::atomic_store(&m_context, std::atomic_load(&other.m_context));
    return *this;
}

WKEventDef::AttributeMap WKEventDef::copyAttributes() const {
    const Attributes* present = attributesIfAny();
    if (present == nullptr) {
        return AttributeMap();
    }
    MutexGuard guard(present->m_lock);
    return present->m_map;
}

const WKRuntimeClass* WKEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

void WKEventDef::WriteObject(WKArchive& ar) {
    logMessage(__FILE__, LOG_DEBUG2, "WKEventDef::WriteObject(): entered");
    ar << kBeginTag;
    ar << copyAttributes();
    ar << getContext();
    ar << static_cast<long>(m_instanceId);
    ar << kEndTag;
    logMessage(__FILE__, LOG_DEBUG2, "WKEventDef::WriteObject(): leaving");
}

void WKEventDef::ReadObject(WKArchive& ar) {
    WKDefinitionRevision::Change change;
    logMessage(__FILE__, LOG_DEBUG2, "WKEventDef::ReadObject(): entered");
    if (!ar.verifyNextString(kBeginTag)) {
        logMessage(__FILE__, 7, "WKEventDef::ReadObject(): Begin not found");
        throw WKStorageException(6030, 3);
    }
    {
        // The entries read join those the definition holds, as a map read
        // from an archive always does; a key it holds keeps its value.
        AttributeMap read;
        ar >> read;
        if (!read.empty() || attributesIfAny() != nullptr) {
            Attributes& mine = attributes();
            MutexGuard guard(mine.m_lock);
            mine.m_map.merge(read);
            markProxy(mine.m_map);
        }
    }
    double version = ar.getVersion();
    if (WKUtils::compareDouble(version, 5.1) >= 0) {
        std::string context;
        ar >> context;
        setContext(context);
    }
    // Unlike the check above, this bound is exclusive: an archive of version 5.4 carries a context
    // but no id, and m_instanceId then keeps the value it had. One of 5.0 carries neither.
    if (WKUtils::compareDouble(version, 5.4) > 0) {
        long id = 0;
        ar >> id;
        m_instanceId = id;
    }
    if (!ar.verifyNextString(kEndTag)) {
        logMessage(__FILE__, 7, "WKEventDef::ReadObject(): failed to verify sentinal");
        throw WKStorageException(6031, 3);
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKEventDef::ReadObject(): leaving");
}

void WKEventDef::verifyClassTag(WKArchive& ar, const char* className, bool begin, int code) {
    WKEventRecord::verifyTag(ar, className, begin, code);
}

// An absent key equals one set to the empty text, since getAttribute gives the same for both. Each
// call takes and releases one lock, so the two definitions are never locked together. The other
// definition must not be null.
bool WKEventDef::sameProxyAttributes(const WKEventDef* other) const {
    for (const char* key : {"Destination", "PositionX", "PositionY", "TimeDuration"}) {
        if (getAttribute(key) != other->getAttribute(key)) {
            return false;
        }
    }
    return true;
}

int64_t WKEventDef::getInstanceId() const {
    return m_instanceId;
}

void WKEventDef::setInstanceId(int64_t id) {
    WKDefinitionRevision::Change change;
    m_instanceId = id;
}

int64_t WKEventDef::getInstanceId(const std::string& scopedName) {
    return WKUtils::instanceIdOf(scopedName);
}

void WKEventDef::setItemName(const std::string&) {}

bool WKEventDef::isExpired() const {
    WKDefinitionRevision::Change change;
    return false;
}

bool WKEventDef::isRepeatable() const {
    return isProxy();
}

// With the single attribute A=1 the text runs
// "GeneratorType=...;A=1;TimeDuration=0;Definition=...;Context=...;". The zero duration is added
// when the key is absent or its value is empty. Working on a snapshot means getDefinition is
// called with no attribute lock held.
std::string WKEventDef::toString() const {
    std::string text = "GeneratorType=" + getGeneratorType();
    bool hasDuration = false;
    for (const auto& [key, value] : copyAttributes()) {
        text += ";" + key + "=" + value;
        if (key == "TimeDuration" && !value.empty()) {
            hasDuration = true;
        }
    }
    text += ";";
    if (!hasDuration) {
        text += "TimeDuration=0;";
    }
    std::string definition;
    getDefinition(definition);
    text += "Definition=" + definition + ";";
    text += "Context=" + getContext() + ";";
    return text;
}

bool WKEventDef::getMatchName(std::string&) const {
    return false;
}

bool WKEventDef::notEquals(const WKEventDef* other) const {
    return !equals(other);
}

bool WKEventDef::isProxy() const {
    return false;
}

std::string WKEventDef::getTimeRangeText() const {
    return std::string();
}

std::string WKEventDef::getAttribute(const std::string& key) const {
    const Attributes* present = attributesIfAny();
    if (present == nullptr) {
        return std::string();
    }
    MutexGuard guard(present->m_lock);
    auto found = present->m_map.find(key);
    return found == present->m_map.end() ? std::string() : found->second;
}

void WKEventDef::setAttribute(const std::string& key, const std::string& value) {
    WKDefinitionRevision::Change change;
    Attributes& mine = attributes();
    MutexGuard guard(mine.m_lock);
    mine.m_map[key] = value;
    // No other key can change the mark, so the lookup is spared for the rest. It has to happen
    // before the guard is released, or two writers could store their marks in the wrong order.
    if (key == "IsProxy") {
        markProxy(mine.m_map);
    }
}

// The caller holds the lock of the map passed in, and only the exact text "Yes" sets the mark. The
// relaxed store orders nothing else: whoever reads the mark must still take the lock to see the
// attributes.
void WKEventDef::markProxy(const AttributeMap& attributes) {
    auto found = attributes.find("IsProxy");
    m_proxyMark.store(found != attributes.end() && found->second == "Yes",
                      std::memory_order_relaxed);
}

int WKEventDef::generatorKindOf(const std::string& type) {
    switch (WKKinds::kindOf(type)) {
        case WKKinds::Kind::kVyr:
            return kVyrGenerator;
        case WKKinds::Kind::kLocal:
            return kLocalGenerator;
        case WKKinds::Kind::kFlow:
            return kFlowGenerator;
        case WKKinds::Kind::kJobArray:
            return kJobArrayGenerator;
        case WKKinds::Kind::kFlowArray:
            return kFlowArrayGenerator;
        default:
            return kOtherGenerator;
    }
}

int WKEventDef::getGeneratorKind() const {
    return generatorKindOf(getGeneratorType());
}

bool WKEventDef::sameGeneratorType(const WKEventDef* other) const {
    int mine = getGeneratorKind();
    int theirs = other->getGeneratorKind();
    // Unknown types all share kOtherGenerator, so equal kinds prove nothing for them and their
    // texts are compared below.
    if (mine != kOtherGenerator || theirs != kOtherGenerator) {
        // A known kind is exactly its text: a known and an unknown differ.
        return mine == theirs;
    }
    return getGeneratorType() == other->getGeneratorType();
}

void WKEventDef::getAttributeNames(std::list<std::string>& names) const {
    for (const auto& entry : copyAttributes()) {
        names.push_back(entry.first);
    }
}
