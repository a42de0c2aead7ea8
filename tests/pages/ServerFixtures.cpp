/*
 * Starts a private LPrint server or CUPS scheduler for each test and turns its setup failures into
 * readable assertion messages. SetUp makes the server in a subfolder of the test's temporary
 * folder, and the helpers then add printers, queues or classes to it, passing on only a listener's
 * port. When a helper fails, the output file from that subfolder goes into the message. The CUPS
 * fixture also redirects this process through CUPS_SERVER, which TearDown puts back.
 */
#include "ServerFixtures.h"

#include <cups/cups.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace tagsmith::testing {

namespace fs = std::filesystem;

// Only builds the path: with the variable unset, GRSTAR.DAT gives ./samples/GRSTAR.DAT, relative
// to the working directory.
std::string SampleLibrary(const std::string& name) {
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  return (fs::path(build ? build : ".") / "samples" / name).string();
}

::testing::AssertionResult PlanFor(const PagePrinterRequest& request, pages::PagePlan& plan) {
  std::string why;
  // No media is asked for; plan is written only on success, so a failure leaves the caller's value
  // as it was.
  const auto planned = pages::PlanPages(pages::QueryPrinter(request), std::nullopt, why);
  if (!planned) return ::testing::AssertionFailure() << request.target << ": no plan: " << why;
  plan = *planned;
  return ::testing::AssertionSuccess();
}

void LprintFixture::SetUp() {
  // The skip returns from SetUp with server_ still null, and the test body does not run.
  if (auto missing = LprintServer::Missing()) GTEST_SKIP() << *missing;
  server_ = std::make_unique<LprintServer>(dir_.path() / "lprint");
  ASSERT_TRUE(server_->Started()) << FileText(dir_.path() / "lprint" / "server.out");
}

::testing::AssertionResult LprintFixture::AddPrinter(const std::string& name, const AppSocketListener& device,
                                                     const std::string& driver) {
  if (server_->AddPrinter(name, device.Port(), driver)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "lprint add " << name << " failed: "
                                       << FileText(dir_.path() / "lprint" / "commands.out");
}

// Needs the server made in SetUp; every field but the target keeps its default.
PagePrinterRequest LprintFixture::Request(const std::string& name) const {
  PagePrinterRequest request;
  request.target = server_->Uri(name);
  return request;
}

void CupsFixture::SetUp() {
  if (auto missing = CupsServer::Missing()) GTEST_SKIP() << *missing;
  cups_ = std::make_unique<CupsServer>(dir_.path() / "cups");
  ASSERT_TRUE(cups_->Started()) << FileText(dir_.path() / "cups" / "cupsd.out");
  // Copied before setenv, which may invalidate the text getenv points to.
  if (const char* former = std::getenv("CUPS_SERVER")) formerServer_ = former;
  ::setenv("CUPS_SERVER", cups_->Server().c_str(), 1);
  // libcups may already have cached a server name, so the variable alone might not redirect this
  // process.
  cupsSetServer(cups_->Server().c_str());
}

void CupsFixture::TearDown() {
  // TearDown runs even after a skipped SetUp, when the environment is untouched and must not be
  // cleared.
  if (!cups_) return;
  // The scheduler is gone with the test: the next test talks to whatever it did before.
  if (formerServer_) ::setenv("CUPS_SERVER", formerServer_->c_str(), 1);
  else ::unsetenv("CUPS_SERVER");
  // Null makes libcups work out its default server again.
  cupsSetServer(nullptr);
}

::testing::AssertionResult CupsFixture::AddQueue(const std::string& name, const AppSocketListener& device,
                                                 const std::string& model) {
  if (cups_->AddQueue(name, device.Port(), model)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "lpadmin -p " << name << " failed: "
                                       << FileText(dir_.path() / "cups" / "lpadmin.out");
}

::testing::AssertionResult CupsFixture::AddClass(const std::string& name, const std::vector<std::string>& members) {
  if (cups_->AddClass(name, members)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the class " << name << " was not made: "
                                       << FileText(dir_.path() / "cups" / "lpadmin.out");
}

// Valid only once SetUp has made the scheduler; the change is to a copy, not to this process.
Environment CupsFixture::ProgramEnvironment() const {
  Environment environment = InheritedEnvironment();
  environment["CUPS_SERVER"] = cups_->Server();
  return environment;
}

}  // namespace tagsmith::testing
