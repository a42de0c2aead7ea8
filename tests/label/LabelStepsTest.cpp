// Where each label composition step hands over, called one step at a time.
#include <gtest/gtest.h>

#include <vector>

#include "Harness.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;

TEST(LabelSteps, EachKeyLeadsWhereTheStepTableSays) {
  struct Case {
    const char* what;
    Step (*step)(Session&);
    std::vector<KeyString> keys;
    Step expected;
  };
  const std::vector<Case> cases{
      {"editor END", LabelEditor, {KeyString("A"), KeyEnd}, Step::PrintOptions},
      {"editor F5", LabelEditor, {KeyF5}, Step::PrintOptions},
      {"editor ESC", LabelEditor, {KeyString("A"), KeyEsc}, Step::GraphicChooser},
      {"count ENTER", PrintOptionsStep, {KeyString("4"), KeyEnter}, Step::PrinterMenu},
      {"count ESC", PrintOptionsStep, {KeyString("4"), KeyEsc}, Step::LabelEditor},
      {"menu ENTER", PrinterMenu, {KeyDown, KeyEnter}, Step::PrintRun},
      {"menu ESC", PrinterMenu, {KeyDown, KeyEsc}, Step::PrintOptions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    StartUp(h.session());
    if (c.step == PrinterMenu) {
      // The menu stands on the screen the count entry drew.
      h.terminal.Type(KeyEnter);
      EXPECT_EQ(PrintOptionsStep(h.session()), Step::PrinterMenu);
    }
    for (const KeyString& key : c.keys) h.terminal.Type(key);
    EXPECT_EQ(c.step(h.session()), c.expected);
  }
}

}  // namespace
}  // namespace tagsmith
