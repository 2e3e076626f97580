# Writes what the module log says about the firmware built in: the file name
# and SHA-256 of each image's source, as `terval-update --version` names them,
# and whether it is one of the demo images (the same bytes as the demo file).
# In: OUTPUT, FIRMWARE_452, FIRMWARE_4620, DEMO_452, DEMO_4620.
foreach(kind 452 4620)
  set(path ${FIRMWARE_${kind}})
  get_filename_component(name ${path} NAME)
  string(REPLACE "\\" "\\\\" name "${name}")
  string(REPLACE "\"" "\\\"" name "${name}")
  file(SHA256 ${path} sum)
  file(SHA256 ${DEMO_${kind}} demo_sum)
  if(sum STREQUAL demo_sum)
    set(demo true)
  else()
    set(demo false)
  endif()
  set(identity_${kind} "{\"${name}\", \"${sum}\", ${demo}}")
endforeach()

# Rewritten only when it changes, so that nothing is rebuilt for nothing.
file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT "// Generated at build time; do not edit.
#include \"workflow/firmware_identity.h\"

namespace terval {

FirmwareIdentity EmbeddedFirmwareIdentity(ChipKind kind) {
  if (kind == ChipKind::Chip4620) return ${identity_4620};
  return ${identity_452};
}

}  // namespace terval
")
