# The demo cartridge: MBC5 with battery RAM, colour only, code in four banks.
set(demo_dir ${CMAKE_CURRENT_SOURCE_DIR}/demo)
file(GLOB demo_includes CONFIGURE_DEPENDS ${demo_dir}/*.inc)
set(demo_rom ${KESTRUN_ROMS_OUT}/demo.gbc)
kestrun_sm83_program(demo
  OUTPUT ${demo_rom}
  SOURCES ${demo_dir}/demo.s ${demo_dir}/gfx.s ${demo_dir}/sound.s ${demo_dir}/player.s ${demo_dir}/world.s
  INCLUDE_DIRS ${demo_dir}
  DEPENDS ${demo_includes}
  AREAS _CODE=0x0150 _BANK1=0x14000 _BANK2=0x24000 _BANK3=0x34000
  MAKEBIN -Z -yS -yC -yt 0x1B -yo 4 -ya 1 -yl 0x33 -yk KS -yj -yn "KESTRUN DEMO")
# ROM patches of the demo, from the description in demo_patches.in: the
# known one the input lists (its changed code is compiled in), one that
# changes code nothing is compiled for, and one that changes data only.
set(demo_patch_dir ${KESTRUN_ROMS_OUT}/patches)
file(MAKE_DIRECTORY ${demo_patch_dir})
set(demo_patch_text ${KESTRUN_ROMS_OUT}/demo_patches.txt)
set(demo_patches ${demo_patch_dir}/demo_verdict.ips ${demo_patch_dir}/demo_hack.ips ${demo_patch_dir}/demo_palette.ips)
add_custom_command(OUTPUT ${demo_patch_text} ${demo_patches}
  COMMAND kestrun-gbinput ${KESTRUN_ROMS_OUT}/demo.noi ${demo_dir}/demo_patches.in ${demo_patch_text}
  COMMAND kestrun-mkips ${demo_rom} ${demo_patch_text} ${demo_patch_dir}
  DEPENDS kestrun-gbinput kestrun-mkips ${demo_rom} ${demo_dir}/demo_patches.in
  COMMENT "Writing the demo's ROM patches"
  VERBATIM)
# The recompiler's input, with the linker's addresses filled in
set(demo_input ${KESTRUN_ROMS_OUT}/demo.input)
add_custom_command(OUTPUT ${demo_input}
  COMMAND kestrun-gbinput ${KESTRUN_ROMS_OUT}/demo.noi ${demo_dir}/demo.input.in ${demo_input}
  DEPENDS kestrun-gbinput ${demo_rom} ${demo_dir}/demo.input.in ${demo_patches}
  COMMENT "Writing the demo's generator input"
  VERBATIM)
add_custom_target(rom_demo_input ALL DEPENDS ${demo_input})
add_dependencies(rom_demo_input rom_demo)
kestrun_rom_export(KESTRUN_DEMO_ROM ${demo_rom})
kestrun_rom_export(KESTRUN_DEMO_INPUT ${demo_input})
kestrun_rom_export(KESTRUN_DEMO_PATCH_DIR ${demo_patch_dir})
kestrun_rom_export(KESTRUN_DEMO_SYM ${KESTRUN_ROMS_OUT}/demo.sym)
