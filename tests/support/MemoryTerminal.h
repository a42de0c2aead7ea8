#pragma once
// The headless terminal: keys come from a script, beeps and presents are recorded.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ports/Clock.h"
#include "ports/Terminal.h"

namespace tagsmith::testing {

// Time that only moves when the program waits.
class FakeClock final : public Clock {
 public:
  std::uint32_t Ticks() override { return static_cast<std::uint32_t>(elapsed / TickLength); }
  void Sleep(std::chrono::microseconds d) override { elapsed += d; }
  void Advance(std::chrono::microseconds d) { elapsed += d; }
  std::chrono::microseconds elapsed{0};
};

// Thrown when the program waits for a key and the script has none left.
struct ScriptExhausted {};

class MemoryTerminal final : public Terminal {
 public:
  explicit MemoryTerminal(FakeClock& clock) : clock_(clock) {}

  // Keys the user types whenever the program waits for input: one per wait.
  void Type(const KeyString& key) { script_.push_back(Item{key, {}}); }
  void Type(std::initializer_list<KeyString> keys) {
    for (const auto& key : keys) Type(key);
  }
  // Each character of text as one key.
  void TypeText(const std::string& text) {
    for (char c : text) Type(KeyString(1, c));
  }
  // Runs when the program next waits for input, after the keys scripted before it.
  void Then(std::function<void()> action) { script_.push_back(Item{{}, std::move(action)}); }
  // Keys already in the keyboard buffer: read by the next read of any kind.
  void TypeAhead(const KeyString& key) { typedAhead_.push_back(key); }

  void Present(const ScreenCells& cells, const CursorState&) override {
    ++presents;
    if (recordFrames) frames.push_back(cells);
  }
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds wait) override;
  void Beep() override { beepTicks.push_back(clock_.Ticks()); }
  bool IsColor() override { return color; }

  bool color = true;
  int presents = 0;
  bool recordFrames = false;
  std::vector<ScreenCells> frames;
  std::vector<std::uint32_t> beepTicks;  // the tick of every beep
  // Waits with an empty script tolerated before ScriptExhausted (fake time only).
  int idleWaitsAllowed = 0;

 private:
  struct Item {
    KeyString key;
    std::function<void()> action;
  };
  FakeClock& clock_;
  std::deque<Item> script_;
  std::deque<KeyString> typedAhead_;
  int idleWaits_ = 0;
};

}  // namespace tagsmith::testing
