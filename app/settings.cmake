# The settings block reads and writes through the platform's settings store;
# the program opens the file store.
target_link_libraries(kvs_app PUBLIC kvs_platform_settings)
