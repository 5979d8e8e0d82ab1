# One row of the layering table: does `#include "HEADER"` compile with the
# include path INCLUDES ('|'-separated)? COMPILES is yes or no; a "no" must
# fail because the header is not found, not for some other reason.
file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" includes "${INCLUDES}")
set(flags)
foreach(dir ${includes})
    list(APPEND flags -I${dir})
endforeach()
execute_process(
    COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${PROBE}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(COMPILES STREQUAL "yes")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "\"${HEADER}\" should be reachable and stand on its own:\n${out}")
    endif()
elseif(status EQUAL 0)
    message(FATAL_ERROR "\"${HEADER}\" is reachable but should not be; include path:\n  ${includes}")
elseif(NOT out MATCHES "No such file|file not found")
    message(FATAL_ERROR "\"${HEADER}\" failed for another reason than being out of reach:\n${out}")
endif()
