/*
 * Prepares and draws the instruction panel at the foot of the screen. The text lives in
 * WizardState, so the rule and the six lines must be set there before ShowInstructionPanel is
 * called.
 */
#include "wizard/InstructionPanel.h"

namespace tagsmith {
namespace {
constexpr std::size_t LineWidth = 80;
constexpr char RuleCharacter = HorizontalLineGlyph;
using enum PcColor;
constexpr RoleColors PanelRule{{LightCyan, Blue}, {LightCyan, Blue}};
constexpr RoleColors PanelHelp{{LightGrey, Blue}, {LightGrey, Blue}};
constexpr RoleColors PanelPrompt{{Yellow, Blue}, {Yellow, Blue}};
}  // namespace

std::string BuildInstructionRule() {
  // 32 + 14 + 34 characters fill exactly one 80-column row.
  return std::string(32, RuleCharacter) + " instructions " + std::string(34, RuleCharacter);
}

void SetInstructionLines(WizardState& state, const std::array<std::string, 6>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i].substr(0, LineWidth);
    line.resize(LineWidth, ' ');
    state.InstructionLines[i] = std::move(line);
  }
}

void ShowInstructionPanel(Console& console, const WizardState& state) {
  console.FastWrite(state.InstructionRule, 18, 1, AttributeOf(PanelRule.For(state.Monochrome)), 0);
  std::string help;
  // The five help lines go out as one 400-character write that runs on from row to row, so each
  // must be exactly 80 long or the later ones shift sideways.
  for (std::size_t i = 0; i < 5; ++i) help += state.InstructionLines[i];
  console.FastWrite(help, 19, 1, AttributeOf(PanelHelp.For(state.Monochrome)), 0);
  console.FastWrite(state.InstructionLines[5], 24, 1, AttributeOf(PanelPrompt.For(state.Monochrome)), 0);
}

std::string ArrowGlyphs(std::string_view separator) {
  std::string glyphs;
  // Codes 24 to 27 are the arrows of the PC character set, one byte each.
  const char arrows[] = {24, 25, 26, 27};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) glyphs += separator;
    glyphs.push_back(arrows[i]);
  }
  return glyphs;
}

}  // namespace tagsmith
