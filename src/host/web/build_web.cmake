# Builds the web edition's emscripten project. Run with cmake -P by the native build's `web`
# target, with what scripts/setup made (src/host/web/CMakeLists.txt checks it is there when
# it configures): the libraries for WebAssembly in WASM_LIBS, and Closure Compiler (CLOSURE),
# which emscripten runs on the script it writes around each edition and the project on the
# page's modules.
set(ENV{NODE_PATH} /usr/share/nodejs)
foreach(needed ${CLOSURE} ${WASM_LIBS}/prefix/lib/libopenmpt.a)
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing: run scripts/setup")
  endif()
endforeach()
set(ENV{EM_CLOSURE_COMPILER} ${CLOSURE})

# Configured once, and again for another Closure Compiler.
set(configured "")
if(EXISTS ${BINARY_DIR}/CMakeCache.txt)
  file(STRINGS ${BINARY_DIR}/CMakeCache.txt configured REGEX "^TARV_CLOSURE:")
endif()
if(NOT configured STREQUAL "TARV_CLOSURE:FILEPATH=${CLOSURE}")
  execute_process(
    COMMAND ${EMCMAKE} cmake -S ${SOURCE_DIR}/src/host/web/project -B ${BINARY_DIR} -G Ninja
            -DTARV_SOURCE_DIR=${SOURCE_DIR} -DTARV_GENERATED_FONT=${FONT}
            -DTARV_GENERATED_ISSUE=${ISSUE} -DTARV_TUNES_DIR=${TUNES}
            -DTARV_WASM_PREFIX=${WASM_LIBS}/prefix -DTARV_WEB_DIR=${WEB_DIR}
            -DTARV_CLOSURE=${CLOSURE}
    RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE ${BINARY_DIR}/CMakeCache.txt)
    message(FATAL_ERROR "Configuring the web edition failed")
  endif()
endif()
execute_process(COMMAND cmake --build ${BINARY_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Building the web edition failed")
endif()
