// Writes to config.ini away from the window's thread: an office's network home folder makes each
// write slow (a whole file, two syncs), and the window must not wait for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cobalune {

class ConfigWriter {
 public:
  // Told of a write that failed, with its error's message; called on the worker thread.
  using ErrorHandler = std::function<void(const std::string& message)>;

  explicit ConfigWriter(ErrorHandler on_error = {});
  // Waits for every write posted so far.
  ~ConfigWriter();
  ConfigWriter(const ConfigWriter&) = delete;
  ConfigWriter& operator=(const ConfigWriter&) = delete;

  // Runs the write on the worker thread (started with the first write), after every write
  // posted before it. The write must be safe from another thread (TIniFile writes are); an
  // exception it throws goes to the error handler.
  void Post(std::function<void()> write);
  // Waits until every write posted so far is done.
  void Flush();

 private:
  void Run();

  ErrorHandler on_error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace cobalune
