// The order form's lines: fixed texts, with our own products and address.
#include "core/LabelStream.h"
#include "core/ProductText.h"

namespace tagsmith {

namespace {

constexpr std::size_t ProgramIndent = 12;
constexpr std::size_t ProgramNameField = 16;
constexpr std::size_t ContinuationIndent = 31;
constexpr std::size_t FeeIndent = 9;
constexpr std::size_t PayeeIndent = 35;
const std::string ConverterDescription = "converts PRINT SHOP(R) art to PRINT MASTER(R)";
const std::string ListerDescription = "prints a neat listing of the graphics in";
const std::string ListerContinuation = "one library, names and pictures side by side.";
const std::string FeeLine = "for $15.00 payable to:";
const std::array<std::string, 3> PayeeAddress{
    "TAGSMITH SOFTWORKS (FICTIONAL)",
    "1 NOWHERE LANE",
    "EXAMPLETOWN ZZ 00000",
};

std::string ProgramLine(const std::string& name, const std::string& description) {
  std::string line(ProgramIndent, ' ');
  line += name;
  line.resize(ProgramIndent + ProgramNameField, ' ');
  return line + "- " + description;
}

std::string Indented(std::size_t blanks, const std::string& text) { return std::string(blanks, ' ') + text; }

std::array<std::string, OrderFormLineCount> FormLines() {
  return {
      "",
      "",
      "",
      "",
      "",
      "           NAME : ____________________________",
      "",
      "        ADDRESS : ____________________________",
      "",
      "                  ____________________________",
      "",
      "",
      "         Please rush me the complete TAGSMITH SUITE package.  ",
      "",
      ProgramLine(ConverterName, ConverterDescription),
      ProgramLine(ListerName, ListerDescription),
      Indented(ContinuationIndent, ListerContinuation),
      "            TAGSMITH STUDIO - Version 2.0 with new features.",
      "",
      "         Please enclose a check",
      Indented(FeeIndent, FeeLine),
      Indented(PayeeIndent, PayeeAddress[0]),
      Indented(PayeeIndent, PayeeAddress[1]),
      Indented(PayeeIndent, PayeeAddress[2]),
      "",
      "         Indicate format for free graphics library.",
      "         __ Print Shop(R)   __ Print Master(R)",
  };
}

}  // namespace

const std::vector<OutputStep>& OrderFormSteps() {
  static const std::string LineEnd = "\r\n";
  static const std::vector<OutputStep> steps = [] {
    std::vector<OutputStep> all{ResetStep()};
    for (const std::string& line : FormLines()) all.push_back({OutputStepKind::TextLine, line + LineEnd});
    return all;
  }();
  return steps;
}

}  // namespace tagsmith
