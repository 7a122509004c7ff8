// The other-batch configurations as a client reads them: the records through
// their writer and the method, the answer parsed back.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>

#include "common/WKXMLTranscoder.h"
#include "common/WKXMLUtils.h"
#include "execution/WKOtherBatchConf.h"
#include "service/ServiceTestSupport.h"
#include "service/WKGetAllOtherBatchCfgMethod.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// The attributes of every "item" of the answer, as a client's parser gives them.
std::list<Attributes> items(const std::string& answerText) {
    daemontest::Parsed parsed(answerText);
    std::list<Attributes> result;
    xercesc::DOMNodeList* list = parsed.document()->getElementsByTagName(WKXMLText("item").get());
    for (XMLSize_t i = 0; i < list->getLength(); ++i) {
        Attributes attributes;
        xercesc::DOMNamedNodeMap* map = list->item(i)->getAttributes();
        for (XMLSize_t a = 0; a < map->getLength(); ++a) {
            attributes[WKXMLUtils::getNodeName(map->item(a))] =
                WKXMLUtils::getNodeValue(map->item(a));
        }
        result.push_back(attributes);
    }
    return result;
}

Ref<WKOtherBatchConf> conf(const std::string& name) {
    return Ref<WKOtherBatchConf>(new WKOtherBatchConf(name));
}

class OtherBatchCfg : public servicetest::ServiceTest {
  protected:
    void TearDown() override { WKOtherBatchConf::cleanup(); }
    std::string ask() { return servicetest::answer(method, "<WK_GetAllOtherBatchCfg/>"); }
    WKGetAllOtherBatchCfgMethod method;
};

}  // namespace

TEST_F(OtherBatchCfg, RecordsAsAClientReadsThem) {
    Ref<WKOtherBatchConf> zeta = conf("zeta");
    zeta->setHost("gate.example");
    zeta->setUser("ops\tteam");
    zeta->setTmpDir("");
    zeta->setQueryInterval(0);
    zeta->setConnTimeout(0);
    zeta->setSubmitOption("queue", {"-q", 1});
    zeta->setSubmitOption("account", {"-A x", 0});
    Ref<WKOtherBatchConf> alpha = conf("alpha");
    WKOtherBatchConf::registerConfs({zeta, conf(""), alpha});

    std::string text = ask();
    EXPECT_NE(text.find("<return>0</return></WK_GetAllOtherBatchCfgResponse>"), std::string::npos)
        << text;
    // The one without a name is left out; the others come in name order.
    std::list<Attributes> expected = {
        {{"Name", "alpha"}, {"TmpDir", "/tmp"}, {"QueryInterval", "30"}, {"TimeOut", "300"}},
        // The texts are escaped before the document escapes them once more, so
        // a client reads the escaped form: the tab as "&lt;tab&gt;".
        {{"Name", "zeta"},
         {"Host", "gate.example"},
         {"User", "ops&lt;tab&gt;team"},
         {"QueryInterval", "0"},
         {"TimeOut", "0"},
         {"SubOpt", "account -A x 0;queue -q 1;"}},
    };
    EXPECT_EQ(items(text), expected) << text;
}

TEST_F(OtherBatchCfg, NoneConfiguredIsAnEmptyListNoneLoadedIsNotAvailable) {
    EXPECT_EQ(ask(),
              "<WK_GetAllOtherBatchCfgResponse><return>2</return>"
              "</WK_GetAllOtherBatchCfgResponse>");
    WKOtherBatchConf::registerConfs({});
    EXPECT_EQ(ask(),
              "<WK_GetAllOtherBatchCfgResponse><otherbatch_cfg/><return>0</return>"
              "</WK_GetAllOtherBatchCfgResponse>");
}
