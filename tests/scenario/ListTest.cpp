#include <gtest/gtest.h>

#include "tests/scenario/ScenarioRunner.h"

namespace {

TEST(List, DefaultWorldListsTheBuiltInMicrophone) {
    const auto run = runScenario("{}", {"list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stdoutText,
              "[{\"id\":\"builtin\",\"name\":\"Built-in Microphone\",\"isDefault\":true}]\n");
    EXPECT_EQ(run.stderrText, "");
}

}  // namespace
