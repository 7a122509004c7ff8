#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/Gate.h"
#include "common/Mutex.h"
#include "common/ReaderWriterLock.h"

TEST(Mutex, OwnerRelocksAndOthersWaitUntilLastUnlock) {
    Mutex m;
    m.lock();
    m.lock();
    m.lock();
    EXPECT_EQ(m.trylock(), 0);  // the owner deepens the lock
    m.unlock();
    m.unlock();
    m.unlock();
    int otherResult = 0;
    std::thread([&] { otherResult = m.trylock(); }).join();
    EXPECT_NE(otherResult, 0) << "one level still held";
    m.unlock();
    std::thread([&] {
        otherResult = m.trylock();
        if (otherResult == 0) {
            m.unlock();
        }
    }).join();
    EXPECT_EQ(otherResult, 0);
}
