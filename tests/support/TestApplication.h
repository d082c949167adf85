#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace tov::test {

// Makes the application object a suite's tests run inside, before they begin. The one test
// main makes a QCoreApplication unless the suite (the view suite) sets another maker while
// the program starts.
using ApplicationMaker = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
ApplicationMaker& applicationMaker();

// A QApplication for widget tests (TovGuiTestApplication): offscreen unless a platform is
// asked for.
std::unique_ptr<QCoreApplication> makeGuiApplication(int& argc, char** argv);

} // namespace tov::test
