#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "support/TestApplication.h"

namespace {

// The views are tested, and photographed, in the look the application installs: its
// style, interface font and palette, starting light.
std::unique_ptr<QCoreApplication> makeViewTestApplication(int& argc, char** argv) {
  std::unique_ptr<QCoreApplication> app = tov::test::makeGuiApplication(argc, argv);
  tov::ColloquayTheme::instance().install(tov::ColloquayTheme::Appearance::light);
  return app;
}

// Set while the program starts, before the test main runs.
const bool viewTestApplicationSet = [] {
  tov::test::applicationMaker() = makeViewTestApplication;
  return true;
}();

} // namespace
