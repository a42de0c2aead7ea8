#pragma once
// The page printer tests' own servers, made in SetUp and ended with the test: a test
// adds its printers or queues on listeners of its own and prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PrinterApps.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "pages/IppPrinter.h"
#include "ports/PagePrinter.h"

namespace tagsmith::testing {

// The bytes of a string, as a printer connection takes them.
inline std::span<const std::uint8_t> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A run's steps made again for a resend, from the steps as the test sent them.
class StepsReplay final : public JobReplay {
 public:
  explicit StepsReplay(const std::vector<std::string>& steps) : steps_(steps) {}
  void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const override {
    for (std::size_t k = 0; k < steps && k < steps_.size(); ++k)
      if (!send(Bytes(steps_[k]))) return;
  }

 private:
  const std::vector<std::string>& steps_;
};

// A sample library of the build, as --library takes it.
std::string SampleLibrary(const std::string& name = "GRSTAR.DAT");

// The plan a print run makes for the printer (its default media); a failure with the
// reason when there is none.
::testing::AssertionResult PlanFor(const PagePrinterRequest& request, pages::PagePlan& plan);

// A test with its own LPrint server (skipped where it cannot run). Printers are added on
// the test's listeners, which get what their drivers send.
class LprintFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // lprint add NAME on DEVICE with DRIVER (as `lprint drivers` names it).
  ::testing::AssertionResult AddPrinter(const std::string& name, const AppSocketListener& device,
                                        const std::string& driver);
  PagePrinterRequest Request(const std::string& name) const;

  TempDir dir_;
  std::unique_ptr<LprintServer> server_;
};

// A test with its own CUPS scheduler (skipped where it cannot run): until the test ends
// it is the one this process talks to, and ProgramEnvironment() sends programs to it.
class CupsFixture : public ::testing::Test {
 protected:
  static constexpr const char* LabelWriter450 = "dymo:0/cups/model/lw450.ppd";
  void SetUp() override;
  void TearDown() override;
  // A queue on DEVICE with MODEL (as lpinfo -m names it).
  ::testing::AssertionResult AddQueue(const std::string& name, const AppSocketListener& device,
                                      const std::string& model = LabelWriter450);
  ::testing::AssertionResult AddClass(const std::string& name, const std::vector<std::string>& members);
  Environment ProgramEnvironment() const;

  TempDir dir_;
  std::unique_ptr<CupsServer> cups_;

 private:
  std::optional<std::string> formerServer_;
};

}  // namespace tagsmith::testing
