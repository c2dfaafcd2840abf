# The libraries' layers, read from the includes: the engine uses no mate
# solver header (it asks through engine/mate_solver.h), the records library
# none of the engine's, and nothing outside tests/ includes a test file.
# Run as cmake -DROOT=<source folder> -P layers.cmake.
set(rules
  "engine|mate/"
  "engine|player/"
  "mate|player/"
  "records|engine/"
  "records|mate/")
set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 banned)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"${banned}")
    foreach(hit IN LISTS hits)
      string(APPEND faults "${source}: ${hit}\n")
    endforeach()
  endforeach()
endforeach()
foreach(folder platform records engine mate player app ui updater tools)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"tests/")
    foreach(hit IN LISTS hits)
      string(APPEND faults "${source}: ${hit}\n")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes across the layers:\n${faults}")
endif()
