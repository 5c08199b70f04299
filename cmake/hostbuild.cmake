# A cross build (Windows, or Linux on another processor) takes tools and test
# drivers (idcard-mkcard, the simulator, the end-to-end tests of idcard-read)
# from a native build of the same sources for the machine it builds on.
set(IDCARD_HOST_BUILD_DIR "" CACHE PATH "A native build of this source tree for the build machine")
if(NOT IDCARD_HOST_BUILD_DIR OR NOT EXISTS ${IDCARD_HOST_BUILD_DIR}/bin/idcard-mkcard)
  message(FATAL_ERROR "A cross build needs -DIDCARD_HOST_BUILD_DIR=<a native build with bin/idcard-mkcard>")
endif()
