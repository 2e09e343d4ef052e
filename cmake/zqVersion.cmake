# The version macros of a public header, made from project(VERSION) so that the version is
# written in one place: zq_version_header(ZQ zq.h zq_version_number zq_core ...) writes
# zq_version.h (ZQ_VERSION_MAJOR, ...) where the targets' users find it, and installs it beside
# the public header that includes it.
set(ZQ_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

function(zq_version_header prefix includer query)
  string(TOLOWER ${prefix} name)
  set(ZQ_VERSION_PREFIX ${prefix})
  set(ZQ_VERSION_LIBRARY ${name})
  set(ZQ_VERSION_INCLUDER ${includer})
  set(ZQ_VERSION_QUERY ${query})
  set(header ${ZQ_GENERATED_INCLUDE_DIR}/${name}_version.h)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${header} @ONLY)
  foreach(target IN LISTS ARGN)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${ZQ_GENERATED_INCLUDE_DIR}>)
  endforeach()
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()
