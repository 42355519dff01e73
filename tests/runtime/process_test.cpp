// process_test.cpp -- another program run with its input written and its output read by lines.
#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "runtime/process.h"

namespace tarnwick::test {
namespace {

TEST(ChildProcess, ReadsOutputAndErrorsByLinesAndTellsTheExitStatus)
{
#ifdef _WIN32
    TChildProcess child("cmd", {"/c", "echo first& echo second 1>&2& exit 3"});
    ASSERT_EQ(child.ReadLine(), "first");
#else
    TChildProcess child("sh", {"-c", "read name; echo \"hello $name\"; echo second >&2; exit 3"}, {{"UNUSED", "1"}});
    ASSERT_TRUE(child.Write("world\n"));
    ASSERT_EQ(child.ReadLine(), "hello world");
#endif
    const auto second = child.ReadLine();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rfind("second", 0), 0u);
    EXPECT_EQ(child.ReadLine(), std::nullopt);
    EXPECT_EQ(child.Wait(), 3);
}

TEST(ChildProcess, PassesItsEnvironmentOnTopOfOurs)
{
#ifdef _WIN32
    TChildProcess child("cmd", {"/c", "echo %TARNWICK_TEST_VALUE%"}, {{"TARNWICK_TEST_VALUE", "set for it"}});
#else
    TChildProcess child("sh", {"-c", "echo \"$TARNWICK_TEST_VALUE\""}, {{"TARNWICK_TEST_VALUE", "set for it"}});
#endif
    EXPECT_EQ(child.ReadLine(), "set for it");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcess, AProgramThatIsNotThereRaises)
{
    EXPECT_THROW(TChildProcess("tarnwick-no-such-program", {}), EInOutError);
}

}  // namespace
}  // namespace tarnwick::test
