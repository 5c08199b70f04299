# idcard_test_program(VAR TARGET) sets VAR to the path by which a test starts
# the program TARGET itself (posix_spawn, std::system, QProcess, node): the
# program's file, or in a Linux build whose programs run under an emulator
# (CMAKE_CROSSCOMPILING_EMULATOR: the arm64 build) a script of the
# program's name in <build>/emulated/ that runs it under the emulator. An
# emulated program cannot start another program of its own architecture by
# itself, the machine knowing no such format; it starts the script, which the
# machine runs. A Windows program under Wine starts others itself.
function(idcard_test_program var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR WIN32)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_BINARY_DIR}/emulated/${target})
  get_property(made GLOBAL PROPERTY IDCARD_EMULATED_${target})
  if(NOT made)
    set(command)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND command "'${word}' ")
    endforeach()
    file(GENERATE OUTPUT ${script}
         CONTENT "#!/bin/sh\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY IDCARD_EMULATED_${target} TRUE)
  endif()
  set(${var} ${script} PARENT_SCOPE)
endfunction()
