// Variable jobs and manual job events: branch conditions as event
// definitions, the "variable" generator that decides which branches fire, the
// agent that completes a variable job with its branch events and its own New,
// Done and End in one list, and the "manual" generator that publishes the job
// events of manual jobs; all on the real switchboard.
#include "trigger/WKVariableEventDef.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "TriggerTestSupport.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKSubscriber.h"
#include "execution/WKNullEventGenerator.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"
#include "trigger/WKManualEventGenerator.h"
#include "trigger/WKVariableEvent.h"
#include "trigger/WKVariableEventGenerator.h"
#include "trigger/WKVariableExecutionAgent.h"

namespace {

// Every variable and job event delivered, in arrival order: the expression
// for a branch; type/operator/description/generator for a job event.
class EventLog final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "EventLog"; }
    void onVariable(WKVariableEvent* event) {
        auto* def = dynamic_cast<WKVariableEventDef*>(event->getEventDef().get());
        add(def->getExpression().getExpression());
    }
    void onJob(WKJobEvent* event) {
        auto* def = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
        add(std::to_string(def->getEventType()) + "/" + def->getExitCodeOperator() + "/" +
            def->getAttribute("Description") + "/" + def->getGeneratorType());
    }
    std::vector<std::string> seen() {
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

  private:
    void add(const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(text);
    }
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

WKEventRouter<EventLog, WKVariableEvent> g_variables(&EventLog::onVariable);
WKEventRouter<EventLog, WKJobEvent> g_jobs(&EventLog::onJob);
const WKEventRoutingEntry g_entries[] = {{&WKVariableEvent::runtimeClass, &g_variables},
                                         {&WKJobEvent::runtimeClass, &g_jobs},
                                         {nullptr, nullptr}};
const WKEventRoutingTable EventLog::routingTable = {&WKSubscriber::routingTable, g_entries};

using Texts = std::vector<std::string>;

class VariableJobs : public trigtest::VariableTest {
  protected:
    VariableJobs() : m_generator(new WKVariableEventGenerator()) {
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
        WKEventService::init();
        WKEventGeneratorBase::registerEventGenerator("variable", m_generator);
        m_log_ = new EventLog();
        for (const WKRuntimeClass* type :
             {&WKVariableEvent::runtimeClass, &WKJobEvent::runtimeClass}) {
            EXPECT_GT(WKEventService::getEventService()->subscribe(type, Ref<WKFilter>(),
                                                                   Ref<WKSubscriber>(m_log_)),
                      0);
        }
    }
    ~VariableJobs() override {
        WKEventGeneratorBase::cleanupAll();
        WKEventService::cleanup();
    }

    // A branch of the job in the scope.
    Ref<WKEventDef> branch(const std::string& text, const std::string& scope = "12:root:f") {
        Ref<WKEventDef> def = m_generator->parseEvent(text);
        def->setContext(scope);
        return def;
    }
    Texts fired(const std::string& job) {
        std::list<Ref<WKEvent>> events;
        m_generator->generateEvent(job, events);
        Texts texts;
        for (const Ref<WKEvent>& event : events) {
            texts.push_back(dynamic_cast<WKVariableEventDef*>(event->getEventDef().get())
                                ->getExpression()
                                .getExpression());
        }
        return texts;
    }
    void set(const std::string& list) {
        ASSERT_TRUE(mgr()->addAndStoreVariables("12:root:f", list, WKUser()));
    }

    Ref<WKVariableEventGenerator> m_generator;
    Ref<EventLog> m_log_;
};

int codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const WKException& e) {
        return e.getCode();
    }
    return 0;
}

}  // namespace

TEST_F(VariableJobs, DefinitionsTellTheirJobAndMatchByTextOnly) {
    Ref<WKVariableEventDef> held(new WKVariableEventDef("J1", "X>1"));
    WKVariableEventDef& def = *held;
    std::string text;
    def.getDefinition(text);
    EXPECT_EQ(text, "J1,X>1");
    EXPECT_EQ(def.getDescription(), "Job Done dependency on J1and True = evaluate(X>1)");
    EXPECT_EQ(WKVariableEventDef("12:J1", "X>1").getInstanceId(), 12);
    EXPECT_EQ(def.getGeneratorType(), "variable");

    Ref<WKVariableEventDef> otherHeld(new WKVariableEventDef("J1", "X>1"));
    WKVariableEventDef& other = *otherHeld;
    other.setContext("99:root:g");
    other.setAttribute("Note", "x");
    other.setInstanceId(7);
    EXPECT_TRUE(def.matches(&other));
    EXPECT_TRUE(def.equals(&other));
    EXPECT_FALSE(def.matches(Ref<WKEventDef>(new WKVariableEventDef("J2", "X>1")).get()));
    EXPECT_FALSE(def.matches(Ref<WKEventDef>(new WKVariableEventDef("J1", "X>2")).get()));
    WKJobEventDef job("J1", WKJobEventDef::Done, "variable");
    EXPECT_FALSE(def.matches(&job));
    EXPECT_FALSE(def.matches(Ref<WKEventDef>(new WKJobEventDef("J1", WKJobEventDef::Done)).get()));

    Ref<WKEvent> a = def.clone()->createEvent();
    Ref<WKEvent> b = other.createEvent();
    EXPECT_TRUE(a->equals(b.get()));
}

TEST_F(VariableJobs, DefinitionsAndEventsGoThroughArchives) {
    Ref<WKEventDef> def(new WKVariableEventDef("12:J1", WKVariableExpression("else", "12:root:f")));
    def->setAttribute("Note", "kept");
    Ref<WKEvent> event = def->createEvent();
    const std::string path = m_work.file("v.dat");
    {
        WKArchive ar(path, WKArchive::WRITE);
        ar << event;
        ar.close();
    }
    Ref<WKEvent> back;
    {
        WKArchive in(path, WKArchive::READ);
        in >> back;
    }
    ASSERT_NE(back, nullptr);
    auto* read = dynamic_cast<WKVariableEventDef*>(back->getEventDef().get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getItemName(), "12:J1");
    EXPECT_EQ(read->getExpression().getExpression(), "else");
    EXPECT_EQ(read->getExpression().getScope(), "12:root:f");
    EXPECT_EQ(read->getAttribute("Note"), "kept");
    EXPECT_TRUE(back->equals(event.get()));

    // Damaged tags, each the same length as the real one.
    struct Case {
        bool event;
        const char* from;
        const char* to;
        int code;
    };
    const Case cases[] = {{false, "<WKVariableEventDef>", "<XKVariableEventDef>", 6088},
                          {false, "</WKVariableEventDef>", "</XKVariableEventDef>", 6089},
                          {true, "<WKVariableEvent>", "<XKVariableEvent>", 6090},
                          {true, "</WKVariableEvent>", "</XKVariableEvent>", 6091}};
    for (const Case& c : cases) {
        {
            WKArchive ar(path, WKArchive::WRITE);
            if (c.event) {
                event->WriteObject(ar);
            } else {
                def->WriteObject(ar);
            }
            ar.close();
        }
        std::string text = readFile(path);
        size_t at = c.event ? text.rfind(c.from) : text.find(c.from);
        text.replace(at, std::string(c.from).size(), c.to);
        writeFile(path, text);
        WKArchive in(path, WKArchive::READ);
        WKVariableEventDef readDef;
        WKVariableEvent readEvent;
        EXPECT_EQ(codeOf([&] {
                      if (c.event) {
                          readEvent.ReadObject(in);
                      } else {
                          readDef.ReadObject(in);
                      }
                  }),
                  c.code)
            << c.from;
    }
}

TEST_F(VariableJobs, ConditionTextsNameTheJobAndTheExpression) {
    Ref<WKEventDef> parsed = m_generator->parseEvent(" J1 , X > 1 ");
    auto* def = dynamic_cast<WKVariableEventDef*>(parsed.get());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->getItemName(), "J1");
    EXPECT_EQ(def->getExpression().getExpression(), "X > 1");
    EXPECT_TRUE(dynamic_cast<WKVariableEventDef*>(m_generator->parseEvent("J1, else").get())
                    ->getExpression()
                    .isElse());
    EXPECT_EQ(
        dynamic_cast<WKVariableEventDef*>(m_generator->parseEvent(",X>1").get())->getItemName(),
        "");
    for (const char* bad : {"J1,", "", "J1 X>1", "J1,   "}) {
        EXPECT_EQ(codeOf([&] { (void)m_generator->parseEvent(bad); }), 18) << bad;
    }
}

TEST_F(VariableJobs, TrueBranchesFireElseOnlyWhenNoneDoes) {
    m_generator->registerEvent(branch("12:root:f:V,#{X}>1"));
    m_generator->registerEvent(branch("12:root:f:V,else"));
    m_generator->registerEvent(branch("12:root:f:V,#{Y}<2"));
    struct Case {
        const char* variables;
        Texts fired;
    };
    const Case cases[] = {
        {"X=2;Y=5", {"#{X}>1"}}, {"X=0;Y=5", {"else"}}, {"X=2;Y=0", {"#{Y}<2", "#{X}>1"}}};
    for (const Case& c : cases) {
        set(c.variables);
        EXPECT_EQ(fired("12:root:f:V"), c.fired) << c.variables;
    }
    EXPECT_EQ(fired("12:root:f:none"), Texts{});

    // Only "else" branches: all fire. One registered twice fires twice.
    m_generator->registerEvent(branch("12:root:f:W,else"));
    m_generator->registerEvent(branch("12:root:f:W,else"));
    EXPECT_EQ(fired("12:root:f:W"), (Texts{"else", "else"}));
    m_generator->unregisterEvent(branch("12:root:f:W,else"));
    EXPECT_EQ(fired("12:root:f:W"), (Texts{"else"}));
    // An unknown removal changes nothing.
    m_generator->unregisterEvent(branch("12:root:f:W,#{X}>9"));
    m_generator->unregisterEvent(branch("12:root:f:other,else"));
    EXPECT_EQ(fired("12:root:f:W"), (Texts{"else"}));
    m_generator->unregisterEvent(branch("12:root:f:W,else"));
    EXPECT_EQ(fired("12:root:f:W"), Texts{});
    // A registered definition keeps its own expression's scope: the copy
    // evaluated takes the context.
    set("X=5");
    Ref<WKEventDef> inOther = branch("12:root:f:Z,#{X}>1", "13:root:g");
    m_generator->registerEvent(inOther);
    EXPECT_EQ(fired("12:root:f:Z"), Texts{});
    EXPECT_EQ(dynamic_cast<WKVariableEventDef*>(inOther.get())->getExpression().getScope(), "");
}

TEST_F(VariableJobs, TheAgentCompletesAJobWithItsBranchesInOneList) {
    WKVariableExecutionAgent agent;
    Ref<WKJob> plain = new WKJob("variable");
    Ref<WKJobInstance> lone = new WKJobInstance(plain, "12:root:f:lone");
    EXPECT_EQ(agent.submitJob(lone), 0);
    EXPECT_EQ(m_log_->seen(), (Texts{"1///vyr", "0///vyr", "7///vyr"}));

    set("X=2");
    m_generator->registerEvent(branch("12:root:f:V,#{X}>1"));
    m_generator->registerEvent(branch("12:root:f:V,else"));
    Ref<WKJob> described = new WKJob("variable");
    described->setAttribute("Description", "null");
    EXPECT_EQ(agent.submitJob(new WKJobInstance(described, "12:root:f:V")), 0);
    EXPECT_EQ(m_log_->seen(),
              (Texts{"1///vyr", "0///vyr", "7///vyr", "#{X}>1", "1///vyr", "0///vyr", "7///vyr"}));
    described->setAttribute("Description", "sort");
    EXPECT_EQ(agent.submitJob(new WKJobInstance(described, "12:root:f:none")), 0);
    EXPECT_EQ(m_log_->seen().back(), "7//sort/vyr");

    // Without the variable generator the job is refused and nothing is published.
    size_t before = m_log_->seen().size();
    WKEventGeneratorBase::registerEventGenerator("variable", new WKNullEventGenerator());
    EXPECT_EQ(codeOf([&] { agent.submitJob(lone); }), 2);
    EXPECT_EQ(m_log_->seen().size(), before);
}

TEST_F(VariableJobs, AJobElementGivesAJobWithOneAttributePerChildElement) {
    XERCES_CPP_NAMESPACE_USE
    // The XML texts of the daemon go through its transcoder.
    WKXMLTranscoder::init();
    DOMImplementation* impl =
        DOMImplementationRegistry::getDOMImplementation(WKXMLText("LS").get());
    DOMDocument* doc = impl->createDocument(nullptr, WKXMLText("JobDef").get(), nullptr);
    DOMElement* root = doc->getDocumentElement();
    root->setAttribute(WKXMLText("ExecutionType").get(), WKXMLText("variable").get());
    root->appendChild(doc->createTextNode(WKXMLText("text").get()));
    root->appendChild(doc->createComment(WKXMLText("comment").get()));
    DOMElement* child = doc->createElement(WKXMLText("Description").get());
    child->setAttribute(WKXMLText("Value").get(), WKXMLText("x").get());
    root->appendChild(child);
    Ref<WKJob> job;
    try {
        job = WKVariableExecutionAgent().parseJobDef(root);
    } catch (const DOMException& e) {
        ADD_FAILURE() << e.code;
    } catch (const WKException& e) {
        ADD_FAILURE() << e.getCode();
    }
    doc->release();
    WKXMLTranscoder::cleanup();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getExecutionType(), "variable");
    EXPECT_EQ(job->getAttributes(), (std::map<std::string, std::string>{{"Description", "x"}}));
}

// Manual job events.

namespace {

class ManualEvents : public VariableJobs {
  protected:
    ManualEvents() : m_manual(new WKManualEventGenerator()) {}
    Ref<WKEventDef> condition(const std::string& text) { return m_manual->parseEvent(text); }
    Ref<WKManualEventGenerator> m_manual;
};

}  // namespace

TEST_F(ManualEvents, ConditionTextsOfTheFiveForms) {
    Ref<WKEventDef> doneDef = condition("done(J1)");
    auto* done = dynamic_cast<WKJobEventDef*>(doneDef.get());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getEventType(), WKJobEventDef::Done);
    EXPECT_EQ(done->getItemName(), "J1");
    EXPECT_EQ(done->getGeneratorType(), "manual");
    Ref<WKEventDef> exitDef = condition("EXIT( J1 , >= , 3 )");
    auto* exit = dynamic_cast<WKJobEventDef*>(exitDef.get());
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->getEventType(), WKJobEventDef::Exit);
    EXPECT_EQ(exit->getItemName(), "J1");
    EXPECT_EQ(exit->getExitCodeOperator(), ">=");
    EXPECT_EQ(exit->getExitCodeValue(), "3");
    Ref<WKEventDef> fail = condition("Fail( J1 )");
    EXPECT_EQ(dynamic_cast<WKJobEventDef*>(fail.get())->getEventType(), WKJobEventDef::Fail);
    for (const char* bad : {"EXIT(J1,>=,3 4)", "EXIT(J1,=,3)", "DONE(J1,==,0)", "EXIT(J1)",
                            "START J1", "", "EXIT(J1,==,)", "RUN(J1)"}) {
        EXPECT_EQ(codeOf([&] { (void)condition(bad); }), 18) << bad;
    }
}

TEST_F(ManualEvents, ACompletionPublishesItsEventTheConditionsItMeetsAndEnd) {
    for (const char* text : {"EXIT(12:J1,==,3 4)", "EXIT(12:J1,>,5)", "FAIL(12:J1)"}) {
        m_manual->registerEvent(condition(text));
    }
    m_manual->generateEvent(WKJobEventDef::Exit, "12:J1", "fixed", 3);
    EXPECT_EQ(m_log_->seen(),
              (Texts{"6//fixed/manual", "6/==//manual", "10///manual", "7//fixed/manual"}));
    m_manual->generateEvent(WKJobEventDef::Done, "12:J1", "ok", 0);
    EXPECT_EQ(m_log_->seen().size(), 6u);
    EXPECT_EQ(m_log_->seen()[4], "0//ok/manual");
    EXPECT_EQ(m_log_->seen()[5], "7//ok/manual");

    // A job registered by its short name only is found through it.
    m_manual->registerEvent(condition("EXIT(J2,>,0)"));
    EXPECT_TRUE(m_manual->isRegistered("12:J2"));
    m_manual->generateEvent(WKJobEventDef::Exit, "12:J2", "", 1);
    EXPECT_EQ(m_log_->seen().size(), 9u);
    EXPECT_EQ(m_log_->seen()[7], "6/>//manual");

    // New goes out whatever is registered; a completion nobody waits for does not.
    m_manual->generateEvent(WKJobEventDef::New, "12:none", "d");
    m_manual->generateEvent(WKJobEventDef::Done, "12:none", "d", 0);
    EXPECT_EQ(m_log_->seen().size(), 10u);
    EXPECT_EQ(m_log_->seen().back(), "1//d/manual");
}

TEST_F(ManualEvents, RegistrationsCountAndForeignOrUnknownDefinitionsAreRefused) {
    Ref<WKEventDef> all(new WKJobEventDef("12:J1", WKJobEventDef::All, "manual"));
    m_manual->registerEvent(all);
    m_manual->registerEvent(all, true, 0);
    m_manual->unregisterEvent(all);
    EXPECT_TRUE(m_manual->isRegistered("12:J1"));
    m_manual->unregisterEvent(all);
    EXPECT_FALSE(m_manual->isRegistered("12:J1"));
    EXPECT_EQ(codeOf([&] { m_manual->unregisterEvent(all); }), 21);
    Ref<WKEventDef> vyr(new WKJobEventDef("12:J1", WKJobEventDef::All, "vyr"));
    try {
        m_manual->registerEvent(vyr);
        ADD_FAILURE() << "no exception";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{"vyr", "manual"}));
    }
    EXPECT_EQ(codeOf([&] { m_manual->unregisterEvent(vyr); }), 20);
}
