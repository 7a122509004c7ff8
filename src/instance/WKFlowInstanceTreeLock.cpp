#include "instance/WKFlowInstanceTreeLock.h"

#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKSubFlowInstanceInfo.h"

WKFlowInstanceTreeLock::WKFlowInstanceTreeLock(const WKFlowInstance& instance)
    : m_controller(instance.getController()) {
    if (m_controller == nullptr) {
        return;
    }
    m_controller->lock();
    try {
        lockNested(instance, m_nested);
    } catch (...) {
        for (auto it = m_nested.rbegin(); it != m_nested.rend(); ++it) {
            (*it)->unlock();
        }
        m_controller->unlock();
        throw;
    }
}

WKFlowInstanceTreeLock::~WKFlowInstanceTreeLock() {
    for (auto it = m_nested.rbegin(); it != m_nested.rend(); ++it) {
        (*it)->unlock();
    }
    if (m_controller != nullptr) {
        m_controller->unlock();
    }
}

void WKFlowInstanceTreeLock::lockNested(const WKFlowInstance& instance,
                                        std::vector<Ref<WKFlowInstanceController>>& nested) {
    std::vector<const WKFlowInstance*> level{&instance};
    std::vector<Ref<WKFlowInstance>> keep;
    while (!level.empty()) {
        std::vector<const WKFlowInstance*> next;
        auto add = [&](const Ref<WKFlowInstance>& child) {
            if (child == nullptr) {
                return;
            }
            Ref<WKFlowInstanceController> controller = child->getController();
            if (controller != nullptr) {
                controller->lock();
                nested.push_back(controller);
            }
            keep.push_back(child);
            next.push_back(child.get());
        };
        for (const WKFlowInstance* parent : level) {
            for (const auto& entry : parent->getSubFlowMap()) {
                if (entry.second != nullptr) {
                    add(entry.second->m_flowInstance);
                }
            }
            for (const auto& entry : parent->getFlowArrayMap()) {
                if (entry.second == nullptr || entry.second->m_flowArrayInstance == nullptr) {
                    continue;
                }
                const Ref<WKFlowArrayInstance>& array = entry.second->m_flowArrayInstance;
                for (int64_t index = array->getFirstIndex();
                     index > 0 && index <= array->getLastIndex(); ++index) {
                    add(array->getElement(index));
                }
            }
        }
        level.swap(next);
    }
}
