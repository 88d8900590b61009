; Gauntlet bank 2: HALT and its bug, the interrupt enable timing, RETI,
; interrupt priority, and STOP as the colour machine's speed switch.
; Each check ends in special_check (HL = got, DE = want, BC = name).

	.include "gauntlet.inc"

	.area _BANK2

specials::
	call halt_bug
	call halt_bug_operand
	call halt_wakes_without_ime
	call halt_with_ime
	call ei_delay
	call reti_enables
	call priority
	call pointer_wrap
	call pop_af_low_bits
	call irq_in_switchable_bank
	jp speed_switch

irq_in_switchable_bank:
	.include "irq_mid_block.inc"
	ld bc,#2$
	call special_check
	ld a,(irq_final_b)
	ld h,#0
	ld l,a
	ld de,#0x0040
	ld bc,#3$
	jp special_check
2$:	.asciz "timer interrupt inside INC B run, bank 2 (count, B)"
3$:	.asciz "INC B run resumed after the interrupt, bank 2 (B)"

clear_irqs:
	di
	xor a
	ldh (IE),a
	ldh (IF),a
	ldh (TAC),a
	ld (irq_count),a
	ret

; Timer overflow after 16 counts at 262,144 Hz (256 cycles).
start_timer:
	xor a
	ldh (TMA),a
	ld a,#0xF0
	ldh (TIMA),a
	ld a,#0x05
	ldh (TAC),a
	ret

; HALT with IME = 0 and an enabled interrupt already requested does not
; halt, and the next opcode is fetched twice: INC B runs two times.
halt_bug:
	call clear_irqs
	ld a,#0x04
	ldh (IE),a
	ldh (IF),a
	ld b,#0
	halt
	inc b
	call clear_irqs
	ld h,#0
	ld l,b
	ld de,#0x0002
	ld bc,#1$
	jp special_check
1$:	.asciz "HALT bug (INC B twice)"

; The repeated byte is an opcode that takes an operand: LD A,n reads its own
; opcode 3E as the operand, and the real operand byte 3C runs as INC A.
halt_bug_operand:
	call clear_irqs
	ld a,#0x04
	ldh (IE),a
	ldh (IF),a
	xor a
	halt
	.db 0x3E
halt_bug_mid::
	.db 0x3C
	ld b,a
	call clear_irqs
	ld h,#0
	ld l,b
	ld de,#0x003F
	ld bc,#1$
	jp special_check
1$:	.asciz "HALT bug before LD A,n"

; With IME = 0 HALT waits for the request and goes on without serving it.
halt_wakes_without_ime:
	call clear_irqs
	ld a,#0x04
	ldh (IE),a
	call start_timer
	halt
	nop
	xor a
	ldh (TAC),a
	ldh a,(IF)
	and #0x04
	ld l,a
	ld a,(irq_count)
	ld h,a
	call clear_irqs
	ld de,#0x0004
	ld bc,#1$
	jp special_check
1$:	.asciz "HALT with IME=0 (served, IF)"

; With IME = 1 the interrupt is served and execution resumes after HALT.
halt_with_ime:
	call clear_irqs
	ld a,#0x04
	ldh (IE),a
	call start_timer
	ei
	halt
	nop
	di
	ld a,(irq_count)
	ld h,a
	ld a,(irq_log)
	ld l,a
	call clear_irqs
	ld de,#0x0150
	ld bc,#1$
	jp special_check
1$:	.asciz "HALT with IME=1 (served, vector)"

; EI takes effect after the next instruction: EI;DI serves nothing, EI;NOP;DI
; serves the pending request once.
ei_delay:
	call clear_irqs
	ld a,#0x04
	ldh (IE),a
	ldh (IF),a
	ei
	di
	ld a,(irq_count)
	ld h,a
	ei
	nop
	di
	ld a,(irq_count)
	ld l,a
	call clear_irqs
	ld de,#0x0001
	ld bc,#1$
	jp special_check
1$:	.asciz "EI delay (after EI;DI, after EI;NOP;DI)"

; RETI enables interrupts at once: the request is served before the
; instruction after the return.
reti_enables:
	call clear_irqs
	ld a,#0x04
	ldh (IE),a
	ldh (IF),a
	call 2$
	ld a,(irq_count)
	ld h,#0
	ld l,a
	call clear_irqs
	ld de,#0x0001
	ld bc,#1$
	jp special_check
2$:	reti
1$:	.asciz "RETI enables IME at once"

; Two requests at once: VBlank (bit 0) before the timer (bit 2).
priority:
	call clear_irqs
	ld a,#0x05
	ldh (IE),a
	ldh (IF),a
	ei
	nop
	di
	ld a,(irq_log)
	ld h,a
	ld a,(irq_log+1)
	ld l,a
	call clear_irqs
	ld de,#0x4050
	ld bc,#1$
	jp special_check
1$:	.asciz "interrupt priority (first, second)"

; (HL+) and (HL-) wrap around the 16-bit address space: 0xFFFF is IE.
pointer_wrap:
	call clear_irqs
	ld a,#0x15
	ldh (IE),a
	ld hl,#0xFFFF
	ld a,(hl+)
	ld b,a
	ld a,h
	or l
	ld c,a
	xor a
	ldh (IE),a
	ld h,b
	ld l,c
	ld de,#0x1500
	ld bc,#1$
	call special_check
	; a write to 0x0000 only reaches the cartridge's RAM-enable register
	ld hl,#0x0000
	xor a
	ld (hl-),a
	ld de,#0xFFFF
	ld bc,#2$
	jp special_check
1$:	.asciz "LD A,(HL+) at FFFFh (A, HL)"
2$:	.asciz "LD (HL-),A at 0000h (HL)"

; The low nibble of F does not exist: POP AF drops it, PUSH AF pushes 0.
pop_af_low_bits:
	ld bc,#0x12FF
	push bc
	pop af
	push af
	pop hl
	ld de,#0x12F0
	ld bc,#1$
	jp special_check
1$:	.asciz "POP AF of 12FFh"

; STOP with KEY1 bit 0 set switches the CPU speed. KEY1 reads 0x7E at single
; speed and 0xFE at double speed; at double speed a loop runs about twice
; as many times per LCD line. Then back to single speed.
speed_switch:
	call clear_irqs
	ldh a,(KEY1)
	ld h,#0
	ld l,a
	ld de,#0x007E
	ld bc,#1$
	call special_check
	call lines_loop
	ld a,b
	ld (sw_a),a
	call switch_speed
	ldh a,(KEY1)
	ld h,#0
	ld l,a
	ld de,#0x00FE
	ld bc,#2$
	call special_check
	call lines_loop
	ld a,b
	ld (sw_i),a
	call switch_speed
	ldh a,(KEY1)
	ld h,#0
	ld l,a
	ld de,#0x007E
	ld bc,#3$
	call special_check
	; double-speed count at least 1.5 times the single-speed one
	ld a,(sw_a)
	ld c,a
	srl a
	add a,c
	ld c,a
	ld a,(sw_i)
	cp c
	ld hl,#0x0001
	jr nc,5$
	ld a,(sw_a)
	ld h,a
	ld a,(sw_i)
	ld l,a
5$:	ld de,#0x0001
	ld bc,#4$
	jp special_check
1$:	.asciz "KEY1 at single speed"
2$:	.asciz "KEY1 after the speed switch"
3$:	.asciz "KEY1 after switching back"
4$:	.asciz "speed switch loop ratio (single, double)"

switch_speed:
	ld a,#0x30
	ldh (P1),a
	ld a,#0x01
	ldh (KEY1),a
	stop
	ret

; B = passes of a fixed loop while LY goes from 0x10 to 0x14 (bounded, in
; case the LCD is off).
lines_loop:
	ld de,#0
1$:	dec de
	ld a,d
	or e
	jr z,3$
	ldh a,(LY)
	cp #0x10
	jr nz,1$
	ld b,#0
2$:	inc b
	jr z,3$
	ldh a,(LY)
	cp #0x14
	jr nz,2$
	ret
3$:	ld b,#0
	ret
