; Monochrome boot program: C = 0x13 after the hand-over.
C_VALUE = 0x13
	.include "dmg_boot_body.inc"
