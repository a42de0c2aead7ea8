#pragma once
// The 25 x 80 PC text screen and keyboard every screen of the program is drawn with.
// Pure: it owns the cells and reaches the outside only through Terminal and Clock.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/Colors.h"
#include "ports/Cell.h"
#include "ports/Keys.h"
#include "ports/Clock.h"
#include "ports/Terminal.h"

namespace tagsmith {

class Console {
 public:
  Console(Terminal& terminal, Clock& clock);

  bool IsColorDisplay();
  void SetTextMode();
  void SetColors(int foreground, int background);
  void SetColors(ColorPair colors) {
    SetColors(static_cast<int>(colors.foreground), static_cast<int>(colors.background));
  }
  void MoveCursor(int row, int column);
  void MoveCursor(int row, int column, bool visible);
  void SetTextWindow(int top, int bottom);
  void ResetTextWindow();
  void ClearTextWindow();
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void TabTo(int column);
  int CharAt(int row, int column) const;
  // What CharAt gives for `length` cells from (row, column) on, running on into the
  // following rows like FastWrite: lists and menus find their items this way.
  std::string ReadText(int row, int column, int length) const;
  KeyString PollKey();
  void FlushKeys();
  std::string ReadLine();
  void Beep();
  void DelayTicks(int n);
  void FastWrite(std::string_view text, int row, int column, int attribute, int page = 0);
  void DrawPopupWindow(int left, int top, int right, int bottom, std::string_view title, int border,
                       int effects, int foreground, int background, int page = 0);
  void DrawPopupWindow(int left, int top, int right, int bottom, std::string_view title, BorderStyle border,
                       PopupEffect effects, ColorPair colors, int page = 0) {
    DrawPopupWindow(left, top, right, bottom, title, static_cast<int>(border), static_cast<int>(effects),
                    static_cast<int>(colors.foreground), static_cast<int>(colors.background), page);
  }
  bool QuitRequested() const { return quitRequested_; }

  // From this moment F10 sets the quit request instead of reaching the queue.
  void ArmQuitKey() { quitArmed_ = true; }
  // How often F10 was pressed since it was armed.
  int QuitPresses() const { return quitPresses_; }
  // Takes the keys already waiting at the terminal into the queue, without waiting.
  void PumpInput();
  // PumpInput for the quit check during long work: only when the terminal says a look
  // is due, so a check between two records or printer writes costs no system call.
  void PumpInputWhenDue();
  // Shows changed cells on the terminal.
  void Present();

  // Read access for the host and for tests.
  const ScreenCells& Cells() const { return cells_; }
  Cell CellAt(int row, int column) const;
  int AttributeAt(int row, int column) const { return CellAt(row, column).attr; }
  const CursorState& Cursor() const { return cursor_; }
  int CurrentAttribute() const { return attribute_; }
  int WindowTop() const { return windowTop_; }
  int WindowBottom() const { return windowBottom_; }

 private:
  void Take(std::vector<KeyString> keys);
  void PutCell(int index, std::uint8_t ch, std::uint8_t attr);
  void NewLine();
  void ScrollWindow();
  void DrawWindowFrame(int left, int top, int right, int bottom, std::string_view title, int border,
                       bool shadow, std::uint8_t windowAttr, std::uint8_t shadowAttr);
  // Shows the screen, then waits until a key (or F10) arrives, with no wake-ups meanwhile.
  void WaitForInput();

  Terminal& terminal_;
  Clock& clock_;
  ScreenCells cells_{};
  CursorState cursor_{};
  std::uint8_t attribute_;
  int windowTop_ = 1;
  int windowBottom_ = ScreenRows;
  std::deque<KeyString> queue_;
  bool quitArmed_ = false;
  bool quitRequested_ = false;
  int quitPresses_ = 0;
  bool pendingWrap_ = false;
  bool dirty_ = true;
};

}  // namespace tagsmith
