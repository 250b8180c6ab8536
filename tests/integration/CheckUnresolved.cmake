# Fails when the plug-in module has symbols that the dynamic linker cannot resolve.
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "missing module ${MODULE}")
endif()
execute_process(COMMAND ldd -r "${MODULE}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "undefined symbol|not found")
    message(FATAL_ERROR "unresolved symbols in ${MODULE}:\n${out}${err}")
endif()
message(STATUS "all symbols of ${MODULE} resolve")
