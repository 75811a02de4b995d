# Debian's standard build flags (dpkg-buildflags, with every hardening feature): stack protector,
# _FORTIFY_SOURCE, format checks, full RELRO and immediate binding, as Debian builds its own
# packages. Only in optimized builds without a sanitizer or fuzzing: _FORTIFY_SOURCE needs
# optimization, and the sanitizers bring their own instrumentation. The build type keeps the
# choice of -O and -g. Without dpkg-buildflags (package dpkg-dev) the build goes on without them.
option(DICTATE_DEBIAN_BUILD_FLAGS "Build with Debian's hardening flags from dpkg-buildflags" ON)
find_program(DICTATE_DPKG_BUILDFLAGS dpkg-buildflags)

if(DICTATE_DEBIAN_BUILD_FLAGS AND DICTATE_DPKG_BUILDFLAGS AND DICTATE_SANITIZER STREQUAL ""
   AND NOT DICTATE_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  function(dictate_debian_flags name out)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DICTATE_DPKG_BUILDFLAGS} --get ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  dictate_debian_flags(CPPFLAGS cpp_flags)
  dictate_debian_flags(CFLAGS c_flags)
  dictate_debian_flags(CXXFLAGS cxx_flags)
  dictate_debian_flags(LDFLAGS link_flags)
  add_compile_options(${cpp_flags} "$<$<COMPILE_LANGUAGE:C>:${c_flags}>"
                      "$<$<COMPILE_LANGUAGE:CXX>:${cxx_flags}>")
  add_link_options(${link_flags})
  message(STATUS "Debian build flags: ${cpp_flags} ${cxx_flags} ${link_flags}")
endif()
