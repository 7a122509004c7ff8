#pragma once

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKArchive.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "support/TempDir.h"

// Shared by the flow tests: documents built and read back, archives of older
// formats, and comparisons of whole definitions.
namespace flowtest {

// A new empty document whose root element has the given name.
class Document {
  public:
    explicit Document(const std::string& rootName);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    xercesc::DOMDocument* get() const { return m_document; }
    xercesc::DOMElement* root() const { return m_document->getDocumentElement(); }
    xercesc::DOMElement* createElement(const std::string& name) const;

  private:
    xercesc::DOMDocument* m_document;
};

// A document parsed from text.
class Parsed {
  public:
    explicit Parsed(const std::string& text);
    ~Parsed();
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    xercesc::DOMElement* root() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The text of an element as an answer carries it: written by the daemon's
// serializer, which escapes every attribute value once.
std::string writeAsSent(const xercesc::DOMElement* element);

// Replaces the first line of an archive file by one of the given format.
void setArchiveVersion(const std::string& path, const std::string& version);

// The layout of an earlier release, written value by value: a flow u:old
// (tag u:old%%%%%3 where the format has tags) with two batch jobs, the second
// depending on the first, followed by the text "after".
struct OldFormat {
    const char* version;
    bool tag;
    bool draft;
    bool versioned;  // version record, effective and published marks, dynamic items
    bool flowArrays;
    bool depended;
    bool templates;  // jobs carry their submission template
    bool events;     // event definitions carry every field of today's form
};
void writeOld(WKArchive& ar, const OldFormat& format);

// Tests of stored definitions: the flow storage and the version histories in
// a temporary work directory of their own, with the flow cache over them;
// stop and start again play a restart of the daemon.
class StoredDefinitions : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
    void start();
    void stop();

    TempDir m_work;
};

// What a call threw: the code and parameters of its WKException, code 0 when
// it passed.
struct Failure {
    int code = 0;
    std::vector<std::string> parameters;
};
Failure failureOf(const std::function<void()>& call);

// Member-for-member comparisons; the first difference is described.
::testing::AssertionResult sameJob(const Ref<WKJob>& a, const Ref<WKJob>& b);
::testing::AssertionResult sameFlow(const Ref<WKFlow>& a, const Ref<WKFlow>& b);
::testing::AssertionResult sameHandlers(const WKExceptionHandlerList& a,
                                        const WKExceptionHandlerList& b);

}  // namespace flowtest
