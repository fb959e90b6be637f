#include "core/HelperThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// What one task saw: the thread it ran on and the values it was handed.
struct STask
{
    std::vector<int> m_aiValues;
    std::thread::id m_RanOn;
    int m_iSum = 0;
};

void SumValues(void* pContext)
{
    auto& task = *static_cast<STask*>(pContext);
    task.m_RanOn = std::this_thread::get_id();
    for (int value : task.m_aiValues)
        task.m_iSum += value;
}

// Task after task runs on the one kept thread, never the owner's, and what each wrote is seen
// once Wait returns; a Wait without a task returns at once.
TEST(HelperThreadTest, TasksRunOneAfterAnotherOnOneKeptThreadAndAreSeenAfterWait)
{
    CHelperThread helper;
    helper.Wait();
    std::thread::id helperId;
    for (int round = 0; round < 200; ++round)
    {
        STask task;
        task.m_aiValues = {round, 1, 2, 3};
        helper.Start(SumValues, &task);
        helper.Wait();
        EXPECT_EQ(task.m_iSum, round + 6) << round;
        EXPECT_NE(task.m_RanOn, std::this_thread::get_id());
        if (round == 0)
            helperId = task.m_RanOn;
        EXPECT_EQ(task.m_RanOn, helperId) << round;
    }
    helper.Wait();
}

// The owner works while the helper does: both halves of one job are done when Wait returns.
TEST(HelperThreadTest, TheOwnerWorksBesideTheHelper)
{
    std::vector<std::atomic<int>> marks(10000);
    struct SJob
    {
        std::vector<std::atomic<int>>* m_pMarks;
        std::atomic<size_t> m_iNext {0};
    } job {&marks};
    auto take = [](void* pContext) {
        auto& shared = *static_cast<SJob*>(pContext);
        for (size_t i = shared.m_iNext++; i < shared.m_pMarks->size(); i = shared.m_iNext++)
            ++(*shared.m_pMarks)[i];
    };
    CHelperThread helper;
    helper.Start(take, &job);
    take(&job);
    helper.Wait();
    for (size_t i = 0; i < marks.size(); ++i)
        ASSERT_EQ(marks[i].load(), 1) << i;
}

// A helper ended while its task runs lets the task finish first.
TEST(HelperThreadTest, EndingTheHelperWaitsForItsTask)
{
    std::atomic<bool> finished {false};
    {
        CHelperThread helper;
        helper.Start(
            [](void* pContext) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                static_cast<std::atomic<bool>*>(pContext)->store(true);
            },
            &finished);
    }
    EXPECT_TRUE(finished.load());
}
}  // namespace
