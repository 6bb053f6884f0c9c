# The sources every edition of the hosts shares (the native build's tarv_host_common, and the
# web edition, which compiles them with emscripten). Paths are relative to this folder.
set(TARV_HOST_COMMON_SOURCES
  gus_options.cpp headless.cpp key_queue.cpp keymap.cpp layout.cpp overlay.cpp png_writer.cpp runner.cpp
  scaler.cpp script.cpp stop_signals.cpp wall_clock.cpp wav_writer.cpp)
# The careful writing of output files: a library of its own natively, which the tools link
# as well; the web edition compiles it with the rest.
set(TARV_HOST_OUTPUT_SOURCES output_file.cpp)
# The choice of program, the reader's view and walks, and the GUS player's view: they link
# the program's libraries, which the tools that reuse the hosts do not all want.
set(TARV_HOST_PROGRAM_SOURCES programs.cpp)
set(TARV_HOST_READER_WALK_SOURCES reader_walk.cpp)
set(TARV_HOST_PLAYER_OVERLAY_SOURCES player_overlay.cpp)
