/*
 * Copies, archives and rewrites a list of event definitions together with the text that combines
 * them, and passes its proxy definitions to their generators. Copying clones the definitions,
 * while the rewriting of dynamic ones builds a second list and swaps it in. The two archive
 * operators mirror each other: opening tag, definitions, combination text, closing tag, so a
 * change to one needs the same change in the other. Null definitions are tolerated in the walks
 * and keep their place in the list.
 */
#include "flow/WKEventsDefListType.h"

#include <memory>

#include "common/WKArchive.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "flow/WKEventGeneratorBase.h"

// The combination text is copied as it is, and a null entry is copied as a null entry, so the copy
// has the same length and order as the source.
WKEventsDefListType::WKEventsDefListType(const WKEventsDefListType& other)
    : m_CombineType(other.m_CombineType) {
    for (const Ref<WKEventDef>& definition : other.m_eventDefs) {
        m_eventDefs.push_back(definition != nullptr ? definition->clone() : Ref<WKEventDef>());
    }
}

WKEventsDefListType* WKEventsDefListType::create(const WKEventsDefListType& other) {
    return new WKEventsDefListType(other);
}

void WKEventsDefListType::registerProxies() {
    for (const Ref<WKEventDef>& definition : m_eventDefs) {
        if (definition != nullptr && definition->isProxy()) {
            // The generator is looked up anew for each proxy, so one list may mix generator types.
            // If a lookup throws, the proxies before it stay registered.
            WKEventGeneratorBase::getEventGenerator(definition->getGeneratorType())
                ->registerProxyEvent(definition);
        }
    }
}

void WKEventsDefListType::unregisterProxies() {
    for (const Ref<WKEventDef>& definition : m_eventDefs) {
        if (definition != nullptr && definition->isProxy()) {
            WKEventGeneratorBase::getEventGenerator(definition->getGeneratorType())
                ->unregisterProxyEvent(definition);
        }
    }
}

void WKEventsDefListType::replaceDynamicFlowEvents() {
    static const char* const kFn = "WKEventsDefListType::replaceDynamicFlowEvents()";
    logMessage(__FILE__, LOG_DEBUG2, "%s: Entered", kFn);
    std::list<Ref<WKEventDef>> replaced;
    for (const Ref<WKEventDef>& definition : m_eventDefs) {
        // A null definition has no type to ask for, so an empty text stands in for it.
        std::string type = definition != nullptr ? definition->getGeneratorType() : std::string();
        if (WKKinds::has(type, WKKinds::kDynamic)) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: needs to generate static event def", kFn);
            replaced.push_back(definition->copy());
        } else {
            replaced.push_back(definition);
        }
    }
    // The swap comes after the whole walk: if a copy throws halfway, m_eventDefs still holds the
    // old, complete list.
    m_eventDefs.swap(replaced);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kFn);
}

WKArchive& operator<<(WKArchive& ar, WKEventsDefListType* const& list) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKEventsDefListType*&: entered");
    // An item without dependencies is written as an empty list.
    static const WKEventsDefListType kEmpty;
    const WKEventsDefListType& written = list != nullptr ? *list : kEmpty;
    ar << "<WKEventsDefListType>";
    ar << written.m_eventDefs;
    ar << written.m_CombineType;
    ar << "</WKEventsDefListType>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKEventsDefListType*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKEventsDefListType*& list) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKEventsDefListType*&: entered");
    if (!ar.verifyNextString("<WKEventsDefListType>")) {
        ar.failContainerTag(6060, "WKArchive>>WKEventsDefListType*&: Begin not found");
    }
    std::list<Ref<WKEventDef>> definitions;
    std::string combineType;
    // Both values are read even when the list turns out empty, because the writer stores both for
    // a null list too and the closing tag follows them.
    ar >> definitions;
    ar >> combineType;
    std::unique_ptr<WKEventsDefListType> read;
    if (!definitions.empty()) {
        read = std::make_unique<WKEventsDefListType>(combineType);
        read->m_eventDefs.swap(definitions);
    }
    if (!ar.verifyNextString("</WKEventsDefListType>")) {
        ar.failContainerTag(6061, "WKArchive>>WKEventsDefListType*&: failed to verify sentinal");
    }
    // Ownership passes to the caller only after the closing tag has matched. Until then a throw
    // frees the new list and leaves the caller's pointer as it was. The old pointer is
    // overwritten, not deleted.
    list = read.release();
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKEventsDefListType*&: Finished");
    return ar;
}
