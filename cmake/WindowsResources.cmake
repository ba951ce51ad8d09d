# What a Windows program of QV7 Flash carries in its .exe: the icon (made at
# build time from packaging/qv7flash.svg with Debian's rsvg-convert and
# icotool), the version information Explorer shows in the file's properties
# and, for the window, the manifest (common controls 6, per-monitor DPI
# awareness). Included by the top-level CMakeLists.txt for Windows builds.
#
#   qv7_windows_resources(TARGET DESCRIPTION "..." [MANIFEST file.in])
#
# QV7_FILE_VERSION: the four-number file version ("4.2.0.0"), also the
# installer's. QV7_ICON_FILE: the icon (the installer's too).
enable_language(RC)

set(QV7_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
foreach(part PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    string(APPEND QV7_FILE_VERSION .0)
  else()
    string(APPEND QV7_FILE_VERSION .${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(REPLACE "." "," QV7_FILE_VERSION_COMMAS ${QV7_FILE_VERSION})

find_program(QV7_RSVG_CONVERT rsvg-convert)
find_program(QV7_ICOTOOL icotool)
if(NOT QV7_RSVG_CONVERT OR NOT QV7_ICOTOOL)
  message(FATAL_ERROR "The Windows programs' icon is made with rsvg-convert and icotool: "
                      "apt-get install librsvg2-bin icoutils")
endif()

set(QV7_ICON_FILE ${CMAKE_BINARY_DIR}/qv7flash.ico)
set(QV7_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/qv7flash.svg)
set(QV7_ICON_SIZES 16 20 24 32 40 48 64)  # and 256 as PNG
set(_qv7_icon_dir ${CMAKE_BINARY_DIR}/icon)

function(qv7_windows_icon_target)
  if(TARGET qv7-windows-icon)
    return()
  endif()
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${_qv7_icon_dir})
  set(pngs "")
  foreach(size ${QV7_ICON_SIZES} 256)
    list(APPEND commands COMMAND ${QV7_RSVG_CONVERT} -w ${size} -h ${size} -o ${_qv7_icon_dir}/${size}.png
                                 ${QV7_ICON_SVG})
    if(NOT size EQUAL 256)
      list(APPEND pngs ${_qv7_icon_dir}/${size}.png)
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${QV7_ICON_FILE}
    ${commands}
    COMMAND ${QV7_ICOTOOL} -c -o ${QV7_ICON_FILE} ${pngs} -r ${_qv7_icon_dir}/256.png
    DEPENDS ${QV7_ICON_SVG}
    COMMENT "Making qv7flash.ico from qv7flash.svg"
    VERBATIM)
  add_custom_target(qv7-windows-icon DEPENDS ${QV7_ICON_FILE})
endfunction()

function(qv7_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;MANIFEST" "")
  qv7_windows_icon_target()
  set(QV7_FILE_DESCRIPTION "${arg_DESCRIPTION}")
  get_target_property(QV7_INTERNAL_NAME ${target} OUTPUT_NAME)
  if(NOT QV7_INTERNAL_NAME)
    set(QV7_INTERNAL_NAME ${target})
  endif()
  set(QV7_MANIFEST_RESOURCE "")
  if(arg_MANIFEST)
    get_filename_component(manifest_name ${arg_MANIFEST} NAME_WE)
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}-${manifest_name}.manifest)
    configure_file(${arg_MANIFEST} ${manifest} @ONLY)
    set(QV7_MANIFEST_RESOURCE "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${manifest}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${QV7_ICON_FILE};${manifest}")
  add_dependencies(${target} qv7-windows-icon)
endfunction()
