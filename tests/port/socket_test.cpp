/*
 * Tests the port socket layer on a connected pair that SetUp creates for each test and TearDown
 * closes. Send and receive return a SocketResult and report how many bytes moved; a closed peer
 * reads as Ok with 0 bytes, while after AbortSocket each later call on that socket returns
 * Aborted. Two tests start a blocking call on another thread, poll ThreadStateForTest until that
 * thread shows state 'S', and then abort the socket to check that the blocked call returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "port/port_socket.h"
#include "port/port_thread.h"
#include "port_testing.h"

namespace {

using port::SocketResult;

class SocketTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(port::CreateSocketPair(&a_, &b_)); }
  // TearDown also runs after a test has closed b_ and set it to null, so CloseSocket is called
  // with null then.
  void TearDown() override {
    port::CloseSocket(a_);
    port::CloseSocket(b_);
  }
  port::Socket *a_ = nullptr;
  port::Socket *b_ = nullptr;
};

TEST_F(SocketTest, BytesTravelBothWaysAndACloseReadsAsEnd) {
  int32_t moved = 0;
  EXPECT_EQ(port::SendSocket(a_, "hello", 5, &moved), SocketResult::Ok);
  EXPECT_EQ(moved, 5);
  char buffer[16] = {};
  EXPECT_EQ(port::ReceiveSocket(b_, buffer, sizeof buffer, &moved), SocketResult::Ok);
  EXPECT_EQ(std::string(buffer, moved), "hello");
  EXPECT_EQ(port::SendSocket(b_, "ok", 2, &moved), SocketResult::Ok);
  // Reading only one byte leaves "k" queued, and that byte must still be readable after the peer
  // closes.
  EXPECT_EQ(port::ReceiveSocket(a_, buffer, 1, &moved), SocketResult::Ok);
  EXPECT_EQ(moved, 1);
  port::CloseSocket(b_);
  b_ = nullptr;
  EXPECT_EQ(port::ReceiveSocket(a_, buffer, sizeof buffer, &moved), SocketResult::Ok);
  EXPECT_EQ(std::string(buffer, moved), "k");
  // Once the queued data is drained, the closed peer reads as Ok with 0 bytes.
  EXPECT_EQ(port::ReceiveSocket(a_, buffer, sizeof buffer, &moved), SocketResult::Ok);
  EXPECT_EQ(moved, 0);
  // Sending to a closed peer returns Failed, not Aborted, and does not mark the socket as aborted.
  EXPECT_EQ(port::SendSocket(a_, "x", 1, &moved), SocketResult::Failed);
  EXPECT_FALSE(port::IsSocketAborted(a_));
}

TEST_F(SocketTest, AbortFromAnotherThreadReleasesABlockedReceive) {
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> receiving{false};
  int32_t received = -1;
  auto done = std::async(std::launch::async, [&] {
    tid = port::CurrentThreadId();
    receiving = true;
    char buffer[8];
    return port::ReceiveSocket(a_, buffer, sizeof buffer, &received);
  });
  // Wait until the reader sleeps inside the receive.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // 'S' means the thread is asleep in the kernel; the 20-second limit stops the test from hanging
  // if the thread never blocks.
  while ((!receiving || port::ThreadStateForTest(tid) != 'S') && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(port::ThreadStateForTest(tid), 'S');
  port::AbortSocket(a_);
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    int32_t sent = 0;
    port::SendSocket(b_, "x", 1, &sent);  // let the reader go before failing
    ADD_FAILURE() << "the abort did not release the receive";
  }
  EXPECT_EQ(done.get(), SocketResult::Aborted);
  // An aborted receive reports zero bytes moved.
  EXPECT_EQ(received, 0);
  EXPECT_TRUE(port::IsSocketAborted(a_));
}

TEST_F(SocketTest, AbortedSocketRefusesEveryLaterCall) {
  port::AbortSocket(a_);
  int32_t moved = -1;
  char buffer[4];
  EXPECT_EQ(port::ReceiveSocket(a_, buffer, sizeof buffer, &moved), SocketResult::Aborted);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(port::SendSocket(a_, "x", 1, &moved), SocketResult::Aborted);
  // The peer sees the connection end.
  EXPECT_EQ(port::ReceiveSocket(b_, buffer, sizeof buffer, &moved), SocketResult::Ok);
  EXPECT_EQ(moved, 0);
}

TEST_F(SocketTest, AbortReleasesASendBlockedOnAFullPeer) {
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> sending{false};
  auto done = std::async(std::launch::async, [&] {
    // b_ never reads, so 1 MiB per send soon fills the socket buffers and one send blocks.
    std::string block(1 << 20, 'z');
    int32_t sent = 0;
    tid = port::CurrentThreadId();
    sending = true;
    for (;;) {
      SocketResult result = port::SendSocket(a_, block.data(), static_cast<int32_t>(block.size()), &sent);
      if (result != SocketResult::Ok) return result;
    }
  });
  // Wait until the sender sleeps inside a send (the peer reads nothing).
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!sending || port::ThreadStateForTest(tid) != 'S') && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(port::ThreadStateForTest(tid), 'S');
  port::AbortSocket(a_);
  // Nothing here frees a send that stays blocked; it simply fails the test.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(done.get(), SocketResult::Aborted);
}

}  // namespace
