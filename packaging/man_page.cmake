# Writes one man page, gzip-compressed as Debian installs them, by help2man from the program's
# --help (help2man names the program without its folder).
#   cmake -DHELP2MAN= -DPROGRAM= -DNAME= -DVERSION= [-DINCLUDE=] -DOUT= -P man_page.cmake
get_filename_component(program ${PROGRAM} NAME)
set(options --no-info --section=1 "--name=${NAME}" "--version-string=${VERSION}")
if(INCLUDE)
  list(APPEND options "--include=${INCLUDE}")
endif()
set(page ${OUT}.tmp)
execute_process(COMMAND ${HELP2MAN} ${options} --output=${page} ${PROGRAM}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man could not write the man page of ${program}")
endif()
# -n leaves the name and time out of the gzip header: the same page gives the same bytes.
execute_process(COMMAND gzip -9 -n -c ${page} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
file(REMOVE ${page})
if(failed)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip could not compress the man page of ${program}")
endif()
