# The computer-player thread runs on the platform's threads and reaches the
# engine through its table of entry points (engine/computer_request.h).
find_package(Threads REQUIRED)
target_link_libraries(kvs_app PUBLIC kvs_platform Threads::Threads)
