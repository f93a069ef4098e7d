# Runs in CPack once the package's files are staged, before they are packed: takes from
# the program, already stripped of its symbols, the sections that only name the compiler
# that made it, as Debian's own packages are stripped.
file(
    GLOB_RECURSE programs
    LIST_DIRECTORIES false
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT programs)
    message(FATAL_ERROR "no program staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_CORVANE_STRIP}" --remove-section=.comment
                            --remove-section=.note "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
