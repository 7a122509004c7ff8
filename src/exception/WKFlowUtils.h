#pragma once

#include <map>
#include <string>

// Helpers that the exception machinery, the instances and the provenance
// record share for the variables of a job. More of them come with the
// exception handler managers.
class WKFlowUtils final {
  public:
    WKFlowUtils() = delete;

    // The user a job runs as: the user text with its references substituted
    // in the scope (the job's full name). While a reference stays unresolved
    // the text is kept as given, unless unresolved references are to become
    // empty, in which case the substituted text is taken.
    static std::string getJobUserName(const std::string& scope, const std::string& user);

    // Resolves a ";"-separated list of name "=" value entries (or bare names,
    // taken with their value in the scope) into the map. An entry whose name
    // or value still holds a reference is skipped; a name already in the map
    // keeps its value.
    static void resolveNameValueList(const std::string& scope, const std::string& list,
                                     std::map<std::string, std::string>& values);
};
