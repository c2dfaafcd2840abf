# The sound manager plays through the platform's audio output.
target_link_libraries(kvs_app PUBLIC kvs_platform_audio)
