; Colour boot program: C = 0x00 after the hand-over to a colour cartridge.
C_VALUE = 0x00
	.include "cgb_boot_body.inc"
