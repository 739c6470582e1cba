# Runs the leak canary and passes only when LeakSanitizer reported its leak, named the
# leaking function, and nothing else went wrong (a crash must not count as a report).
execute_process(COMMAND ${KANARIE} RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE fehler)
set(alles "${aus}\n${fehler}")

if(NOT aus MATCHES "leckkanarie: event loop left")
  message(FATAL_ERROR "the canary did not run to its end (exit ${rc}):\n${alles}")
endif()
if(alles MATCHES "ERROR: AddressSanitizer|runtime error:")
  message(FATAL_ERROR "the canary failed otherwise than by its leak:\n${alles}")
endif()
if(rc EQUAL 0 OR NOT fehler MATCHES "ERROR: LeakSanitizer: detected memory leaks")
  message(FATAL_ERROR "the canary's leak was not reported; lsan.supp hides it (exit ${rc}):\n${alles}")
endif()
# The leak has to be reported with the canary in its allocation stack, not merely any leak.
if(NOT fehler MATCHES "#[0-9]+ 0x[0-9a-f]+ in [^\n]*LeckKanarie")
  message(FATAL_ERROR "the report does not name LeckKanarie:\n${alles}")
endif()
message(STATUS "the canary's leak was reported")
