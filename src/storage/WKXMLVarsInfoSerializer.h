#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <map>
#include <string>

#include "daemon/WKOutParams.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKXMLSink;

// Writes the variables of the batch jobs of a job or job array: for each
// batch job id its user, environment and global variables.
class WKXMLVarsInfoSerializer {
  public:
    explicit WKXMLVarsInfoSerializer(xercesc::DOMElement* target) : m_target(target) {}
    virtual ~WKXMLVarsInfoSerializer() = default;

    // One "job" per batch job id of the user table, in ascending order. Tables
    // of unequal size (user against environment) write nothing; a job missing
    // from the environment or global table is skipped. Both are logged.
    virtual void serialize(const WKJobVariablesTable& user, const WKJobVariablesTable& environment,
                           const WKJobVariablesTable& global);

  private:
    using Variables = std::map<std::string, std::string>;

    void serializeJobId(const char* elementName, int id, const Variables& user,
                        const Variables& environment, const Variables& global);
    void serializeVariables(WKXMLSink& sink, const char* listName, const Variables& variables);

    xercesc::DOMElement* m_target;
};
