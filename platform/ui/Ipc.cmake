# Cross-process windows: the per-user window registry and FindWindowA, SendMessageA,
# PostMessageA, PostQuitMessage. No toolkit; the window classes (qor_ui) link it.
add_library(qor_ui_ipc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WindowRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowFunctions.cpp
)
# Delivering to a window of this process goes through CWnd and its loop (qor_ui): the two
# static libraries depend on each other, and CMake repeats them on the link line.
target_link_libraries(qor_ui_ipc PRIVATE PkgConfig::GLIB qor_sys qor_ui)
