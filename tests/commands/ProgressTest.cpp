// The progress bar: what a line says, and when it is drawn.
#include "commands/Progress.h"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Progress, ALineShowsLabelsSentAndTheTimeLeft) {
  struct Case {
    std::uint64_t sent, total;
    ProgressClock::duration elapsed;
    std::string line;
  };
  const std::string empty(30, '.');
  const Case cases[] = {
      {0, 200, seconds(2), "[" + empty + "] 0/200 labels"},
      // 2 s for 50 labels: 150 more take 6 s.
      {50, 200, seconds(2), "[#######" + std::string(23, '.') + "] 50/200 labels, about 6 s left"},
      {100, 200, milliseconds(1500), "[" + std::string(15, '#') + std::string(15, '.') + "] 100/200 labels, about 2 s left"},
      {1, 100, seconds(2), "[" + empty + "] 1/100 labels, about 3 min 18 s left"},
      {1, 10000, seconds(1), "[" + empty + "] 1/10000 labels, about 2 h 46 min left"},
      {200, 200, seconds(9), "[" + std::string(30, '#') + "] 200/200 labels"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.sent, c.total, c.elapsed), c.line) << c.sent << "/" << c.total;
}

TEST(Progress, TheBarWaitsASecondAndThenRedrawsInPlace) {
  ProgressClock::time_point now{};
  std::vector<std::string> written;
  ProgressBar bar(true, [&](const std::string& text) { written.push_back(text); }, [&] { return now; });
  now += milliseconds(900);
  bar.Update(9, 20);
  EXPECT_TRUE(written.empty());  // a run that ends within a second shows nothing
  bar.Clear();
  EXPECT_TRUE(written.empty());
  now += milliseconds(100);
  bar.Update(10, 20);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], "\r\x1b[K" + ProgressLine(10, 20, seconds(1)));
  now += milliseconds(50);
  bar.Update(11, 20);  // too soon to draw again
  EXPECT_EQ(written.size(), 1u);
  bar.Update(20, 20);  // but the end is always shown
  EXPECT_EQ(written.size(), 2u);
  bar.Clear();
  EXPECT_EQ(written.back(), "\r\x1b[K");
}

TEST(Progress, ABarThatIsOffNeverWrites) {
  ProgressClock::time_point now{};
  int writes = 0;
  ProgressBar bar(false, [&](const std::string&) { ++writes; }, [&] { return now; });
  now += seconds(5);
  bar.Update(1, 2);
  bar.Clear();
  EXPECT_EQ(writes, 0);
}

}  // namespace
}  // namespace tagsmith
