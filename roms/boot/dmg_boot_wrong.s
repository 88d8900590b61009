; Deliberately wrong monochrome boot program: hands over with C = 0x14, so the
; boot-ROM gate must report exactly one difference.
C_VALUE = 0x14
	.include "dmg_boot_body.inc"
