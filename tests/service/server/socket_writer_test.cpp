// A plain-socket session's writer on a real loopback connection: what is
// queued during a write goes out whole and in order before the hang-up, a
// peer that never reads is dropped once the bound is reached and not
// before, and a failed write drops the client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "service/server/socket_writer.h"

namespace {

constexpr std::size_t kLimit = 64 * 1024;

// A connected pair on 127.0.0.1: the server's side behind a writer whose
// drop closes it, as a session's does.
class SocketWriterTest : public ::testing::Test {
 protected:
  void Connect(int receiveBuffer = 0) {
    tcp::acceptor acceptor(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    client_.open(tcp::v4());
    if (receiveBuffer > 0) client_.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    client_.connect(acceptor.local_endpoint());
    acceptor.accept(server_);
    writer_ = std::make_unique<SocketWriter>(server_, kLimit, [this] {
      ++drops_;
      writer_->Stop();
      boost::system::error_code ignored;
      server_.close(ignored);
    });
  }

  void Send(const std::string& text) { writer_->Send(std::make_shared<const std::string>(text), owner_); }

  // What the client reads until the server closes; "<no end>" after it
  // when it has not within 10 s.
  std::string ReadToEnd() {
    std::string text;
    bool ended = false;
    net::steady_timer bound(ioc_, std::chrono::seconds(10));
    net::async_read(client_, net::dynamic_buffer(text), [&](boost::system::error_code, std::size_t) {
      ended = true;
      bound.cancel();
    });
    bound.async_wait([&](boost::system::error_code ec) {
      if (!ec) client_.close();
    });
    ioc_.restart();
    ioc_.run();
    return ended && client_.is_open() ? text : text + "<no end>";
  }

  net::io_context ioc_;
  tcp::socket client_{ioc_};
  tcp::socket server_{ioc_};
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  std::unique_ptr<SocketWriter> writer_;
  int drops_ = 0;
};

TEST_F(SocketWriterTest, WhatIsQueuedDuringAWriteGoesOutInOrderThenTheHangUp) {
  Connect();
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    Send(line);
    expected += line;
  }
  writer_->HangUpAfterWrite();
  EXPECT_EQ(drops_, 0);  // not before the last line has gone
  ioc_.run_for(std::chrono::seconds(10));
  EXPECT_EQ(drops_, 1);
  EXPECT_EQ(ReadToEnd(), expected);
  EXPECT_EQ(owner_.use_count(), 1);  // the session is let go with its last write
}

TEST_F(SocketWriterTest, AHangUpWithNothingQueuedIsAtOnce) {
  Connect();
  writer_->HangUpAfterWrite();
  EXPECT_EQ(drops_, 1);
  EXPECT_EQ(ReadToEnd(), "");
}

TEST_F(SocketWriterTest, APeerThatNeverReadsIsDroppedOnceTheBoundIsReached) {
  Connect(4096);
  const std::string message(1024, 'x');
  std::size_t sent = 0;
  for (int i = 0; i < 4096 && drops_ == 0; ++i) {
    Send(message);
    if (drops_ == 0) sent += message.size();
    ioc_.poll();
  }
  EXPECT_EQ(drops_, 1);
  // Everything queued was taken until the queue held its bound.
  EXPECT_GE(sent + message.size(), kLimit);
  Send(message);  // after the drop: nothing
  ioc_.poll();
  EXPECT_EQ(drops_, 1);
}

TEST_F(SocketWriterTest, AFailedWriteDropsTheClient) {
  Connect();
  client_.set_option(net::socket_base::linger(true, 0));  // its close resets the connection
  client_.close();
  for (int i = 0; i < 64 && drops_ == 0; ++i) {
    Send("hello\n");
    ioc_.run_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(drops_, 1);
}

}  // namespace
