; Bank 2: sound effects.

	.include "hw.inc"

	.area _BANK2

sound_init::
	ld a,#0x80
	ldh (NR52),a
	ld a,#0x77
	ldh (NR50),a
	ld a,#0xFF
	ldh (NR51),a
	ret

; Button A: a square wave on channel 1 that sweeps upwards (every 2/128 s)
; for about a quarter of a second, until the sweep overflows.
sound_beep::
	ld a,#0x26
	ldh (NR10),a
	ld a,#0x80
	ldh (NR11),a
	ld a,#0xF3
	ldh (NR12),a
	xor a
	ldh (NR13),a
	ld a,#0x86
	ldh (NR14),a
	ret

; Button B: a short burst of noise on channel 4.
sound_noise::
	xor a
	ldh (NR41),a
	ld a,#0xF2
	ldh (NR42),a
	ld a,#0x61
	ldh (NR43),a
	ld a,#0x80
	ldh (NR44),a
	ret
