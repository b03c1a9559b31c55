// The fault handler's alternate signal stack: each thread that installs the
// filter gets one, and a thread that ends gives back the stack it had
// before, which a sanitizer run time frees itself as the thread ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "port/port_fault.h"

namespace {

TEST(FaultAltStack, AThreadThatInstalledTheFilterEndsCleanly) {
  port::ExceptionFilter before = port::SetUnhandledExceptionFilter(nullptr);
  port::SetUnhandledExceptionFilter(before);
  for (int round = 0; round < 3; ++round) {
    stack_t original = {}, installed = {};
    std::thread worker([&] {
      sigaltstack(nullptr, &original);
      port::ExceptionFilter previous = port::SetUnhandledExceptionFilter(nullptr);
      sigaltstack(nullptr, &installed);
      port::SetUnhandledExceptionFilter(previous);
    });
    worker.join();  // ends with its first stack put back
    EXPECT_FALSE(installed.ss_flags & SS_DISABLE);
    EXPECT_GE(installed.ss_size, 64u * 1024);
    EXPECT_NE(installed.ss_sp, original.ss_sp);
  }
}

}  // namespace
