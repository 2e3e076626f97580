# Configures a fresh build of the project whose PIC18F4620 firmware is a .crp
# file that does not decipher into firmware, builds the embedded images and
# expects the build to stop with a message that names the file.
#   -DSOURCE_DIR=<checkout> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(bad "${WORK}/Terv_4620_V27.crp")
# Bytes that were never enciphered with the firmware key: deciphered, they
# are no Intel HEX.
file(WRITE "${bad}" ":10000000ACB6836AA4D5D28E1E261200EB274B9E77\n:00000001FF\n")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build" -G Ninja
                        -DTERVAL_UI=OFF -DTERVAL_TESTS=OFF -DTERVAL_BENCH=OFF
                        "-DTERVAL_FIRMWARE_4620=${bad}"
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the configuration itself failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" --target terval_firmware_images --parallel 2
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "build output:\n${out}\n${err}")
if(built EQUAL 0)
  message(FATAL_ERROR "the build went through with a firmware that does not load")
endif()
string(FIND "${out}${err}" "the PIC18F4620 firmware ${bad} (TERVAL_FIRMWARE_4620) does not load" named)
if(named EQUAL -1)
  message(FATAL_ERROR "the build failed without naming the firmware file")
endif()
file(REMOVE_RECURSE "${WORK}")
