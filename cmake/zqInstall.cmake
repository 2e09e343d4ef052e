# Installs the headers, the libraries, a CMake package (find_package(zq)) and pkg-config files.
include(CMakePackageConfigHelpers)

set(ZQ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zq)
set(ZQ_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(zq_libraries zq_core)
install(FILES ${PROJECT_SOURCE_DIR}/core/include/zq.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zq_terminal)
  list(APPEND zq_libraries zq_terminal)
  install(FILES ${PROJECT_SOURCE_DIR}/terminal/include/zqnc.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(ZQ_WITH_TERMINAL ON)
else()
  set(ZQ_WITH_TERMINAL OFF)
endif()

install(TARGETS ${zq_libraries} EXPORT zqTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET triangle)
  install(TARGETS triangle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT zqTargets FILE zqTargets.cmake NAMESPACE zq:: DESTINATION ${ZQ_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zqConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zqConfig.cmake INSTALL_DESTINATION ${ZQ_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zqConfigVersion.cmake
  COMPATIBILITY ${ZQ_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/zqConfig.cmake ${PROJECT_BINARY_DIR}/zqConfigVersion.cmake
        DESTINATION ${ZQ_CMAKE_DIR})

# pkg-config: a static library also needs what its C++ objects use when a C compiler links
# (the thread library, where the C library does not hold it).
file(RELATIVE_PATH ZQ_PC_TO_PREFIX "/${ZQ_PKGCONFIG_DIR}" "/")
string(REGEX REPLACE "/$" "" ZQ_PC_TO_PREFIX "${ZQ_PC_TO_PREFIX}")
# The terminal backend's images: zlib always, libpng where the build has it.
set(ZQNC_PC_IMAGES "zlib")
if(ZQ_TERMINAL_PNG)
  string(APPEND ZQNC_PC_IMAGES ", libpng")
endif()
if(BUILD_SHARED_LIBS)
  set(ZQ_PC_LIBS "")
  set(ZQ_PC_LIBS_PRIVATE "-lstdc++ -lm ${CMAKE_THREAD_LIBS_INIT}")
  set(ZQNC_PC_REQUIRES "zq")
  set(ZQNC_PC_REQUIRES_PRIVATE "ncursesw, ${ZQNC_PC_IMAGES}")
else()
  set(ZQ_PC_LIBS "-lstdc++ -lm ${CMAKE_THREAD_LIBS_INIT}")
  set(ZQ_PC_LIBS_PRIVATE "")
  set(ZQNC_PC_REQUIRES "zq, ncursesw, ${ZQNC_PC_IMAGES}")
  set(ZQNC_PC_REQUIRES_PRIVATE "")
endif()
string(STRIP "${ZQ_PC_LIBS}" ZQ_PC_LIBS)
string(STRIP "${ZQ_PC_LIBS_PRIVATE}" ZQ_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zq.pc.in ${PROJECT_BINARY_DIR}/zq.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zq.pc DESTINATION ${ZQ_PKGCONFIG_DIR})
if(ZQ_WITH_TERMINAL)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zqnc.pc.in ${PROJECT_BINARY_DIR}/zqnc.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zqnc.pc DESTINATION ${ZQ_PKGCONFIG_DIR})
endif()
