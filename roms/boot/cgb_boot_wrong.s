; Deliberately wrong colour boot program: hands over to a colour cartridge with
; C = 0x01, so the boot-ROM gate must report exactly one difference.
C_VALUE = 0x01
	.include "cgb_boot_body.inc"
