// A test of whole vokt runs in a folder of its own: every run starts there
// unless told otherwise, and a run that prints to standard error or dies of
// a signal fails the test whatever else it checks, since vokt does neither.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace vokt::test {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Others must reach the folder for the runs without root's rights.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  }
  std::string At(const std::string& name) const { return dir / name; }
  RunResult Run(const std::vector<std::string>& args, RunOptions o = {}) {
    if (o.cwd == ".") o.cwd = dir.path();
    const RunResult r = RunVokt(args, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.signal, 0);
    return r;
  }

  TempDir dir;
};

}  // namespace vokt::test
