// config.ini's writes on a worker thread: in order, away from the caller's thread, all done
// before the writer ends, and a failed one reported without stopping the rest.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConfigWriter.h"
#include "ProfileFile.h"
#include "TempConfig.h"

namespace cobalune {
namespace {

TEST(ConfigWriter, WritesRunInOrderOnAnotherThread) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  ConfigWriter writer;
  for (int i = 0; i < 20; ++i)
    writer.Post([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  writer.Flush();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  for (const std::thread::id& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ConfigWriter, EveryPostedWriteIsDoneWhenTheWriterEnds) {
  test::TempConfig config;
  {
    ConfigWriter writer;
    for (int i = 0; i < 5; ++i)
      writer.Post([path = config.Path(), i] {
        TIniFile(path).WriteString("S", "Key" + std::to_string(i), std::to_string(i));
      });
  }
  TIniFile ini(config.Path());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ini.ReadString("S", "Key" + std::to_string(i), ""), std::to_string(i));
}

TEST(ConfigWriter, AFailedWriteIsReportedAndTheNextOneStillRuns) {
  test::TempConfig config;
  std::mutex lock;
  std::vector<std::string> errors;
  ConfigWriter writer([&](const std::string& message) {
    const std::lock_guard<std::mutex> hold(lock);
    errors.push_back(message);
  });
  // Under a plain file no write can succeed, root or not.
  config.Write("a plain file");
  const std::string unwritable = config.Path() + "/config.ini";
  writer.Post([unwritable] { TIniFile(unwritable).WriteString("S", "Key", "1"); });
  const std::string other = config.settings.AppDir + "other.ini";
  writer.Post([other] { TIniFile(other).WriteString("S", "Key", "2"); });
  writer.Flush();
  const std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(errors, std::vector<std::string>{"Unable to write to " + unwritable});
  EXPECT_EQ(TIniFile(other).ReadString("S", "Key", ""), "2");
}

TEST(ConfigWriter, AWriterWithNothingPostedEndsAtOnce) {
  ConfigWriter writer;
  writer.Flush();
}

}  // namespace
}  // namespace cobalune
