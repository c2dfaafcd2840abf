# The program's computer player thinks with the engine of engine/entry.
target_link_libraries(kvs_app PUBLIC kvs_engine_entry)
