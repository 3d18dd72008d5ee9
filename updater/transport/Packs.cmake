# qor_packs: zip packs (LibInterface) and the pack password table, over minizip and zlib.
# Debian's minizip.pc does not name zlib, which these sources also call directly.
pkg_check_modules(QOR_MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(QOR_ZLIB REQUIRED IMPORTED_TARGET zlib)
add_library(qor_packs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CPackTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CZipCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibInterface.cpp
)
target_link_libraries(qor_packs PRIVATE PkgConfig::QOR_MINIZIP PkgConfig::QOR_ZLIB)
# The pack passwords ship as a settings file in the program folder.
configure_file(${CMAKE_SOURCE_DIR}/res/packs.ini ${QOR_PROGRAM_DIR}/packs.ini COPYONLY)
