# app_subsystem(NAME DEPENDS a b ... LIBS x y ...)
# One static library per application subsystem folder (app_<NAME>), built from every source in
# the folder. libapp links them all; tests link only the subsystems they exercise.
function(app_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(app_${name} STATIC ${_src})
  target_include_directories(app_${name} PUBLIC ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR})
  set(_deps "")
  foreach(d IN LISTS ARG_DEPENDS)
    list(APPEND _deps app_${d})
  endforeach()
  target_link_libraries(app_${name} PUBLIC ${_deps} ${ARG_LIBS}
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core QCoro6::Network
      nlohmann_json::nlohmann_json)
  # Subsystems depend on each other in cycles (the start-up reaches every subsystem, and they
  # all use the foundation); repeat the group often enough for the linker to resolve them.
  set_property(TARGET app_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 6)
  set_property(GLOBAL APPEND PROPERTY DRAVIX_APP_SUBSYSTEMS app_${name})
endfunction()

# dravix_test(NAME SOURCES a.cpp ... LIBS ... [ENV K=V ...] [LABELS ...] [TIMEOUT s])
# A Qt Test executable registered with CTest. Widget tests run on the offscreen platform.
function(dravix_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRAVIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};DRAVIX_BUILD_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
