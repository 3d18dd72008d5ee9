# The compiler's warnings and, with QOR_SANITIZE, AddressSanitizer and UBSan, as two interface
# targets: qor_warnings and qor_sanitize. qor_apply_build_options() links both into every
# library and program the project defines, once every folder has been added, so that a new
# target cannot be left without them and nothing outside the project (imported packages,
# GoogleTest's own targets) gets them.

add_library(qor_warnings INTERFACE)
target_compile_options(qor_warnings INTERFACE -Wall -Wextra)
# GCC 12 warns falsely about "literal" + std::string (its bug 105329, fixed in GCC 13);
# drop this once the build compiler is 13 or later.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qor_warnings INTERFACE -Wno-restrict)
endif()

add_library(qor_sanitize INTERFACE)
if(QOR_SANITIZE)
  target_compile_options(qor_sanitize INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(qor_sanitize INTERFACE -fsanitize=address,undefined)
endif()

# Every target defined in dir and the folders below it.
function(qor_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qor_collect_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qor_apply_build_options)
  qor_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE qor_warnings qor_sanitize)
    endif()
  endforeach()
endfunction()
