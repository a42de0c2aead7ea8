#include "MemoryTerminal.h"

namespace tagsmith::testing {

std::vector<KeyString> MemoryTerminal::ReadKeys(std::chrono::milliseconds wait) {
  std::vector<KeyString> keys(typedAhead_.begin(), typedAhead_.end());
  typedAhead_.clear();
  if (!keys.empty() || wait.count() == 0) return keys;
  // The program waits: time passes and the user acts, a tick later when it would wait
  // for as long as it takes.
  clock_.Advance(wait == WaitForKey ? std::chrono::duration_cast<std::chrono::milliseconds>(TickLength) : wait);
  while (!script_.empty() && script_.front().action) {
    auto action = std::move(script_.front().action);
    script_.pop_front();
    action();
    if (!typedAhead_.empty()) {
      keys.assign(typedAhead_.begin(), typedAhead_.end());
      typedAhead_.clear();
      return keys;
    }
  }
  if (!script_.empty()) {
    keys.push_back(script_.front().key);
    script_.pop_front();
    idleWaits_ = 0;
    return keys;
  }
  if (++idleWaits_ > idleWaitsAllowed) throw ScriptExhausted{};
  return keys;
}

}  // namespace tagsmith::testing
