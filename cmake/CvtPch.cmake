# Precompiled headers: the Qt, standard and JSON headers that nearly every source includes are
# compiled once per build tree (target cvt_pch) and reused by every target that links Qt Widgets,
# which is most of each source's compile time. Call cvt_precompile_targets() once every target exists.
# QtTest stays out: its headers read macros that differ from one test folder to the next, which would
# make the compiled headers unusable for most tests. A source that includes glib's headers (libsecret),
# itself or through a header of the project, needs them before Qt's keywords are defined, so it is
# compiled without. A compiler cache (ccache)
# does not store what is compiled with them, so a build through one goes without by default.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(_cvt_pch_default OFF)
else()
  set(_cvt_pch_default ON)
endif()
option(CVT_PCH "Precompile the common Qt headers" ${_cvt_pch_default})

set(CVT_PCH_HEADERS
  <algorithm> <any> <functional> <map> <memory> <optional> <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
  <QPointer> <QProcess> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QAction> <QApplication> <QDialog> <QLabel> <QLineEdit> <QMenu> <QMessageBox> <QPainter> <QPushButton>
  <QTreeView> <QWidget>
  <nlohmann/json.hpp>)
# What every target that takes the compiled headers links, so that they read the same macros.
set(CVT_PCH_LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network nlohmann_json::nlohmann_json)

# Whether Qt Widgets is among what the target links, directly or through the project's libraries.
function(_cvt_links_widgets target out)
  get_property(known GLOBAL PROPERTY _cvt_widgets_${target} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY _cvt_widgets_${target})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _cvt_widgets_${target} OFF)  # a cycle answers no
  set(answer OFF)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs interface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib STREQUAL "Qt6::Widgets" OR lib STREQUAL "Qt::Widgets")
      set(answer ON)
      break()
    endif()
    if(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        _cvt_links_widgets(${lib} below)
        if(below)
          set(answer ON)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _cvt_widgets_${target} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

function(_cvt_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _cvt_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(cvt_precompile_targets)
  if(NOT CVT_PCH)
    return()
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/cvt_pch.cpp" "// The compiled headers' own unit.\n")
  add_library(cvt_pch OBJECT "${CMAKE_BINARY_DIR}/cvt_pch.cpp")
  target_link_libraries(cvt_pch PRIVATE ${CVT_PCH_LIBS})
  target_precompile_headers(cvt_pch PRIVATE ${CVT_PCH_HEADERS})
  set_target_properties(cvt_pch PROPERTIES AUTOMOC OFF)

  # The project's headers that include glib's: a source that includes one of them goes without too.
  set(glib_include "^[ \t]*#[ \t]*include[ \t]*<(libsecret|glib|gio)/")
  file(GLOB_RECURSE headers "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/tests/*.h"
       "${CMAKE_SOURCE_DIR}/fuzz/*.h" "${CMAKE_SOURCE_DIR}/bench/*.h")
  set(glib_headers)
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" glib REGEX "${glib_include}")
    if(glib)
      get_filename_component(name "${header}" NAME)
      string(REPLACE "." "\\." name "${name}")
      list(APPEND glib_headers "${name}")
    endif()
  endforeach()
  set(glib_source "${glib_include}")
  if(glib_headers)
    list(JOIN glib_headers "|" names)
    set(glib_source "(${glib_include})|(^[ \t]*#[ \t]*include[ \t]*\"([^\"]*/)?(${names})\")")
  endif()

  _cvt_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$" OR target STREQUAL "cvt_pch")
      continue()
    endif()
    _cvt_links_widgets(${target} widgets)
    if(NOT widgets)
      continue()
    endif()
    target_link_libraries(${target} PRIVATE ${CVT_PCH_LIBS})
    target_precompile_headers(${target} REUSE_FROM cvt_pch)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      if(IS_ABSOLUTE "${source}")
        set(path "${source}")
      else()
        set(path "${source_dir}/${source}")
      endif()
      if(EXISTS "${path}")
        file(STRINGS "${path}" glib REGEX "${glib_source}")
        if(glib)
          set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
    # A test includes its own moc output, so the file that gathers the target's moc outputs is all
    # but empty: loading the compiled headers would be most of its time.
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(binary_dir ${target} BINARY_DIR)
    if(type STREQUAL "EXECUTABLE" AND automoc)
      set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
