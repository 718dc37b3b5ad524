// One thread, kept for the window's life, that runs the window's operations
// one at a time: starting a thread for each would cost an exchange more than
// the wait it saves the window. Standard library only, for both windows.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class OperationWorker {
 public:
  OperationWorker();
  ~OperationWorker();  // waits for the job in hand, then ends the thread
  OperationWorker(const OperationWorker&) = delete;
  OperationWorker& operator=(const OperationWorker&) = delete;

  // Runs `job` on the thread, then `done` there; the caller waits for
  // `done` (its own way) before it starts another.
  void Start(std::function<void()> job, std::function<void()> done);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  std::function<void()> done_;
  bool ending_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};
