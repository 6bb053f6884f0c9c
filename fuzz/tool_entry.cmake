# tarv_tool_entry(LIBRARY EXECUTABLE ENTRY): a static library of EXECUTABLE's own sources,
# its main renamed ENTRY, linking what the executable links. The fuzz targets and tests that
# run a command in their own process use it, so that they follow the executable's sources
# wherever its code is split.
function(tarv_tool_entry library executable entry)
  if(TARGET ${library})  # the tests and the fuzz targets share one
    return()
  endif()
  get_target_property(sources ${executable} SOURCES)
  get_target_property(dir ${executable} SOURCE_DIR)
  get_target_property(linked ${executable} LINK_LIBRARIES)
  list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/$]")
  add_library(${library} STATIC ${sources})
  target_compile_definitions(${library} PRIVATE main=${entry})
  target_link_libraries(${library} PUBLIC ${linked})
endfunction()
