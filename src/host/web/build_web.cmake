# Builds the web edition: the libraries for WebAssembly (once), then the emscripten project.
# Run with cmake -P by the native build's `web` target.
set(ENV{NODE_PATH} /usr/share/nodejs)
execute_process(COMMAND ${SOURCE_DIR}/scripts/wasm-libs ${WASM_LIBS} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The libraries for WebAssembly did not build")
endif()
# Closure Compiler, which emscripten runs on the script it writes around each edition, from
# npm as the lock file beside the project pins it, installed once into the build tree.
set(closure ${BINARY_DIR}/closure)
set(lock ${SOURCE_DIR}/src/host/web/project/package-lock.json)
file(READ ${lock} wanted)
set(installed "")
if(EXISTS ${closure}/package-lock.json)
  file(READ ${closure}/package-lock.json installed)
endif()
set(compiler ${closure}/node_modules/.bin/google-closure-compiler)
if(NOT installed STREQUAL wanted OR NOT EXISTS ${compiler})
  file(COPY ${SOURCE_DIR}/src/host/web/project/package.json ${lock} DESTINATION ${closure})
  execute_process(COMMAND npm ci --prefix ${closure} --no-audit --no-fund --loglevel=error
    RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE ${closure}/package-lock.json)
    message(FATAL_ERROR "Installing Closure Compiler for the web edition failed")
  endif()
endif()
set(ENV{EM_CLOSURE_COMPILER} ${compiler})

if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${EMCMAKE} cmake -S ${SOURCE_DIR}/src/host/web/project -B ${BINARY_DIR} -G Ninja
            -DTARV_SOURCE_DIR=${SOURCE_DIR} -DTARV_GENERATED_FONT=${FONT}
            -DTARV_GENERATED_ISSUE=${ISSUE} -DTARV_TUNES_DIR=${TUNES}
            -DTARV_WASM_PREFIX=${WASM_LIBS}/prefix -DTARV_WEB_DIR=${WEB_DIR}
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
