# Library headers that nearly every file of a module or test suite includes: each target
# parses them once, into its precompiled header, instead of once per file. Only library
# headers: a change to one of ours never rebuilds a precompiled header. A precompiled header
# costs about as much as eight files save, so smaller targets go without.
set(TOV_PRECOMPILED_HEADERS
  <QByteArray> <QDateTime> <QHash> <QList> <QMap> <QObject> <QSet> <QString> <QStringList>
  <QStringView> <QCoro/QCoroTask> <nlohmann/json.hpp>
  <algorithm> <chrono> <cstdint> <functional> <memory> <optional> <utility> <variant> <vector>)
set(TOV_PRECOMPILED_MIN_FILES 8)

# Source files per translation unit of a module or test suite; 0 compiles each file on its
# own, which helps to find which file a unity-only error comes from. Most of a file's compile
# time goes into the headers and inline code it shares with its neighbours, so a batch costs
# little more than its largest file. Helpers of a file's anonymous namespace therefore need
# names no other file of the target uses.
set(TOV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files compiled together in one unit")

# Compiles `target` in batches of TOV_UNITY_BATCH_SIZE files.
function(tov_compile_in_batches target)
  if(TOV_UNITY_BATCH_SIZE GREATER 0)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOV_UNITY_BATCH_SIZE})
    # Inside a batch a file counts as an included header, so GCC would warn about every
    # coroutine frame that holds a type of the file's anonymous namespace. Clang (the fuzz
    # build) has no such warning and would warn about the option instead.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tov_add_module(NAME ALIAS PUBLIC_LIBS <..> PRIVATE_LIBS <..> [PRECOMPILED <header>..]
# [FILE_BY_FILE]) A module is every .cpp and .h in its folder and the folders below it,
# compiled into one static library, in batches (tov_compile_in_batches). The source list is
# globbed so that parallel work on separate files never fights over CMakeLists. PRECOMPILED
# adds library headers that most of its files include to its precompiled header.
# FILE_BY_FILE compiles each file on its own: for a module whose files are each heavy, where
# a batch would make every change to one of them cost a minute.
function(tov_add_module name alias)
  cmake_parse_arguments(ARG "FILE_BY_FILE" "" "PUBLIC_LIBS;PRIVATE_LIBS;PRECOMPILED" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.ui" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  add_library(${name} STATIC ${sources})
  add_library(Tov::${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources file_count)
  if(file_count GREATER_EQUAL TOV_PRECOMPILED_MIN_FILES)
    target_precompile_headers(${name} PRIVATE ${TOV_PRECOMPILED_HEADERS} ${ARG_PRECOMPILED})
  endif()
  if(NOT ARG_FILE_BY_FILE)
    tov_compile_in_batches(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY TOV_MODULES ${name})
endfunction()

# tov_add_link_check(NAME): one program made of every object of every module added so far.
# A static library keeps a symbol defined in two of its objects hidden until someone links
# both; this program links them all, so such a symbol fails the build.
function(tov_add_link_check name)
  get_property(modules GLOBAL PROPERTY TOV_MODULES)
  set(objects "")
  foreach(module ${modules})
    list(APPEND objects "$<TARGET_OBJECTS:${module}>")
  endforeach()
  add_executable(${name} "${PROJECT_SOURCE_DIR}/cmake/LinkCheck.cpp" ${objects})
  # The modules bring in what their objects need; every symbol of theirs is defined above.
  target_link_libraries(${name} PRIVATE ${modules})
endfunction()

# tov_add_test_suite(NAME LIBS <..> [APPLICATION <target>] [PULSE_SUITES <suite>..] [BUS_NAME_SUITES
# <suite>..] [PRECOMPILED <header>..] [COMMA_LOCALE]): one GoogleTest executable from every .cpp in
# the folder, run by the one test main inside a QCoreApplication; GUI suites pass the target that
# makes it a QApplication. PRECOMPILED adds library headers to the suite's precompiled header.
# PULSE_SUITES names the GoogleTest suites that use the test script's PulseAudio server: some of
# them unload and reload its microphone, which breaks any other capture running at that moment, so
# they share one ctest resource lock and never overlap, while the rest of the executable's tests
# still run in parallel. Holding the lock, a test may put the server back as the script made it
# (REQUIRE_SERVICE does), whatever an earlier test killed midway left behind. BUS_NAME_SUITES names
# the suites that own a well-known name on the script's shared session bus (a stand-in for a system
# service): they share another lock, so that no two of them, the same test under two locales
# included, claim it at once. COMMA_LOCALE registers every test a second time, named "de_DE:<test>",
# to run under the locale de_DE.UTF-8 (LC_ALL, through the test main), whose numbers have a decimal
# comma: for the suites that read numbers from the wire or from stored text (not for GUI suites:
# that run sets no display platform). CHINESE_TESTS names tests (GoogleTest patterns) registered a
# second time, named "zh_CN:<test>", to run under zh_CN.UTF-8, whose fonts a Chinese user's
# widgets lay their text out in (offscreen, as the test application picks without a platform);
# CHINESE_ONLY_SUITES names suites registered only so, for what a Chinese desktop alone does. A
# zh_CN test of a PULSE_SUITES suite holds the sound server's lock as its plain run does.
function(tov_add_test_suite name)
  cmake_parse_arguments(ARG "COMMA_LOCALE" "APPLICATION"
    "LIBS;PULSE_SUITES;BUS_NAME_SUITES;PRECOMPILED;CHINESE_TESTS;CHINESE_ONLY_SUITES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Tov::TestSupport TovTestMain
    ${ARG_APPLICATION} GTest::gmock)
  tov_compile_in_batches(${name})
  list(LENGTH sources file_count)
  if(file_count GREATER_EQUAL TOV_PRECOMPILED_MIN_FILES)
    tov_make_test_code_light(${name} PRECOMPILED ${ARG_PRECOMPILED})
  else()
    tov_make_test_code_light(${name})
  endif()
  set(pulse_suites ${ARG_PULSE_SUITES})
  list(TRANSFORM ARG_PULSE_SUITES APPEND ".*")
  list(JOIN ARG_PULSE_SUITES ":" pulse_filter)
  list(TRANSFORM ARG_BUS_NAME_SUITES APPEND ".*")
  list(JOIN ARG_BUS_NAME_SUITES ":" bus_filter)
  set(chinese_only ${ARG_CHINESE_ONLY_SUITES})
  list(TRANSFORM chinese_only APPEND ".*")
  list(JOIN chinese_only ":" chinese_only_filter)
  tov_register_test_run(${name} "" "QT_QPA_PLATFORM=offscreen" "${pulse_filter}" "${bus_filter}"
    "${chinese_only_filter}")
  if(ARG_COMMA_LOCALE)
    tov_register_test_run(${name} "de_DE:" "COLLOQUAY_TEST_LOCALE=de_DE.UTF-8" "${pulse_filter}"
      "${bus_filter}" "${chinese_only_filter}")
  endif()
  # The zh_CN patterns by whether their suite uses the sound server.
  set(chinese_plain "")
  set(chinese_pulse "")
  foreach(pattern ${ARG_CHINESE_TESTS} ${chinese_only})
    string(REGEX REPLACE "\\..*$" "" suite "${pattern}")
    if(suite IN_LIST pulse_suites)
      list(APPEND chinese_pulse "${pattern}")
    else()
      list(APPEND chinese_plain "${pattern}")
    endif()
  endforeach()
  if(chinese_plain)
    list(JOIN chinese_plain ":" chinese_filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "zh_CN:"
      TEST_FILTER "${chinese_filter}" PROPERTIES ENVIRONMENT "COLLOQUAY_TEST_LOCALE=zh_CN.UTF-8")
  endif()
  if(chinese_pulse)
    list(JOIN chinese_pulse ":" chinese_filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "zh_CN:"
      TEST_FILTER "${chinese_filter}" PROPERTIES ENVIRONMENT "COLLOQUAY_TEST_LOCALE=zh_CN.UTF-8"
      ENVIRONMENT_MODIFICATION "COLLOQUAY_TEST_SOUND_SERVER_HELD=set:1" RESOURCE_LOCK pulseaudio)
  endif()
endfunction()

# The tests of suite NAME for ctest, names starting with PREFIX, run with ENVIRONMENT (one
# variable); those PULSE_FILTER matches hold the test sound server's lock, those BUS_FILTER
# matches the lock of the session bus's names; those EXCLUDED_FILTER matches are left out.
function(tov_register_test_run name prefix environment pulse_filter bus_filter excluded_filter)
  set(locked ${pulse_filter} ${bus_filter} ${excluded_filter})
  list(JOIN locked ":" locked_filter)
  if(NOT locked_filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}"
      PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}"
    TEST_FILTER "-${locked_filter}" PROPERTIES ENVIRONMENT "${environment}")
  if(pulse_filter)
    set(filter "${pulse_filter}")
    if(excluded_filter)
      string(APPEND filter "-${excluded_filter}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}"
      TEST_FILTER "${filter}" PROPERTIES ENVIRONMENT "${environment}"
      ENVIRONMENT_MODIFICATION "COLLOQUAY_TEST_SOUND_SERVER_HELD=set:1" RESOURCE_LOCK pulseaudio)
  endif()
  if(bus_filter)
    set(filter "${bus_filter}")
    if(excluded_filter)
      string(APPEND filter "-${excluded_filter}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}"
      TEST_FILTER "${filter}" PROPERTIES ENVIRONMENT "${environment}"
      RESOURCE_LOCK session-bus-names)
  endif()
endfunction()

# tov_make_test_code_light(TARGET [PRECOMPILED [<header>..]]): test code is compiled often
# and run briefly, and most of its compile time went into optimising assertion and fixture
# code whose speed nobody measures (benchmarks in bench/ do that). It is built without
# optimisation and with line tables only; a suite of many files also gets a precompiled
# header with GoogleTest and the headers named after PRECOMPILED. The modules it tests keep
# the build type's flags.
function(tov_make_test_code_light target)
  cmake_parse_arguments(ARG "PRECOMPILED" "" "" ${ARGN})
  # Line tables name the file and line of a failure or a crash, which is all a test run
  # reads; the full information about types and variables cost a quarter of the compile.
  target_compile_options(${target} PRIVATE -O0 -g1)
  if(ARG_PRECOMPILED)
    target_precompile_headers(${target} PRIVATE ${TOV_PRECOMPILED_HEADERS}
      <gtest/gtest.h> <QCoreApplication> <QEventLoop> <QTemporaryDir>
      ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()
