/*
 * Start puts a job and its completion into a single slot under the mutex; the worker thread takes
 * both out and runs them unlocked, the job first.
 */
#include "ui/operation_worker.h"

OperationWorker::OperationWorker() : thread_([this] { Loop(); }) {}

OperationWorker::~OperationWorker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void OperationWorker::Start(std::function<void()> job, std::function<void()> done) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    done_ = std::move(done);
  }
  wake_.notify_one();
}

void OperationWorker::Loop() {
  for (;;) {
    std::function<void()> job, done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || job_; });
      // ending_ counts only once the slot is empty, so a job left there at destruction still runs.
      if (!job_) return;  // ending, nothing in hand
      job = std::move(job_);
      done = std::move(done_);
      job_ = nullptr;
      done_ = nullptr;
    }
    job();
    done();
  }
}
