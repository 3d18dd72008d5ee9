# qor_add_resources(<target> PREFIX <prefix> [BASE_DIR <dir>] FILES <file>...)
#
# Embeds files into <target> with GResource, compiled by glib-compile-resources at build
# time. Each file is found at run time as <prefix>/<file>, where <file> is given relative
# to BASE_DIR (default: the current source folder), e.g.
#   qor_add_resources(QorUpdate PREFIX /qor/dialogs BASE_DIR ${CMAKE_SOURCE_DIR}/res/updater
#                     FILES 100.ui 102.ui)
# gives "/qor/dialogs/100.ui" and "/qor/dialogs/102.ui". A target may call it more than
# once. The bundle registers itself when the program starts, so <target> should be an
# executable (or an object library): a static library's unreferenced bundle is dropped.
find_program(QOR_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(qor_add_resources target)
  cmake_parse_arguments(R "" "PREFIX;BASE_DIR" "FILES" ${ARGN})
  if(NOT R_PREFIX OR NOT R_FILES)
    message(FATAL_ERROR "qor_add_resources(${target}): PREFIX and FILES are required")
  endif()
  if(NOT R_BASE_DIR)
    set(R_BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(R_BASE_DIR "${R_BASE_DIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

  # One bundle per call, named after the target, the prefix and what it holds.
  string(MD5 digest "${R_PREFIX}|${R_BASE_DIR}|${R_FILES}")
  string(SUBSTRING ${digest} 0 8 digest)
  string(MAKE_C_IDENTIFIER "${target}${R_PREFIX}_${digest}" bundle)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(xml ${out_dir}/${bundle}.gresource.xml)
  set(source ${out_dir}/${bundle}.c)

  set(entries "")
  set(depends "")
  foreach(file IN LISTS R_FILES)
    string(APPEND entries "    <file>${file}</file>\n")
    list(APPEND depends ${R_BASE_DIR}/${file})
  endforeach()
  file(CONFIGURE OUTPUT ${xml} CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"${R_PREFIX}\">
${entries}  </gresource>
</gresources>
" @ONLY)

  add_custom_command(
    OUTPUT ${source}
    COMMAND ${QOR_GLIB_COMPILE_RESOURCES} --generate-source --c-name ${bundle}
            --sourcedir=${R_BASE_DIR} --target=${source} ${xml}
    DEPENDS ${xml} ${depends}
    COMMENT "Embedding resources ${R_PREFIX} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  # The generated source includes GIO's header.
  if(NOT TARGET PkgConfig::QOR_GIO)
    pkg_check_modules(QOR_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
  endif()
  target_link_libraries(${target} PRIVATE PkgConfig::QOR_GIO)
endfunction()
