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
              "<R><list><item name=\"ops&amp;amp;dev\"><admins><admin>wkadmin</admin></admins>"
              "<members><member>all</member><member>wkuser</member></members>"
              "<defaultOwner>wkuser</defaultOwner></item>"
              "<item name=\"plain\"><admins/><members/></item><item/></list></R>");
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
