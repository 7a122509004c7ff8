#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Ref.h"
#include "daemon/WKSerializerRegistry.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKException;
class WKPolicyInfo;

// The variables of the batch jobs of one job or job array: batch job id to
// the name-to-value map of one kind of variable.
using WKJobVariablesTable = std::map<int, std::map<std::string, std::string>>;

// Writes the results of one request method into the answer document: every
// output parameter becomes one child element of the answer root, in the order
// written. Lists are an element with one "item" child per entry, appended only
// once complete, so a failure mid-list leaves no partial parameter behind.
class WKOutParams {
  public:
    static const char* const RETURN;          // "return"
    static const char* const ERROR_MESSAGES;  // "errormessages"

    WKOutParams(xercesc::DOMElement* root, double clientVersion);
    virtual ~WKOutParams() = default;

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

    // Removes the answer root, for a method that writes to the response itself.
    void detachResponse();

    xercesc::DOMElement* getRoot() const { return m_root; }
    double getClientVersion() const { return m_clientVersion; }

  private:
    xercesc::DOMElement* newElement(const std::string& name);
    // The templates above touch the document only through these, so that
    // this header needs no more of the XML library than its names.
    void appendToRoot(xercesc::DOMElement* element);
    // Appends the item to the list when kept, releases it otherwise.
    void keepItem(xercesc::DOMElement* list, xercesc::DOMElement* item, bool keep);
    void addExceptionItems(std::vector<xercesc::DOMElement*>& items, const WKException& exception);
    // The parameter element holding the items, appended only now that all
    // of them were built.
    void appendList(const std::string& name, const std::vector<xercesc::DOMElement*>& items);

    xercesc::DOMDocument* m_document;
    xercesc::DOMElement* m_root;
    double m_clientVersion;
};

template <class T>
void WKOutParams::setParam(const std::string& name, const Ref<T>& object) {
    xercesc::DOMElement* element = newElement(name);
    if (object != nullptr) {
        WKSerializerRegistry::write(element, object, m_clientVersion);
    }
    appendToRoot(element);
}

template <class T>
void WKOutParams::setParam(const std::string& name, const std::list<T>& entries) {
    setItems(name, entries, [this](const T& entry, xercesc::DOMElement* item) {
        WKSerializerRegistry::write(item, entry, m_clientVersion);
        return true;
    });
}
