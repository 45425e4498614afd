# Run by CPack between the staging install and the archive (CPACK_PRE_BUILD_SCRIPTS): the program
# being packaged gets the package code of this package written into its marker.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/velorin")
list(LENGTH programs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one bin/velorin under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found ${count}: ${programs}")
endif()
execute_process(
    COMMAND "${CPACK_VELORIN_PYTHON}" "${CPACK_VELORIN_MARKER_TOOL}" ${programs} ${CPACK_VELORIN_PACKAGE_CODE}
    COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Package-type marker of ${programs}: ${CPACK_VELORIN_PACKAGE_CODE}")
