# Cross-process windows: the per-user window registry. No toolkit and no window class: a
# registered window takes messages through the callbacks it registered (qor_ui links it).
add_library(qor_ui_ipc STATIC ${CMAKE_CURRENT_LIST_DIR}/WindowRegistry.cpp)
target_link_libraries(qor_ui_ipc PRIVATE PkgConfig::GLIB qor_sys)
qor_target_headers(qor_ui_ipc platform/ui)
