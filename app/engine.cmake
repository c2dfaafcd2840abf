# The program's computer player thinks with the engine of player/.
target_link_libraries(kvs_app PUBLIC kvs_player)
