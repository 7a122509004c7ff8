#include "batchlib/conf/computeUnits.h"

#include <cstring>
#include <string>
#include <vector>

int cuNumTypes = 0;

namespace {
std::vector<std::string> cuTypes;
}  // namespace

void setComputeUnitTypes(const char* const* types, int count) {
    cuTypes.clear();
    for (int i = 0; types != nullptr && i < count; ++i) {
        cuTypes.emplace_back(types[i]);
    }
    cuNumTypes = static_cast<int>(cuTypes.size());
}

void resetCU_config(void) {
    setComputeUnitTypes(nullptr, 0);
}

int checkCuName(const char* name) {
    if (name == nullptr || name[0] == '\0' || strpbrk(name, "@%()[],'\";:#*") != nullptr) {
        return -9;
    }
    return findPartition(name) != nullptr ? -10 : 1;
}

int checkCU_type(const char* type, const char*, int*, int, int* level) {
    for (size_t i = 0; type != nullptr && i < cuTypes.size(); ++i) {
        if (cuTypes[i] == type) {
            if (level != nullptr) {
                *level = static_cast<int>(i);
            }
            return 1;
        }
    }
    return 0;
}

int buildCuMembers(char**, groupConfEnt*, const char*, int, void*, int, groupConfEnt**, int) {
    return 0;
}

int addCU_name(groupConfEnt* group) {
    return group != nullptr ? 0 : -1;
}

int checkCuMember(groupConfEnt*, const char*, const char*, int, int, int) {
    return 1;
}
