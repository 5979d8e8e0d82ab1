// The reading options as the reader takes them: threads 0 is one thread per
// processor the process may run on, not per processor of the machine.
#include "obj_model.h"
#include "read_options.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>

namespace {

TEST(ReadOptions, EveryProcessorMeansEveryOneTheProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int processors = CPU_COUNT(&all);
    setObjReadOptions({});
    EXPECT_EQ(readThreads(), static_cast<unsigned>(std::min(processors, 16)));
    if (processors < 2) GTEST_SKIP() << "one processor only";
    // Started on two of them, as `taskset` would.
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &two);
        ++taken;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    EXPECT_EQ(readThreads(), 2u);
    setObjReadOptions({.threads = 5});
    EXPECT_EQ(readThreads(), 5u); // a number asked for stands
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    setObjReadOptions({});
}

} // namespace
