#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace tov::test {

// Makes the application object a suite's tests run inside, before they begin. The one test
// main makes a QCoreApplication unless a library the suite links (the view suites' one)
// sets another maker while the program starts.
using ApplicationMaker = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
ApplicationMaker& applicationMaker();

} // namespace tov::test
