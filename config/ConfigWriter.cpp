/*
 * Runs posted writes one at a time, in order, on a single worker thread that the first Post
 * starts. The mutex guards the queue and both flags, and one condition variable serves the worker
 * as well as Flush, which is why every change notifies all waiters.
 */
#include "ConfigWriter.h"

#include <exception>
#include <utility>

namespace cobalune {

ConfigWriter::ConfigWriter(ErrorHandler on_error) : on_error_(std::move(on_error)) {}

ConfigWriter::~ConfigWriter() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The worker ends once nothing is left to write.
  if (worker_.joinable()) worker_.join();
}

void ConfigWriter::Post(std::function<void()> write) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    pending_.push_back(std::move(write));
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
}

void ConfigWriter::Flush() {
  std::unique_lock<std::mutex> hold(mutex_);
  // An empty queue is not enough: Run takes a write off the queue before running it, and writing_
  // covers that gap.
  changed_.wait(hold, [this] { return pending_.empty() && !writing_; });
}

void ConfigWriter::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, with every write done
    std::function<void()> write = std::move(pending_.front());
    pending_.pop_front();
    writing_ = true;
    // Released during the write, so that Post never waits for the disk.
    hold.unlock();
    try {
      write();
    } catch (const std::exception& error) {
      if (on_error_) on_error_(error.what());
    } catch (...) {
      if (on_error_) on_error_("unknown error");
    }
    hold.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace cobalune
