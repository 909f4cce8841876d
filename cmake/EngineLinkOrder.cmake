# Names first, on a program's link line, the engine's libraries that the dynamic loader would
# otherwise find only far down its search list, so that the program starts sooner. Which ones is
# measured on this machine's libraries by cmake/engine-link-order; only libraries the engine
# loads anyway are named, and only ones that share no symbol name with another library, so what
# every lookup finds stays the same (the test link.engine_lookups_unchanged checks that on the
# built program). Nothing is named when the loader cannot be asked (a cross build), nor in a
# sanitizer build, whose runtime library must come first.
function(cobalune_name_engine_libraries_first target)
  set(engine "")
  foreach(library IN LISTS WEBKIT_LINK_LIBRARIES)
    if(library MATCHES "/libwebkitgtk-[^/]*\\.so$")
      set(engine ${library})
    endif()
  endforeach()
  if(CMAKE_CROSSCOMPILING OR COBALUNE_SANITIZE OR NOT engine)
    return()
  endif()
  # Measured again when the engine or the script changes; otherwise each configure (every
  # ./run) would spend a second or more on it.
  file(SHA256 ${PROJECT_SOURCE_DIR}/cmake/engine-link-order script)
  file(TIMESTAMP ${engine} engine_time "%s" UTC)
  set(key "${script} ${engine} ${engine_time}")
  if(NOT "${COBALUNE_ENGINE_FIRST_KEY}" STREQUAL "${key}")
    execute_process(
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/engine-link-order ${engine}
      OUTPUT_VARIABLE measured OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(measured "")
    endif()
    string(REPLACE "\n" ";" measured "${measured}")
    set(COBALUNE_ENGINE_FIRST "${measured}" CACHE INTERNAL "The engine's libraries linked first")
    set(COBALUNE_ENGINE_FIRST_KEY "${key}" CACHE INTERNAL "What they were measured for")
  endif()
  set(first "${COBALUNE_ENGINE_FIRST}")
  if(NOT first)
    message(STATUS "The engine's libraries are linked in their usual order")
    return()
  endif()
  list(LENGTH first count)
  message(STATUS "${target} names ${count} of the engine's libraries first")
  # As link options they come before everything else on the line; named even where the
  # program itself uses none of their symbols.
  target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed ${first}
                      LINKER:--pop-state)
  set_property(GLOBAL PROPERTY cobalune_engine_library ${engine})
endfunction()
