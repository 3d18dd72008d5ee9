# qor_target_headers(<target> <folder>...)
#
# Makes the headers of each <folder> (a path from the source root, e.g. platform/sys) visible
# to <target> and to whatever links it, and to nothing else: includes stay written from the
# source root ("platform/sys/FileOps.h"), but the source root itself is on no include path, so
# a target that includes a folder it does not link fails to compile.
#
# Each folder gets an include root of its own in the build tree, holding only a link to the
# folder (<build>/include/platform_sys/platform/sys -> <source>/platform/sys). Targets that
# share a folder (platform/ui's libraries, keyhook's two) share its root: the layering is
# between folders. Within one folder, a header of a library the target does not link still
# compiles; using what it declares fails at link time.
# The root is PUBLIC for a library, INTERFACE for an interface library and PRIVATE for a
# program.
function(qor_target_headers target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "qor_target_headers(${target}): no folder ${folder} in the source tree")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" root_name)
    set(root ${CMAKE_BINARY_DIR}/include/${root_name})
    set(link ${root}/${folder})
    # A build folder configured before from another copy of the sources gets its links renewed.
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} points_to)
      if(NOT points_to STREQUAL ${CMAKE_SOURCE_DIR}/${folder})
        file(REMOVE ${link})
      endif()
    endif()
    if(NOT IS_SYMLINK ${link})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
