# Fails unless every target in TARGETS has the built format library among its
# build inputs, so that building one of those test programs alone builds the
# library it reads. Run by CTest with -DNINJA, -DBUILD_DIR and -DTARGETS
# (a list separated by ";").
foreach(target ${TARGETS})
  execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t inputs ${target}
                  OUTPUT_VARIABLE inputs RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ninja could not list the inputs of ${target}")
  endif()
  if(NOT inputs MATCHES "(^|\n)tools/libbuilder/default_library(\n|$)")
    message(FATAL_ERROR "${target} does not build the format library that it reads")
  endif()
endforeach()
message(STATUS "All ${TARGETS} build the format library first")
