# cmake -DSOURCE=<file> -DDESTINATION=<file> -DSHA256=<hex> -P CheckedCopy.cmake
# Copies a third-party file into the build only when it is the pinned one.
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL SHA256)
  message(FATAL_ERROR "${SOURCE} has SHA-256 ${actual}, expected ${SHA256}: "
                      "run scripts/install-deps to install the pinned version")
endif()
configure_file("${SOURCE}" "${DESTINATION}" COPYONLY)
