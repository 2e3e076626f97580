# Writes the text `terval-update --version` prints: the version, the source
# revision and the firmware images built in. Runs at every build so that the
# revision follows new commits; the output is rewritten only when it changes.
# In: SOURCE_DIR, OUTPUT, VERSION, FIRMWARE_452, FIRMWARE_4620, DEMO_452,
# DEMO_4620 (ON when that image is a demo one).
set(revision "unknown")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND rev)
    set(revision ${rev})
  endif()
endif()

set(lines "terval-update ${VERSION}\\nrevision: ${revision}\\n")
foreach(kind 452 4620)
  set(path ${FIRMWARE_${kind}})
  get_filename_component(name ${path} NAME)
  file(SHA256 ${path} sum)
  if(kind STREQUAL 452)
    set(label "PIC18F252/452 (DATAARRAY) ")
  else()
    set(label "PIC18F4620 (DATAARRAY1)   ")
  endif()
  string(APPEND lines "firmware ${label}: ${name}  sha256 ${sum}\\n")
  if(DEMO_${kind})
    list(APPEND demo_chips ${kind})
  endif()
endforeach()
# Whoever checks a build before it goes to the line sees it in plain words.
if(demo_chips)
  list(JOIN demo_chips ", " demo_chips)
  string(APPEND lines "ВНИМАНИЕ: встроена демонстрационная прошивка (${demo_chips}), а не рабочая; "
                      "на настоящем программаторе она записывается только с --allow-demo-firmware\\n")
endif()

set(content "// Generated at build time; do not edit.\n#include \"app/version_info.h\"\n\nnamespace terval {\n\nconst char* VersionText() {\n  return \"${lines}\";\n}\n\n}  // namespace terval\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
