// A test suite run once per thread count: FX_THREADS=1, 2, 3 and unset (the machine's cores).
// Whatever FX_THREADS held before a test is put back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace fxtest {

class ThreadCountSuite : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("FX_THREADS")) saved_ = old, hadValue_ = true;
    if (GetParam()[0] != '\0') setenv("FX_THREADS", GetParam(), 1);
    else unsetenv("FX_THREADS");
  }
  void TearDown() override {
    if (hadValue_) setenv("FX_THREADS", saved_.c_str(), 1);
    else unsetenv("FX_THREADS");
  }

 private:
  std::string saved_;
  bool hadValue_ = false;
};

inline auto ThreadCounts() { return testing::Values("1", "2", "3", ""); }

inline std::string ThreadCountName(const testing::TestParamInfo<const char*>& info) {
  return info.param[0] ? std::string("threads_") + info.param : std::string("cores");
}

}  // namespace fxtest
