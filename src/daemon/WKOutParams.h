#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Ref.h"
#include "common/WKException.h"
#include "daemon/WKSerializerRegistry.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKPolicyInfo;
class WKXMLSink;

// The variables of the batch jobs of one job or job array: batch job id to
// the name-to-value map of one kind of variable.
using WKJobVariablesTable = std::map<int, std::map<std::string, std::string>>;

// Writes the results of one request method into the answer document: every
// output parameter becomes one child element of the answer root, in the order
// written. Lists are an element with one "item" child per entry, appended only
// once complete, so a failure mid-list leaves no partial parameter behind.
//
// An answer on the wire is written as text instead: each parameter goes into
// the answer's text as it is set, the same bytes the answer document would
// have given. Parameters that are still made as elements (policies, lists of
// records with writers of their own) are made in a scratch document and
// written out once complete.
class WKOutParams {
  public:
    static const char* const RETURN;          // "return"
    static const char* const ERROR_MESSAGES;  // "errormessages"

    WKOutParams(xercesc::DOMElement* root, double clientVersion);
    // Writes the answer root's content into the text.
    WKOutParams(std::string& text, double clientVersion);
    virtual ~WKOutParams();
    WKOutParams(const WKOutParams&) = delete;
    WKOutParams& operator=(const WKOutParams&) = delete;

    void setParam(const std::string& name, const std::string& value);
    void setParam(const std::string& name, const char* value);
    void setParam(const std::string& name, bool value);
    void setParam(const std::string& name, int value);
    void setParam(const std::string& name, long value);
    void setParam(const std::string& name, const std::list<std::string>& values);
    // Variable values: one child per variable, its name made a valid tag name.
    void setParam(const std::string& name, const std::map<std::string, std::string>& variables);
    // Server information: one child element carrying the map as attributes.
    void setParam(const std::string& name, const std::string& childName,
                  const std::map<std::string, std::string>& attributes);
    // Proxy locations: (proxy name, location) pairs.
    void setParam(const std::string& name,
                  const std::list<std::pair<std::string, std::string>>& locations);
    void setParam(const std::string& name, const Ref<WKPolicyInfo>& policy);
    // The exception and its nested ones as "item" elements, nested ones first.
    void setParam(const std::string& name, const WKException& exception);
    // An object of the engine (a flow definition, a flow instance): the element
    // filled by the writer registered for its type, with the client version;
    // an empty reference leaves the element empty.
    template <class T>
    void setParam(const std::string& name, const Ref<T>& object);
    // Records of the engine (summary definitions and instances, flow
    // versions): one "item" per entry, in list order, each filled by the
    // writer registered for the entry's type.
    template <class T>
    void setParam(const std::string& name, const std::list<T>& entries);

    // The user, environment and global variables of batch jobs, as the key
    // under which the engine registers their writer.
    struct VariablesInfo {
        const WKJobVariablesTable& user;
        const WKJobVariablesTable& environment;
        const WKJobVariablesTable& global;
    };
    void setParam(const std::string& name, const WKJobVariablesTable& user,
                  const WKJobVariablesTable& environment, const WKJobVariablesTable& global);

    // Records as one "item" each, filled by the record's own writer: write
    // (record, item element) answers false for a record that gets no item.
    template <class List, class Write>
    void setItems(const std::string& name, const List& records, Write write) {
        xercesc::DOMElement* element = newElement(name);
        for (const auto& record : records) {
            xercesc::DOMElement* item = newElement("item");
            keepItem(element, item, write(record, item));
        }
        appendToRoot(element);
    }

    // The exception that names why the request was refused, for a method
    // that answers a return code of its own: written as "errormessages" by
    // explainRefusal unless the method wrote them itself.
    void setRefusal(const WKException& reason) { m_refusal = reason; }
    // Every answer whose return is a refusal carries a text: where the method
    // wrote none, the reason it gave, else the one made from the code.
    template <class Make>
    void explainRefusal(const Make& reasonOf) {
        if (m_return && *m_return != 0 && !m_explained && !m_detached) {
            setParam(ERROR_MESSAGES, m_refusal ? *m_refusal : reasonOf(*m_return));
        }
    }
    // The return written, if any.
    const std::optional<int>& getReturn() const { return m_return; }

    // Removes the answer root, for a method that writes to the response itself.
    void detachResponse();
    bool isDetached() const { return m_detached; }

    // The answer root; none when the answer is written as text.
    xercesc::DOMElement* getRoot() const { return m_root; }
    double getClientVersion() const { return m_clientVersion; }

    // A parameter a method builds as an element itself: made here, filled,
    // then handed back whole (it is written in the order handed back).
    xercesc::DOMElement* newElement(const std::string& name);
    void appendToRoot(xercesc::DOMElement* element);

  private:
    // The element of the parameter, filled through a sink. In text a failure
    // takes back what the parameter had written.
    void writeParam(const std::string& name, const std::function<void(WKXMLSink&)>& fill);
    void writeValue(const std::string& name, const std::string& value);
    // One "item" element filled by the call.
    static void writeItem(WKXMLSink& sink, const std::function<void()>& fill);
    // Appends the item to the list when kept, releases it otherwise.
    void keepItem(xercesc::DOMElement* list, xercesc::DOMElement* item, bool keep);
    void addExceptionItems(std::vector<xercesc::DOMElement*>& items, const WKException& exception);
    // The parameter element holding the items, appended only now that all
    // of them were built.
    void appendList(const std::string& name, const std::vector<xercesc::DOMElement*>& items);

    xercesc::DOMDocument* m_document;
    xercesc::DOMElement* m_root;
    double m_clientVersion;
    // The answer's text, or null for a document.
    std::string* m_text = nullptr;
    // In text, the scratch document is ours, made on first need.
    bool m_ownsDocument = false;
    bool m_detached = false;
    std::optional<int> m_return;
    // "errormessages" with a text were written.
    bool m_explained = false;
    std::optional<WKException> m_refusal;
};

template <class T>
void WKOutParams::setParam(const std::string& name, const Ref<T>& object) {
    if (WKSerializerRegistry::hasSinkWriter<Ref<T>>()) {
        writeParam(name, [this, &object](WKXMLSink& sink) {
            if (object != nullptr) {
                WKSerializerRegistry::write(sink, object, m_clientVersion);
            }
        });
        return;
    }
    xercesc::DOMElement* element = newElement(name);
    if (object != nullptr) {
        WKSerializerRegistry::write(element, object, m_clientVersion);
    }
    appendToRoot(element);
}

template <class T>
void WKOutParams::setParam(const std::string& name, const std::list<T>& entries) {
    if (WKSerializerRegistry::hasSinkWriter<T>()) {
        writeParam(name, [this, &entries](WKXMLSink& sink) {
            for (const T& entry : entries) {
                writeItem(sink, [&] { WKSerializerRegistry::write(sink, entry, m_clientVersion); });
            }
        });
        return;
    }
    setItems(name, entries, [this](const T& entry, xercesc::DOMElement* item) {
        WKSerializerRegistry::write(item, entry, m_clientVersion);
        return true;
    });
}
