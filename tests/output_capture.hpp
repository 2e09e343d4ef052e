// Runs a piece of code and returns what it wrote on stdout and stderr.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace zq_test {

struct Output {
    std::string out;
    std::string err;
};

template <class Run>
Output capture_output(Run &&run) {
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::forward<Run>(run)();
    std::fflush(stdout);
    std::fflush(stderr);
    Output output;
    output.out = testing::internal::GetCapturedStdout();
    output.err = testing::internal::GetCapturedStderr();
    return output;
}

} // namespace zq_test
