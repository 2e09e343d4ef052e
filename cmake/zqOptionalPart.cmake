# Parts of the build that need a library the rest does without (the tests, the benchmarks).
# A part's option is AUTO (built when the library is found), ON (the library is required) or
# OFF; AUTO by default at top level, OFF when zq is part of another project.
# zq_optional_part(<option> <what> <package> <Debian package> <result>) sets <result> to TRUE
# when the part is to be built.
function(zq_optional_part option what package debian_package result)
  if(PROJECT_IS_TOP_LEVEL)
    set(default AUTO)
  else()
    set(default OFF)
  endif()
  set(help "Build ${what}: AUTO (when ${package} is found), ON or OFF")
  set(${option} ${default} CACHE STRING "${help}")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)

  string(TOUPPER "${${option}}" wanted)
  set(${result} FALSE PARENT_SCOPE)
  if(NOT wanted STREQUAL "AUTO" AND NOT wanted)
    return()
  endif()
  find_package(${package} QUIET)
  if(${package}_FOUND)
    set(${result} TRUE PARENT_SCOPE)
  elseif(wanted STREQUAL "AUTO")
    message(STATUS "${package} not found (Debian: ${debian_package}): ${what} are not built")
  else()
    # Back to AUTO, so that the next configure of this build directory without the option,
    # such as the one for the demo alone, does not fail again.
    set(${option} AUTO CACHE STRING "${help}" FORCE)
    message(FATAL_ERROR "${option}=${wanted}: ${what} need the package ${package}, which was not "
                        "found. Install ${debian_package} (Debian), or configure with "
                        "-D${option}=OFF.")
  endif()
endfunction()
