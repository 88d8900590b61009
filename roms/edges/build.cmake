# The hardware-edge checks: one source, built with a monochrome header and
# with a colour-only one, each an MBC1 cartridge with 8 KiB of RAM for the
# verdict.
set(edges_dir ${CMAKE_CURRENT_SOURCE_DIR}/edges)
foreach(model dmg cgb)
  if(model STREQUAL "cgb")
    set(colour -yC)
    set(ext gbc)
  else()
    set(colour)
    set(ext gb)
  endif()
  set(edges_rom ${KESTRUN_ROMS_OUT}/edges_${model}.${ext})
  kestrun_sm83_program(edges_${model}
    OUTPUT ${edges_rom}
    SOURCES ${edges_dir}/edges.s
    INCLUDE_DIRS ${edges_dir}
    DEPENDS ${edges_dir}/cases.inc ${edges_dir}/poweron.inc
    AREAS _CODE=0x0150
    MAKEBIN -Z ${colour} -yt 0x03 -yo 2 -ya 1 -yl 0x33 -yk KS -yj -yn "KESTRUN EDGES")
  string(TOUPPER ${model} MODEL)
  kestrun_rom_export(KESTRUN_EDGES_${MODEL}_ROM ${edges_rom})
endforeach()
