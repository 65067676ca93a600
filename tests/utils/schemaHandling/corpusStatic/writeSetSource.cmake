# Writes the static source of one schema set with vorxg, or, when the tool
# cannot generate it, a stand-in that says so: a set that needs what is not
# built yet must not stop the build of the other tests.
#   -DVORXG=... -DPREFIX=... -DLIST=... -DOUT=...
execute_process(COMMAND ${VORXG} -static -pfx=${PREFIX} -ops=0001000 -schema=${LIST} ${OUT}.tmp
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  file(READ ${OUT}.tmp source)
  file(WRITE ${OUT} "${source}bool ${PREFIX}generated = true;\n")
else()
  file(WRITE ${OUT} "/** AUTO-GENERATED stand-in: vorxg could not generate this set */\n#include \"procTypes.h\"\nVORXSchema ${PREFIX}schema = {};\nbool ${PREFIX}generated = false;\n")
endif()
file(REMOVE ${OUT}.tmp)
