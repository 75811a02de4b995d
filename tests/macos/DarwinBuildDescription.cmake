# Configures this project as a macOS build (clang standing in for Apple's compilers, nothing
# compiled or linked) and checks the build it describes: the macOS world instead of the Linux one,
# the plist embedded as __TEXT,__info_plist, and the executable signed ad hoc with the entitlements
# under the plist's bundle identifier after every link.
# Usage: cmake -DSOURCE=<repo> -DBINARY=<scratch folder> -DCLANG=<clang++> -P DarwinBuildDescription.cmake
file(REMOVE_RECURSE ${BINARY})
get_filename_component(clang_folder ${CLANG} DIRECTORY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
          -DCMAKE_SYSTEM_NAME=Darwin
          -DCMAKE_C_COMPILER=${clang_folder}/clang -DCMAKE_CXX_COMPILER=${CLANG}
          -DCMAKE_OBJCXX_COMPILER=${CLANG}
          -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON -DCMAKE_OBJCXX_COMPILER_WORKS=ON
          -DCMAKE_INSTALL_NAME_TOOL=install_name_tool -DDICTATE_CODESIGN=codesign
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "a macOS build does not configure:\n${output}")
endif()
file(READ ${BINARY}/build.ninja ninja)

set(expected
  "-sectcreate -Xlinker __TEXT -Xlinker __info_plist -Xlinker ${SOURCE}/platform/macos/Info.plist"
  "codesign --force --sign - --identifier dev.ostrel.dictate --entitlements ${SOURCE}/platform/macos/dictate.entitlements"
  "platform/macos/CaptureSession.mm"
  "-framework AVFoundation")
foreach(text IN LISTS expected)
  string(FIND "${ninja}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the macOS build lacks: ${text}")
  endif()
endforeach()
foreach(text "platform/linux/" "libpulse" "info_plist.cpp" "InfoPlistSection")
  string(FIND "${ninja}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the macOS build has what belongs to Linux: ${text}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BINARY})
message(STATUS "macOS build description as expected")
