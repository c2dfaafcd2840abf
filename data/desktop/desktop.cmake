# The program on the desktop: its menu entry, the record formats' MIME types
# and its icon at the sizes desktops look for, drawn by kvs_make_design.
set(KVS_DESKTOP_ICON_SIZES 16 32 48 64 128 256)
# The build's share/ tree, laid out as under the install prefix.
set(KVS_DESKTOP_SHARE_DIR ${PROJECT_BINARY_DIR}/share)
set(KVS_DESKTOP_ICON_ROOT ${KVS_DESKTOP_SHARE_DIR}/icons/hicolor)
