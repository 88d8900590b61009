# The opcode gauntlet: MBC5, colour only. Bank 0 and bank 6 each carry all
# the opcode cases; bank 2 the sweeps and special checks, bank 3 the names.
set(gauntlet_dir ${CMAKE_CURRENT_SOURCE_DIR}/gauntlet)
set(gauntlet_gen_dir ${KESTRUN_ROMS_OUT}/gauntlet.gen)
file(MAKE_DIRECTORY ${gauntlet_gen_dir})
add_executable(kestrun-gauntlet-gen tools/gauntlet_gen.cpp)
set(gauntlet_generated
  ${gauntlet_gen_dir}/cases_w0.s ${gauntlet_gen_dir}/cases_w1.s ${gauntlet_gen_dir}/tables.s
  ${gauntlet_gen_dir}/names.s ${gauntlet_gen_dir}/sweeps.s)
add_custom_command(OUTPUT ${gauntlet_generated}
  COMMAND kestrun-gauntlet-gen ${gauntlet_gen_dir}
  DEPENDS kestrun-gauntlet-gen
  COMMENT "Generating the gauntlet's cases and expected checksums"
  VERBATIM)
set(gauntlet_rom ${KESTRUN_ROMS_OUT}/gauntlet.gbc)
kestrun_sm83_program(gauntlet
  OUTPUT ${gauntlet_rom}
  SOURCES ${gauntlet_dir}/gauntlet.s ${gauntlet_dir}/specials.s ${gauntlet_dir}/banks.s
  GENERATED ${gauntlet_generated}
  INCLUDE_DIRS ${gauntlet_dir}
  DEPENDS ${gauntlet_dir}/gauntlet.inc ${gauntlet_dir}/irq_mid_block.inc
  AREAS _CODE=0x0150 _CROSS0=0x3FF9 _BANK1=0x14000 _BANK2=0x24000 _BANK3=0x34000
        _BANK4=0x44000 _BANK4END=0x47FF0 _BANK5=0x54000 _BANK5END=0x57FF0
        _BANK6=0x64000 _BANK7=0x74000
  MAKEBIN -Z -yC -yt 0x19 -yo 8 -yl 0x33 -yk KS -yj -yn "KESTRUN GAUNTLT")
set(gauntlet_input ${KESTRUN_ROMS_OUT}/gauntlet.input)
add_custom_command(OUTPUT ${gauntlet_input}
  COMMAND kestrun-gbinput ${KESTRUN_ROMS_OUT}/gauntlet.noi ${gauntlet_dir}/gauntlet.input.in ${gauntlet_input}
  DEPENDS kestrun-gbinput ${gauntlet_rom} ${gauntlet_dir}/gauntlet.input.in
  COMMENT "Writing the gauntlet's generator input"
  VERBATIM)
add_custom_target(rom_gauntlet_input ALL DEPENDS ${gauntlet_input})
add_dependencies(rom_gauntlet_input rom_gauntlet)
kestrun_rom_export(KESTRUN_GAUNTLET_ROM ${gauntlet_rom})
kestrun_rom_export(KESTRUN_GAUNTLET_INPUT ${gauntlet_input})
