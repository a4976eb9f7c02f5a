# tivola_unity_batches(TARGET BATCH_SIZE SOURCES...)
#
# Compiles TARGET's sources in batches: each batch is one generated file that includes BATCH_SIZE
# sources in turn, so the heavy headers every source shares (the JSON library, GoogleTest, the
# standard library) are parsed and their templates instantiated once per batch instead of once
# per source. Most of a clean build's time went there.
#
# CMake's own unity build includes the sources by absolute path, which makes every object depend
# on where the clone lies and miss the compiler cache in another clone; these batches include them
# relative to the generated file. Sources that need flags of their own are compiled alone (give
# them COMPILE_OPTIONS before calling). The sources stay in the target as headers, for editors.
#
# A source in a batch shares its unnamed namespace with the others of that batch: two sources of
# one target cannot both define a helper of the same name there.
function(tivola_unity_batches target batch_size)
  set(sources ${ARGN})
  if(NOT TIVOLA_UNITY OR batch_size LESS 2)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  set(batched "")
  foreach(source IN LISTS sources)
    get_source_file_property(options "${source}" COMPILE_OPTIONS)
    if(options)
      target_sources(${target} PRIVATE "${source}")
    else()
      list(APPEND batched "${source}")
    endif()
  endforeach()
  list(SORT batched)
  list(LENGTH batched count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}")
  math(EXPR last "${batches} - 1")
  foreach(batch RANGE ${last})
    # Even batches: the first `count * batch / batches` sources come before this one.
    math(EXPR first "${count} * ${batch} / ${batches}")
    math(EXPR end "${count} * (${batch} + 1) / ${batches}")
    set(content "// Generated: one compiler run for these sources of ${target}.\n")
    set(index ${first})
    while(index LESS end)
      list(GET batched ${index} source)
      file(RELATIVE_PATH relative "${folder}" "${source}")
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR index "${index} + 1")
    endwhile()
    set(file "${folder}/batch${batch}.cpp")
    # Written only when it changes, so that a new configure does not rebuild every batch.
    file(CONFIGURE OUTPUT "${file}" CONTENT "${content}")
    target_sources(${target} PRIVATE "${file}")
  endforeach()
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batched})
endfunction()
