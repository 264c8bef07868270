# Fails unless LIBRARY defines the five exported functions and no other dynamic symbol.
execute_process(COMMAND ${NM} --dynamic --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" symbols "${symbols}")
set(expected qelfoDetectOutline qelfoGetLipsStatus qelfoGetOutlineVersion qelfoLoadEngine
    qelfoUnloadEngine)
if(NOT symbols STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports ${symbols}")
endif()
