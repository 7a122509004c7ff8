/*
 * Starts the services a flow test process needs and gives tests helpers to build XML, write
 * archives in older formats and compare flows. A global GoogleTest environment does the start-up
 * before the first test and undoes it after the last. Document, Parsed and writeAsSent handle XML
 * trees, writeOld and setArchiveVersion shape old archives, and StoredDefinitions switches the
 * flow storages on and off. The comparisons call one another down the tree, from flows to
 * subflows, jobs and handlers, and hand back the first difference found as the failure message.
 */
#include <gtest/gtest.h>

#include "support/flow/FlowTestSupport.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "common/WKXMLUtils.h"
#include "daemon/WKStringOutputStream.h"
#include "daemon/WKXMLParser.h"
#include "daemon/WKXMLSerializer.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKVariableMgr.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "support/TempDir.h"
#include "support/flow/TestAgents.h"
#include "support/flow/TestEventModel.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// Every flow test process has the transcoder and the test generators, as the
// daemon has its transcoder and generators from start-up on.
class FlowEnvironment : public ::testing::Environment {
  public:
    // Parameters are set ahead of the managers started after them: the work directory before the
    // variable manager, the administrators before the admin manager, the batch directory before
    // the batch configuration. Keep each pair in this order when adding a service.
    void SetUp() override {
        WKXMLTranscoder::init();
        registerTestGenerators();
        registerTestAgents();
        WKCfgMgr::getCfgMgr()->setParam("QN_DTD_DIR", WK_SOURCE_DIR "/resources");
        // The variable manager keeps its job folder under the work directory.
        m_work = std::make_unique<TempDir>();
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work->path());
        WKVariableMgr::init();
        WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
        WKAccessMask::initGranted();
        WKAccessMask::initDenied();
        WKAdminMgr::init();
        // The batch configuration reads the stand-in batch system's listings.
        WKCfgMgr::getCfgMgr()->setParam("VYR_BINDIR", WK_SIM_BIN_DIR);
        WKVYRCfgMgr::init();
    }
    // The managers are cleaned up in the reverse order of their start. The work directory goes
    // last, so that it outlives the variable manager that keeps a folder in it.
    void TearDown() override {
        WKVYRCfgMgr::cleanup();
        WKAdminMgr::cleanup();
        WKVariableMgr::cleanup();
        WKXMLTranscoder::cleanup();
        m_work.reset();
    }

  private:
    // Held by pointer because the directory is made in SetUp, not when the environment object is
    // constructed during static initialisation.
    std::unique_ptr<TempDir> m_work;
};

// Registering from a static initialiser puts the environment in place before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kFlowEnvironment =
    ::testing::AddGlobalTestEnvironment(new FlowEnvironment);

}  // namespace

namespace flowtest {

Document::Document(const std::string& rootName) {
    // Xerces looks up an implementation by feature name, here load and save. The platform must
    // already be initialised, so a Document cannot be built before the environment has been set
    // up.
    DOMImplementation* impl =
        DOMImplementationRegistry::getDOMImplementation(WKXMLText("LS").get());
    m_document = impl->createDocument(nullptr, WKXMLText(rootName).get(), nullptr);
}

Document::~Document() {
    // Releasing the document frees the nodes it created as well, so elements from createElement
    // must not be used after this object is gone.
    m_document->release();
}

DOMElement* Document::createElement(const std::string& name) const {
    // The new element belongs to the document but has no parent yet; the caller has to append it
    // for it to show up in the tree.
    return m_document->createElement(WKXMLText(name).get());
}

// Keeping the parser in this struct leaves its type out of the class declaration. The destructor
// is defaulted below, where Impl is complete, because unique_ptr needs the full type to delete it.
struct Parsed::Impl {
    WKXMLParser parser;
};

Parsed::Parsed(const std::string& text) : m_impl(std::make_unique<Impl>()) {
    // The source only points at the caller's bytes and does not copy them. That is enough, since
    // parsing finishes before the constructor returns.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "test");
    m_impl->parser.parse(source);
}

Parsed::~Parsed() = default;

DOMElement* Parsed::root() const {
    // The element lives in the document held by the parser, so use it only while this Parsed
    // object exists.
    return m_impl->parser.getDocument()->getDocumentElement();
}

std::string writeAsSent(const DOMElement* element) {
    Document document(WKXMLUtils::getNodeName(element));
    // A DOM node cannot be inserted into a document other than its own, so the element is first
    // copied with its whole subtree. The copy then takes the place of the empty root that the
    // document was created with, and the caller's element stays as it was.
    DOMNode* copy = document.get()->importNode(element, true);
    document.get()->replaceChild(copy, document.root());
    std::string text;
    WKStringOutputStream out(text);
    WKXMLSerializer(&out).serialize(document.get());
    return text;
}

// A job record as a release of that format wrote it.
static void writeOldJobRecord(WKArchive& ar, const std::string& name, const OldFormat& f,
                              bool dependent) {
    ar << "<JobEvents>"
       << "<WKJob>" << std::string("vyr") << name << std::string();
    ar << std::map<std::string, std::string>{{"Stdout", "/tmp/" + name}};
    ar << WKExceptionHandlerList();
    if (f.templates) {
        ar << WKTemplateData();
    }
    ar << "</WKJob>";
    // The list is written in either case. It stays empty unless the job is dependent and the
    // format has events; then it holds one event, Done(u:old:j).
    WKEventsDefListType events("And");
    if (dependent && f.events) {
        events.m_eventDefs.push_back(testEvent("vyr", "Done(u:old:j)"));
    }
    ar << &events;
    ar << "</JobEvents>";
}

void writeOld(WKArchive& ar, const OldFormat& f) {
    // Values are written by position, and a flag that is off leaves no placeholder: the next value
    // simply moves up. The order of these statements is therefore the format itself, and a new
    // field must go in at its exact place.
    ar << "<WKFlow>" << std::string("u:old");
    if (f.tag) {
        ar << std::string("u:old%%%%%3") << std::list<int>{4} << false;
    }
    if (f.draft) {
        ar << true;
    }
    if (f.versioned) {
        // The version record carries its submission user from 9.107 on.
        ar << "<WKFlowVersion>" << std::string("5.1");
        // The version is compared as a decimal number, so 9.107 and 10.1 carry the user while 9.1
        // does not.
        if (atof(f.version) >= 9.107) {
            ar << WKUser("u");
        }
        ar << 1500000000L << std::string("old") << "</WKFlowVersion>";
        ar << true;
    }
    ar << "<WKSecurityDescriptor>" << WKUser("u");
    // The descriptor is written for each format; only its second user depends on the version, with
    // the same limit as above.
    if (atof(f.version) >= 9.107) {
        ar << WKUser("v");
    }
    ar << "</WKSecurityDescriptor>";
    ar << true;
    if (f.versioned) {
        ar << true;
    }
    // Fixed times, not the clock, keep the bytes the same from run to run. The flow has no
    // triggering events, yet their combine type still follows the empty list.
    ar << 1600000000L << std::list<Ref<WKEventDef>>() << std::string("Or");
    // This map is written out by hand because its job records have the old form: first the number
    // of entries, then each key ahead of its record. The 2 must change along with the number of
    // jobs below.
    ar << "<Map>" << 2 << std::string("u:old:j");
    writeOldJobRecord(ar, "u:old:j", f, false);
    ar << std::string("u:old:k");
    writeOldJobRecord(ar, "u:old:k", f, true);
    ar << "</Map>";
    ar << std::map<std::string, std::unique_ptr<JobArrayEvents>>();
    ar << std::map<std::string, std::unique_ptr<SubFlowEvents>>();
    // The remaining item maps are empty but still take up their place in formats that know them.
    // Leaving one out would make a reader take the next value for it.
    if (f.flowArrays) {
        ar << std::map<std::string, std::unique_ptr<FlowArrayEvents>>();
    }
    if (f.versioned) {
        ar << std::map<std::string, std::unique_ptr<DynamicSubFlowEvents>>();
        ar << std::map<std::string, std::unique_ptr<DynamicFlowArrayEvents>>();
    }
    if (f.depended) {
        std::map<std::string, std::list<DependedItemValueType>> depended;
        // This is the reverse view of the event in the second job record: u:old:k waits for
        // u:old:j, so u:old:j lists u:old:k as a dependant of type Job.
        depended["u:old:j"].push_back({"u:old:k", "Job"});
        ar << depended;
    }
    ar << std::map<std::string, std::string>{{"Exclusive", "Yes"}};
    ar << WKExceptionHandlerList();
    // The string behind the closing tag lets a test read on and see whether loading the flow
    // stopped exactly at its end.
    ar << "</WKFlow>" << std::string("after");
}

void StoredDefinitions::start() {
    // The storages are created after the directory is set, which replaces the one chosen by the
    // environment.
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    WKFlowStorage::create();
    WKFlowVersionStorage::init();
}

void StoredDefinitions::stop() {
    // Cached flow pointers are dropped before the storages are taken down.
    WKFlowPtrCacheManager::reset();
    WKFlowStorageBase::cleanup();
    WKFlowVersionStorage::cleanup();
}

Failure failureOf(const std::function<void()>& call) {
    Failure failure;
    try {
        // If the call does not throw, the Failure goes back as it was default-constructed.
        // Exceptions other than WKException are not caught and reach the test.
        call();
    } catch (const WKException& e) {
        failure.code = e.getCode();
        failure.parameters = e.getParameters();
    }
    return failure;
}

void setArchiveVersion(const std::string& path, const std::string& version) {
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first line is replaced, since the kept part begins with its line break. For version
    // 9.1 the file then starts with "#9.1 1700000000" and padding. Without a line break, find
    // gives npos and substr throws std::out_of_range, before the file is opened for writing.
    content = "#" + version + " 1700000000     " + content.substr(content.find('\n'));
    std::ofstream(path, std::ios::trunc) << content;
}

namespace {

// Turns a definition into one string that the comparisons can check and print. Type vyr, text
// Done(a) and an attribute X of 1 give "vyr:Done(a);X=1". A missing definition has a text of its
// own, so two missing ones count as the same.
std::string definitionText(const Ref<WKEventDef>& definition) {
    if (definition == nullptr) {
        return "(none)";
    }
    std::string text;
    definition->getDefinition(text);
    std::list<std::string> names;
    definition->getAttributeNames(names);
    std::string attributes;
    for (const std::string& name : names) {
        attributes += ";" + name + "=" + definition->getAttribute(name);
    }
    return definition->getGeneratorType() + ":" + text + attributes;
}

// Renders the combine type and the definitions in list order, for example "And[vyr:Done(a),]".
// Order therefore matters, and an absent list, "(no list)", differs from an empty one, "And[]".
std::string listText(const WKEventsDefListType* events) {
    if (events == nullptr) {
        return "(no list)";
    }
    std::string text = events->m_CombineType + "[";
    for (const Ref<WKEventDef>& definition : events->m_eventDefs) {
        text += definitionText(definition) + ",";
    }
    return text + "]";
}

::testing::AssertionResult differ(const std::string& what, const std::string& a,
                                  const std::string& b) {
    return ::testing::AssertionFailure() << what << ": <" << a << "> vs <" << b << ">";
}

}  // namespace

::testing::AssertionResult sameHandlers(const WKExceptionHandlerList& a,
                                        const WKExceptionHandlerList& b) {
    // Equal sizes are settled first, because the loop below tests only the iterator of a for its
    // end.
    if (a.size() != b.size()) {
        return differ("handler count", std::to_string(a.size()), std::to_string(b.size()));
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (definitionText(i->first) != definitionText(j->first)) {
            return differ("handler event", definitionText(i->first), definitionText(j->first));
        }
        const WKExceptionHandler& x = i->second;
        const WKExceptionHandler& y = j->second;
        if (x.getAction() != y.getAction() || x.getDelay() != y.getDelay() ||
            x.getTimes() != y.getTimes() || x.getTimesLimit() != y.getTimesLimit()) {
            return ::testing::AssertionFailure() << "handler fields differ";
        }
        // Catches the case where just one side has an alarm job. After it, a job in x means there
        // is one in y too.
        if ((x.getJob() == nullptr) != (y.getJob() == nullptr)) {
            return ::testing::AssertionFailure() << "alarm job present on one side only";
        }
        if (x.getJob() != nullptr) {
            // sameJob calls back into this function for the handlers of the alarm job; the
            // recursion ends at a job whose handlers carry none.
            auto same = sameJob(x.getJob(), y.getJob());
            if (!same) {
                return same;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameJob(const Ref<WKJob>& a, const Ref<WKJob>& b) {
    if (a == nullptr || b == nullptr) {
        // Two null references are the same and a single one is a difference. Beyond this point
        // both can be dereferenced.
        return a == b ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "job missing on one side";
    }
    if (a->getExecutionType() != b->getExecutionType()) {
        return differ("execution type", a->getExecutionType(), b->getExecutionType());
    }
    if (a->getName() != b->getName()) {
        return differ("job name", a->getName(), b->getName());
    }
    if (a->getAttributes() != b->getAttributes()) {
        return ::testing::AssertionFailure() << "attributes of " << a->getName() << " differ";
    }
    if (!(a->getTemplateData() == b->getTemplateData())) {
        return ::testing::AssertionFailure() << "template data of " << a->getName() << " differ";
    }
    // Handlers come last because they may lead on to further jobs; the plain fields above have
    // already matched by then.
    return sameHandlers(a->getExceptionHandlers(), b->getExceptionHandlers());
}

::testing::AssertionResult sameFlow(const Ref<WKFlow>& a, const Ref<WKFlow>& b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "flow missing on one side";
    }
    WKFlow& x = *a;
    WKFlow& y = *b;
    auto check = [](bool same, const std::string& what) {
        return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << what;
    };
    std::list<int> xIds;
    std::list<int> yIds;
    x.getFlowIds(xIds);
    y.getFlowIds(yIds);
    std::string xc;
    std::string yc;
    // The combine type comes back through the argument and the events through the return value.
    // Both are put into a list type below so that listText can compare them in one go.
    const WKEventDefList& xt = x.getTriggeringEvents(xc);
    const WKEventDefList& yt = y.getTriggeringEvents(yc);
    WKEventsDefListType xl(xc);
    xl.m_eventDefs = xt;
    WKEventsDefListType yl(yc);
    yl.m_eventDefs = yt;
    // The whole list is built before the loop starts, so each getter and message runs even when
    // the names already differ. The loop then reports the first failure in the order written here.
    for (const auto& r : {
             check(x.getName() == y.getName(), "name " + x.getName() + " vs " + y.getName()),
             check(x.ObservableReferable::getName() == y.ObservableReferable::getName(),
                   "tag of " + x.getName()),
             check(xIds == yIds, "flow ids of " + x.getName()),
             check(x.isDeleted() == y.isDeleted(), "deleted mark of " + x.getName()),
             check(x.isDraft() == y.isDraft(), "draft mark of " + x.getName()),
             check(x.getFlowVersion().getVersion() == y.getFlowVersion().getVersion(),
                   "version of " + x.getName()),
             check(x.getFlowVersion().getUser() == y.getFlowVersion().getUser(),
                   "version user of " + x.getName()),
             check(x.getFlowVersion().getSubmissionTime() == y.getFlowVersion().getSubmissionTime(),
                   "submission time of " + x.getName()),
             check(x.getFlowVersion().getComments() == y.getFlowVersion().getComments(),
                   "version comment of " + x.getName()),
             check(x.isEffective() == y.isEffective(), "effective mark of " + x.getName()),
             check(x.getSecurityDescriptor().getOwner() == y.getSecurityDescriptor().getOwner(),
                   "owner of " + x.getName()),
             check(x.getSecurityDescriptor().getUser() == y.getSecurityDescriptor().getUser(),
                   "user of " + x.getName()),
             check(
                 x.getSecurityDescriptor().isPublished() == y.getSecurityDescriptor().isPublished(),
                 "descriptor's published mark of " + x.getName()),
             check(x.getState() == y.getState(), "state of " + x.getName()),
             check(x.isPublished() == y.isPublished(), "published mark of " + x.getName()),
             check(x.getReleaseTime() == y.getReleaseTime(), "release time of " + x.getName()),
             check(listText(&xl) == listText(&yl),
                   "triggers of " + x.getName() + ": " + listText(&xl) + " vs " + listText(&yl)),
         }) {
        if (!r) {
            return r;
        }
    }
    std::list<std::string> xa;
    std::list<std::string> ya;
    x.getAttributeNames(xa);
    y.getAttributeNames(ya);
    // Once the names agree in content and order, walking through the names of x covers those of y
    // as well.
    if (xa != ya) {
        return ::testing::AssertionFailure() << "attribute names of " << x.getName();
    }
    for (const std::string& key : xa) {
        if (x.getAttribute(key) != y.getAttribute(key)) {
            return differ("attribute " + key, x.getAttribute(key), y.getAttribute(key));
        }
    }
    // Compares two item maps whose keys are sorted, so walking both in step pairs equal names.
    // Size, name and event list are checked here for each kind of item; sameRecord adds what is
    // particular to the kind. Records must not be null, as they are dereferenced directly.
    auto sameMaps = [&](const auto& mx, const auto& my, auto&& sameRecord) {
        if (mx.size() != my.size()) {
            return ::testing::AssertionFailure() << "item count of " << x.getName();
        }
        for (auto i = mx.begin(), j = my.begin(); i != mx.end(); ++i, ++j) {
            if (i->first != j->first) {
                return differ("item name", i->first, j->first);
            }
            if (listText(i->second->events.get()) != listText(j->second->events.get())) {
                return differ("events of " + i->first, listText(i->second->events.get()),
                              listText(j->second->events.get()));
            }
            auto r = sameRecord(*i->second, *j->second);
            if (!r) {
                return r;
            }
        }
        return ::testing::AssertionSuccess();
    };
    // Dynamic flows are compared by name, attributes and handlers. Both references are expected to
    // be set.
    auto sameDynamic = [](const Ref<WKDynamicFlow>& p, const Ref<WKDynamicFlow>& q) {
        if (p->getName() != q->getName() || p->getAttributes() != q->getAttributes()) {
            return ::testing::AssertionFailure() << "dynamic flow " << p->getName() << " differs";
        }
        return sameHandlers(p->getExceptionHandlers(), q->getExceptionHandlers());
    };
    // As above, the six map comparisons all run before the first result is looked at, and failures
    // are reported in the order jobs, job arrays, subflows, flow arrays, dynamic subflows, dynamic
    // flow arrays.
    for (const auto& r : {
             sameMaps(x.getJobEventsMap(), y.getJobEventsMap(),
                      [](const JobEvents&p, const JobEvents&q) { return sameJob(p.job, q.job); }),
             sameMaps(x.getJobArrayEventsMap(), y.getJobArrayEventsMap(),
                      [](const JobArrayEvents&p, const JobArrayEvents&q) {
                          // The index list is compared as text, so "1-3" and "1,2,3" count as
                          // different.
                          if (p.indexList != q.indexList) {
                              return differ("index list", p.indexList, q.indexList);
                          }
                          return sameJob(p.job, q.job);
                      }),
             sameMaps(x.getSubFlowEventsMap(), y.getSubFlowEventsMap(),
                      [](const SubFlowEvents&p, const SubFlowEvents&q) {
                          // Subflows go through the full flow comparison again, however deep they
                          // are nested; a flow without subflows or flow arrays ends the descent.
                          return sameFlow(p.flow, q.flow);
                      }),
             sameMaps(x.getFlowArrayEventsMap(), y.getFlowArrayEventsMap(),
                      [](const FlowArrayEvents&p, const FlowArrayEvents&q) {
                          // Arrays must cover the same range: elements 1 to 5 and 1 to 4 differ
                          // even if their flows are the same.
                          if (p.firstElement != q.firstElement || p.lastElement != q.lastElement) {
                              return ::testing::AssertionFailure() << "flow array bounds";
                          }
                          return sameFlow(p.flow, q.flow);
                      }),
             sameMaps(x.getDynamicSubFlowEventsMap(), y.getDynamicSubFlowEventsMap(),
                      [&](const DynamicSubFlowEvents&p, const DynamicSubFlowEvents&q) {
                          return sameDynamic(p.dynamicFlow, q.dynamicFlow);
                      }),
             sameMaps(x.getDynamicFlowArrayEventsMap(), y.getDynamicFlowArrayEventsMap(),
                      [&](const DynamicFlowArrayEvents&p, const DynamicFlowArrayEvents&q) {
                          if (p.firstElement != q.firstElement || p.lastElement != q.lastElement) {
                              return ::testing::AssertionFailure() << "dynamic array bounds";
                          }
                          return sameDynamic(p.dynamicFlow, q.dynamicFlow);
                      }),
         }) {
        if (!r) {
            return r;
        }
    }
    const auto& dx = x.getDependedItemMap();
    const auto& dy = y.getDependedItemMap();
    if (dx.size() != dy.size()) {
        return ::testing::AssertionFailure() << "depended items of " << x.getName();
    }
    for (auto i = dx.begin(), j = dy.begin(); i != dx.end(); ++i, ++j) {
        // The number of dependants is checked together with the name, so the inner loop can run on
        // the left list alone. A message that shows the same name twice means that the counts
        // differ.
        if (i->first != j->first || i->second.size() != j->second.size()) {
            return differ("depended item", i->first, j->first);
        }
        // Dependants are compared in list order, name and type together, so the same entries in
        // another order count as a difference.
        for (auto p = i->second.begin(), q = j->second.begin(); p != i->second.end(); ++p, ++q) {
            if (p->first != q->first || p->second != q->second) {
                return differ("dependant of " + i->first, p->first + "/" + p->second,
                              q->first + "/" + q->second);
            }
        }
    }
    // The flow's own handlers decide the result once the rest has matched.
    return sameHandlers(x.getExceptions(), y.getExceptions());
}

}  // namespace flowtest
