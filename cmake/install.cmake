# What `cmake --install` puts under its prefix, laid out so that the whole tree can move:
#   bin/                the executables: tarvendel, tarvendel-gusplay, tarvendel-issue,
#                       tarvendel-modwrite, tarvendel-tunes
#   share/tarvendel/    the issue's three tunes, zarnetix.000, .001 and .002
# (bin and share as GNUInstallDirs names them). The reader finds share/tarvendel from its
# own executable's place (host/common/data_folder.h), never from a path compiled in.
install(TARGETS tarvendel tarvendel-gusplay tarvendel-issue tarvendel-modwrite tarvendel-tunes
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TARV_RUN_DIR}/zarnetix.000 ${TARV_RUN_DIR}/zarnetix.001
              ${TARV_RUN_DIR}/zarnetix.002
        DESTINATION ${TARV_INSTALL_DATADIR})
