# Installs the menu entry, the MIME types and the icons under <prefix>/share,
# then refreshes the desktop's caches there (not under DESTDIR: a package's
# own triggers do that on the target system).
include(${CMAKE_CURRENT_LIST_DIR}/desktop.cmake)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/kvshogi.xml DESTINATION share/mime/packages)
foreach(_kvs_size IN LISTS KVS_DESKTOP_ICON_SIZES)
  install(FILES ${KVS_DESKTOP_ICON_ROOT}/${_kvs_size}x${_kvs_size}/apps/kvshogi.png
          DESTINATION share/icons/hicolor/${_kvs_size}x${_kvs_size}/apps)
endforeach()
install(CODE "set(KVS_DESKTOP_ENTRY_SOURCE \"${CMAKE_CURRENT_LIST_DIR}/kvshogi.desktop.in\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_entry.cmake)
