# The windows of the program live in a library of their own (app/frame).
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/frame ${CMAKE_CURRENT_BINARY_DIR}/frame)
