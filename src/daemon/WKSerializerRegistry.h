#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <functional>
#include <map>
#include <typeindex>
#include <typeinfo>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKXMLSink;

// The request layer writes objects of the engine (flow definitions, flow
// instances, summary records, flow versions, job variables) without knowing
// their classes: the engine registers one writer per object type at start-up,
// and the answer's parameter object looks the writer up by the type of the
// value it was given. Registrations happen on the main thread before any
// request is served; no lock.
class WKSerializerRegistry final {
  public:
    // Fills the target element with the object, for a client of that version.
    template <class T>
    using Writer = void (*)(xercesc::DOMElement* target, const T& object, double clientVersion);

    // Replaces the writer registered for T.
    template <class T>
    static void registerWriter(Writer<T> writer) {
        add(std::type_index(typeid(T)),
            [writer](xercesc::DOMElement* target, const void* object, double clientVersion) {
                writer(target, *static_cast<const T*>(object), clientVersion);
            });
    }

    // Runs the writer of T. With none registered, logs catalogue message 26386
    // with the type and throws WKCommonException 2: the answer cannot hold an
    // object nobody can write.
    template <class T>
    static void write(xercesc::DOMElement* target, const T& object, double clientVersion) {
        find(std::type_index(typeid(T)))(target, &object, clientVersion);
    }

    // A writer that writes through a sink, into a document or straight into
    // an answer's text; it serves both. Replaces the writer registered for T.
    template <class T>
    using SinkWriter = void (*)(WKXMLSink& sink, const T& object, double clientVersion);

    template <class T>
    static void registerWriter(SinkWriter<T> writer) {
        addSink(std::type_index(typeid(T)),
                [writer](WKXMLSink& sink, const void* object, double clientVersion) {
                    writer(sink, *static_cast<const T*>(object), clientVersion);
                });
    }

    template <class T>
    static bool hasSinkWriter() {
        return findSink(std::type_index(typeid(T))) != nullptr;
    }

    // Runs the sink writer of T, which must be there.
    template <class T>
    static void write(WKXMLSink& sink, const T& object, double clientVersion) {
        (*findSink(std::type_index(typeid(T))))(sink, &object, clientVersion);
    }

    // Forgets every writer (tests build several daemons in one process).
    static void clear();

  private:
    using AnyWriter = std::function<void(xercesc::DOMElement*, const void*, double)>;
    using AnySinkWriter = std::function<void(WKXMLSink&, const void*, double)>;

    static std::map<std::type_index, AnyWriter>& table();
    static std::map<std::type_index, AnySinkWriter>& sinkTable();
    static void add(std::type_index type, AnyWriter writer);
    static void addSink(std::type_index type, AnySinkWriter writer);
    static const AnyWriter& find(std::type_index type);
    // Null when T has no sink writer.
    static const AnySinkWriter* findSink(std::type_index type);
};
