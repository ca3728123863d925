# The headers that nearly every source of the application and of its tests includes: the C++
# library parts, Qt, QCoro and nlohmann/json. Compiled once into a precompiled header for the app
# library and once for all the tests (see tests/CMakeLists.txt), in place of once per source.
# Only outside headers: a change to one of ours must not rebuild everything.
set(DRAVIX_PCH_HEADERS
    <algorithm> <chrono> <cmath> <functional> <memory> <optional> <stdexcept> <string> <utility> <vector>
    <QByteArray> <QColor> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QVariant>
    <QCheckBox> <QComboBox> <QHBoxLayout> <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPushButton>
    <QScrollArea> <QScrollBar> <QVBoxLayout> <QWidget>
    <QCoro/QCoroTask> <QCoro/QCoroSignal> <QCoro/QCoroTimer>
    <nlohmann/json.hpp>)
# The same without Gui and Widgets, for the layers that build against Qt Core and Network only.
set(DRAVIX_CORE_PCH_HEADERS
    <algorithm> <chrono> <cmath> <functional> <memory> <optional> <stdexcept> <string> <utility> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QVariant>
    <QCoro/QCoroTask> <QCoro/QCoroSignal> <QCoro/QCoroTimer>
    <nlohmann/json.hpp>)

# dravix_test(NAME SOURCES a.cpp ... LIBS ... [ENV K=V ...] [LABELS ...] [TIMEOUT s])
# A Qt Test executable registered with CTest. Widget tests run on the offscreen platform.
function(dravix_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  dravix_test_moc(${name} ${ARG_SOURCES})
  if(DRAVIX_SANITIZE AND ARG_LABELS MATCHES "(^|;)(windows|bench)(;|$)")
    # The sanitizer lane runs neither the wine cases nor the long benchmarks: it need not build
    # them (about a fourteenth of its compile time).
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(DRAVIX_GOLD)
    # GNU gold links a test in a third of GNU ld's time (0.4 s against 1.3 s), with the same
    # archive rules (see the top CMakeLists.txt).
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Fonts matched as the till matches them (PreferChineseFonts in host/engine_switches.h).
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FC_LANG=zh-cn;DRAVIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};DRAVIX_BUILD_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# A test's own Q_OBJECT classes sit in its .cpp, which includes "<name>.moc". AUTOMOC would give
# each of the ~190 tests an autogen step that has moc read every header the test includes (about
# 1.5 s; the test class needs none of them: its moc output is the same without any include path)
# and an empty mocs_compilation.cpp to compile. Here moc reads the .cpp alone, in a rule of the
# test's own that reruns when the .cpp changes. A test without a Q_OBJECT class, one that lists a
# header with one, or a .cpp that does not include its .moc, keeps AUTOMOC.
function(dravix_test_moc name)
  set(_mocs "")
  foreach(_src IN LISTS ARGN)
    get_filename_component(_abs ${_src} ABSOLUTE)
    get_filename_component(_stem ${_src} NAME_WE)
    file(STRINGS ${_abs} _qobject REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(NOT _qobject)
      continue()
    endif()
    file(STRINGS ${_abs} _include REGEX "^#include \"${_stem}\\.moc\"")
    if(NOT _abs MATCHES "\\.cpp$" OR NOT _include)
      return()
    endif()
    list(APPEND _mocs ${_abs})
  endforeach()
  if(NOT _mocs)
    return()
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_moc)
  target_include_directories(${name} PRIVATE ${_dir})
  set(_outputs "")
  foreach(_abs IN LISTS _mocs)
    get_filename_component(_stem ${_abs} NAME_WE)
    add_custom_command(OUTPUT ${_dir}/${_stem}.moc
        COMMAND Qt6::moc "-D$<JOIN:$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>,;-D>"
                ${_abs} -o ${_dir}/${_stem}.moc
        DEPENDS ${_abs} Qt6::moc COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND _outputs ${_dir}/${_stem}.moc)
  endforeach()
  # In a target of their own: a rule among the test's sources would wait for every library the
  # test links (libapp_full.so last), and the test's compile with it.
  add_custom_target(${name}_moc DEPENDS ${_outputs})
  add_dependencies(${name} ${name}_moc)
endfunction()

# True in `out` when `target` links `library`, directly or through its libraries.
function(dravix_links target library out)
  set(_seen "")
  set(_todo ${target})
  set(_found FALSE)
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t STREQUAL library)
      set(_found TRUE)
      break()
    endif()
    if(NOT TARGET ${_t} OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_type ${_t} TYPE)
    set(_libs "")
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_direct ${_t} LINK_LIBRARIES)
      if(_direct)
        list(APPEND _libs ${_direct})
      endif()
    endif()
    get_target_property(_iface ${_t} INTERFACE_LINK_LIBRARIES)
    if(_iface)
      list(APPEND _libs ${_iface})
    endif()
    foreach(_l IN LISTS _libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
      list(APPEND _todo ${_l})
    endforeach()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# dravix_unity_groups(PREFIX SOURCES...)
# Unity build groups for one folder of the app library: its .cpp files, in name order, in
# consecutive groups of at most DRAVIX_UNITY_SIZE. A folder's sources share most of their headers
# and none of them may give one name to two file-local helpers (a second overload would be picked
# up silently). Left out, so compiled alone: sources with options of their own, and those with a
# file-wide `using namespace` that would reach the sources after them.
function(dravix_unity_groups prefix)
  set(_alone "")
  set(_grouped "")
  foreach(_file IN LISTS ARGN)
    if(NOT _file MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(_defs ${_file} COMPILE_DEFINITIONS)
    file(STRINGS ${_file} _using REGEX "^using namespace ")
    list(FILTER _using EXCLUDE REGEX "^using namespace std::[a-z_]*literals;")
    if(_defs OR _using)
      list(APPEND _alone ${_file})
    else()
      list(APPEND _grouped ${_file})
    endif()
  endforeach()
  list(LENGTH _grouped _count)
  if(_count LESS 2)
    return()
  endif()
  math(EXPR _groups "(${_count} + ${DRAVIX_UNITY_SIZE} - 1) / ${DRAVIX_UNITY_SIZE}")
  set(_index 0)
  foreach(_file IN LISTS _grouped)
    # Even groups: the i-th of n files goes to group i * groups / n.
    math(EXPR _group "${_index} * ${_groups} / ${_count}")
    set_source_files_properties(${_file} PROPERTIES UNITY_GROUP ${prefix}_${_group})
    math(EXPR _index "${_index} + 1")
  endforeach()
endfunction()

# A Windows program that needs no DLL of the mingw runtime: the updater runs from a copy away from
# the install folder, and the Qt-free tests run under wine from their build folder.
function(dravix_windows_self_contained target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()
