// The records' own writers that the services' lists use: hosts, batch user
// groups and alarm definitions, each into one "item" element.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "batch/WKVYRHostInfo.h"
#include "common/WKXMLUtils.h"
#include "daemon/WKOutParams.h"
#include "exception/WKXMLAlarmDefSerializer.h"
#include "security/WKVYRUserGroupInfo.h"
#include "service/ServiceTestSupport.h"

namespace {

// The answer element written by one list of records.
template <class List, class Write>
std::string written(const List& records, Write write) {
    xercesc::DOMElement* root = nullptr;
    daemontest::Document doc = daemontest::newDocument("R", &root);
    WKOutParams out(root, 0);
    out.setItems("list", records, write);
    return daemontest::serialize(doc.get());
}

using RecordWriters = servicetest::ServiceTest;

}  // namespace

TEST_F(RecordWriters, HostsWithoutNameGetNoItemAndServerIsAlwaysThere) {
    Ref<WKVYRHostInfo> known(new WKVYRHostInfo());
    known->setName("node1");
    Ref<WKVYRHostInfo> described(new WKVYRHostInfo());
    described->setName("node2");
    described->setCpuNumber("8");
    described->setServer(true);
    std::list<Ref<WKVYRHostInfo>> hosts = {known, Ref<WKVYRHostInfo>(new WKVYRHostInfo()),
                                           described};
    std::string text =
        written(hosts, [](const Ref<WKVYRHostInfo>& host, xercesc::DOMElement* item) {
            if (host->getName().empty()) {
                return false;
            }
            host->writeXML(item);
            return true;
        });
    // The serializer writes the attributes in the element's own order.
    daemontest::Parsed parsed(text);
    xercesc::DOMNodeList* items = parsed.document()->getElementsByTagName(WKXMLText("item").get());
    ASSERT_EQ(items->getLength(), 2u) << text;
    auto attribute = [&](XMLSize_t i, const char* name) {
        return WKXMLUtils::getAttribute(static_cast<xercesc::DOMElement*>(items->item(i)), name);
    };
    EXPECT_EQ(items->item(0)->getAttributes()->getLength(), 5u) << text;
    EXPECT_EQ(attribute(0, "Name"), "node1");
    EXPECT_EQ(attribute(0, "Type"), "Unknown Type");
    EXPECT_EQ(attribute(0, "Status"), "Unreachable");
    EXPECT_EQ(attribute(0, "Model"), "UNKNOWN_");
    EXPECT_EQ(attribute(0, "Server"), "No");
    EXPECT_EQ(attribute(1, "CPUnumber"), "8");
    EXPECT_EQ(attribute(1, "Server"), "Yes");
}

TEST_F(RecordWriters, UserGroupsWithAdminsMembersAndDefaultOwner) {
    Ref<WKVYRUserGroupInfo> group(new WKVYRUserGroupInfo("ops&dev"));
    group->addAdmin(WKUser("wkadmin"));
    group->addMember(WKUser("wkuser"));
    group->addMember(WKUser("all"));
    group->setDefaultOwner("wkuser");
    Ref<WKVYRUserGroupInfo> plain(new WKVYRUserGroupInfo("plain"));
    Ref<WKVYRUserGroupInfo> nameless(new WKVYRUserGroupInfo());
    std::string text = written(std::list<Ref<WKVYRUserGroupInfo>>{group, plain, nameless},
                               [](const Ref<WKVYRUserGroupInfo>& g, xercesc::DOMElement* item) {
                                   g->writeXML(item);
                                   return true;
                               });
    EXPECT_EQ(text,
              "<R><list><item name=\"ops&amp;dev\"><admins><admin>wkadmin</admin></admins>"
              "<members><member>all</member><member>wkuser</member></members>"
              "<defaultOwner>wkuser</defaultOwner></item>"
              "<item name=\"plain\"><admins/><members/></item><item/></list></R>");
}

TEST_F(RecordWriters, HostDefaultsProcessorCountsAndEmptyTextsLeftOut) {
    Ref<WKVYRHostInfo> host(new WKVYRHostInfo());
    std::string text = written(std::list<Ref<WKVYRHostInfo>>{host},
                               [](const Ref<WKVYRHostInfo>& h, xercesc::DOMElement* item) {
                                   h->writeXML(item);
                                   return true;
                               });
    EXPECT_EQ(text,
              "<R><list><item Model=\"UNKNOWN_\" Server=\"No\" Status=\"Unreachable\" "
              "Type=\"Unknown Type\"/></list></R>");
    EXPECT_EQ(host->getCpuCount(), 0);
    host->setProcessorCount1(0);
    host->setProcessorCount2(-3);
    EXPECT_EQ(host->getCpuCount(), 1);
    host->setProcessorCount1(2);
    host->setProcessorCount2(4);
    host->setProcessorCount3(2);
    EXPECT_EQ(host->getCpuCount(), 8);
    // An empty resources text stays out even when later texts are set.
    host->setName("node1");
    host->setMaxMemory("64G");
    host->setDispatchWindows("8:00-18:00");
    text = written(std::list<Ref<WKVYRHostInfo>>{host},
                   [](const Ref<WKVYRHostInfo>& h, xercesc::DOMElement* item) {
                       h->writeXML(item);
                       return true;
                   });
    EXPECT_EQ(text.find("Resources"), std::string::npos) << text;
    EXPECT_NE(text.find("MaxMemory=\"64G\""), std::string::npos) << text;
    EXPECT_NE(text.find("DispatchWindows=\"8:00-18:00\""), std::string::npos) << text;
}

TEST_F(RecordWriters, UserGroupFromListingTexts) {
    Ref<WKVYRUserGroupInfo> group(new WKVYRUserGroupInfo("team", "lead  boss lead ",
                                                         "  carol alice  bob carol ", "the owner"));
    EXPECT_EQ(group->toString(),
              "GROUP_NAME: (team) DEFAULT_OWNER: (the owner) GROUP_MEMBERS: (alice bob carol ) "
              "GROUP_ADMINS: (lead boss lead ) ");
    EXPECT_TRUE(group->isAdmin(WKUser("boss")));
    EXPECT_FALSE(group->isAdmin(WKUser("alice")));
    EXPECT_TRUE(group->isMember(WKUser("bob")));
    EXPECT_FALSE(group->isMember(WKUser("dave")));
    std::string text = written(std::list<Ref<WKVYRUserGroupInfo>>{group},
                               [](const Ref<WKVYRUserGroupInfo>& g, xercesc::DOMElement* item) {
                                   g->writeXML(item);
                                   return true;
                               });
    EXPECT_EQ(text,
              "<R><list><item name=\"team\"><admins><admin>lead</admin><admin>boss</admin>"
              "<admin>lead</admin></admins><members><member>alice</member><member>bob</member>"
              "<member>carol</member></members><defaultOwner>the owner</defaultOwner></item>"
              "</list></R>");

    Ref<WKVYRUserGroupInfo> everyone(new WKVYRUserGroupInfo("everyone", "", "all", ""));
    EXPECT_TRUE(everyone->isMember(WKUser("dave")));
    EXPECT_EQ(everyone->toString(),
              "GROUP_NAME: (everyone) DEFAULT_OWNER: () GROUP_MEMBERS: (all ) GROUP_ADMINS: () ");
    Ref<WKVYRUserGroupInfo> empty(new WKVYRUserGroupInfo("empty", "", "", ""));
    EXPECT_EQ(empty->toString(),
              "GROUP_NAME: (empty) DEFAULT_OWNER: () GROUP_MEMBERS: () GROUP_ADMINS: () ");
}

TEST_F(RecordWriters, AlarmDefinitionsLeaveAnEmptyDescriptionOut) {
    std::list<Ref<WKAlarmDef>> alarms = {
        Ref<WKAlarmDef>(new WKAlarmDef("disk", "Disk full", "email", "ops@example")),
        Ref<WKAlarmDef>(new WKAlarmDef("load", "", "cmd", "/bin/true")),
    };
    std::string text = written(alarms, [](const Ref<WKAlarmDef>& alarm, xercesc::DOMElement* item) {
        WKXMLAlarmDefSerializer(item).serialize(alarm);
        return true;
    });
    EXPECT_EQ(text,
              "<R><list><item><Name>disk</Name><Description>Disk full</Description>"
              "<NotificationMethod>email</NotificationMethod>"
              "<NotificationData>ops@example</NotificationData></item>"
              "<item><Name>load</Name><NotificationMethod>cmd</NotificationMethod>"
              "<NotificationData>/bin/true</NotificationData></item></list></R>");
}
