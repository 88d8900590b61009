; Gauntlet banks 1, 4, 5 and 7: what sits at the edges of the switchable
; window for the checks of home_tests.

	.include "gauntlet.inc"

	.area _BANK1
	.ascii "bank 1"

	; 4000: the high byte of cross_home's LD HL,nn and the second byte of
	; cross_cb's CB instruction; 4001: where both go on
	.area _BANK4
	.db 0x37              ; SWAP A
	ret

	.area _BANK4END
	ret                   ; 7FF0
	.db 0, 0, 0, 0, 0, 0, 0, 0, 0
cross_end4::
	ld e,#0x44            ; 7FFA
	ld d,#0x33            ; 7FFC
	jr .-14               ; 7FFE: back to the RET at 7FF0

	.area _BANK5
	.db 0x20              ; SLA B
	ret

	.area _BANK5END
	.db 0, 0, 0, 0, 0, 0, 0, 0, 0
cross_end5::
	ld e,#0x55            ; 7FF9
	ld a,#0x77            ; 7FFB
	jp 0x4001             ; 7FFD-7FFF

	.area _BANK7
	.ascii "bank 7"
