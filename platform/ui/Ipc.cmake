# Cross-process windows: the per-user window registry and FindWindowA, SendMessageA,
# PostMessageA, PostQuitMessage. No toolkit; the window classes (qor_ui) link it.
add_library(qor_ui_ipc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WindowRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowFunctions.cpp
)
target_link_libraries(qor_ui_ipc PRIVATE PkgConfig::GLIB qor_sys)
