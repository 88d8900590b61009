; Kestrun opcode gauntlet, home bank: vectors, the case harness, the checks
; that need the home bank (code across the window edges, bank 0 mapped into
; the switchable window) and the verdict.
;
; Results go out over the serial port like the public test ROMs: a title
; line, one line per failing case ("w1 CB 37 SWAP A got 1A2B want 3C4D"),
; then "Passed", or "Failed " and the first failing line. Then it loops.

	.include "gauntlet.inc"

	.area _HEADER (ABS)
	; RST n: the FLOW cases expect C = 0xA0 + n / 8 from each handler
	.org 0x0000
	ld c,#0xA0
	ret
	.org 0x0008
	ld c,#0xA1
	ret
	.org 0x0010
	ld c,#0xA2
	ret
	.org 0x0018
	ld c,#0xA3
	ret
	.org 0x0020
	ld c,#0xA4
	ret
	.org 0x0028
	ld c,#0xA5
	ret
	.org 0x0030
	ld c,#0xA6
	ret
	.org 0x0038
	ld c,#0xA7
	ret
	; interrupts only log their vector (irq_log, irq_count)
	.org 0x0040
	push af
	ld a,#0x40
	jp irq_record
	.org 0x0048
	push af
	ld a,#0x48
	jp irq_record
	.org 0x0050
	push af
	ld a,#0x50
	jp irq_record
	.org 0x0058
	push af
	ld a,#0x58
	jp irq_record
	.org 0x0060
	push af
	ld a,#0x60
	jp irq_record
	.org 0x0100
	nop
	jp start

	.area _CODE
start::
	ld sp,#STACK_TOP
	ld (boot_a),a
	di
	xor a
	ldh (IE),a
	ldh (IF),a
	ld (fail_count),a
	ld (irq_count),a
	ld (window),a
	ld a,#0xFF
	ld (case_id+1),a
	ld hl,#msg_title
	call serial_print
	; the speed switch needs a colour machine, which hands over A = 0x11
	ld a,(boot_a)
	ld l,a
	ld h,#0
	ld de,#0x0011
	ld bc,#name_cgb
	call special_check

	ld a,#1
	call set_bank
	call w0_cases
	ld a,#BANK_W1
	call set_bank
	ld a,#1
	ld (window),a
	call w1_cases
	ld a,#BANK_SPECIAL
	call set_bank
	call sweeps
	call specials
	ld a,#1
	call set_bank
	call home_tests

	ld a,(fail_count)
	or a
	jr nz,1$
	ld hl,#msg_passed
	call serial_print
	jr 2$
1$:	ld hl,#msg_failed
	call serial_print
	ld hl,#first_fail
	call serial_print
2$:	jr 2$

set_bank::
	ld (cur_bank),a
	ld (MBC_ROMB),a
	ret

irq_record:
	push hl
	push bc
	ld hl,#irq_b
	ld (hl),b
	ld b,a
	ld hl,#irq_count
	ld a,(hl)
	inc (hl)
	and #0x0F
	add a,#<irq_log
	ld l,a
	ld h,#>irq_log
	ld (hl),b
	pop bc
	pop hl
	pop af
	reti

; ---- case harness

; HL = case id. Closes the open case, then sets up the vectors of the new
; case's kind and a fresh checksum.
case_begin::
	push hl
	call case_finish
	pop hl
	ld a,l
	ld (case_id),a
	ld a,h
	ld (case_id+1),a
	ld de,#case_kind
	add hl,de
	ld a,(hl)
	ld (kind),a
	ld l,a
	add a,a
	add a,l
	add a,a
	ld hl,#kind_params
	add a,l
	ld l,a
	jr nc,1$
	inc h
1$:	ld a,(hl+)
	ld (vec_ptr),a
	ld a,(hl+)
	ld (vec_ptr+1),a
	ld a,(hl+)
	ld (vec_left),a
	ld a,(hl+)
	ld (vec_stride),a
	ld a,(hl)
	ld (fold_count),a
hash_reset::
	ld a,#<HASH_SEED
	ld (hash),a
	ld a,#>HASH_SEED
	ld (hash+1),a
	ret

; per kind: vectors, count, stride, bytes folded per vector, spare
kind_params:
	.dw 0
	.db 0, 0, 0, 0
	.dw vecs_reg
	.db 24, 8, 8, 0
	.dw vecs_mem
	.db 16, 16, 14, 0
	.dw vecs_reg
	.db 24, 8, 10, 0
	.dw vecs_spm
	.db 16, 16, 18, 0
	.dw vecs_reg
	.db 16, 8, 8, 0

; Compares the open case's checksum with its expected value and reports a
; difference.
case_finish::
	ld a,(case_id+1)
	cp #0xFF
	ret z
	ld b,a
	ld a,(case_id)
	ld c,a
	ld a,#0xFF
	ld (case_id+1),a
	ld h,b
	ld l,c
	add hl,hl
	ld de,#case_hash
	add hl,de
	ld a,(hl+)
	ld (want_val),a
	ld e,a
	ld a,(hl)
	ld (want_val+1),a
	ld d,a
	ld a,(hash)
	ld (got_val),a
	cp e
	jr nz,1$
	ld a,(hash+1)
	ld (got_val+1),a
	cp d
	ret z
1$:	ld a,(hash+1)
	ld (got_val+1),a
	; "w<window> [CB ]<op> <name>"
	ld de,#line_buf
	ld a,#'w
	ld (de),a
	inc de
	ld a,(window)
	add a,#'0
	ld (de),a
	inc de
	ld a,#' 
	ld (de),a
	inc de
	ld a,b
	or a
	jr z,2$
	ld a,#'C
	ld (de),a
	inc de
	ld a,#'B
	ld (de),a
	inc de
	ld a,#' 
	ld (de),a
	inc de
2$:	ld a,c
	call put_hex8
	ld a,#' 
	ld (de),a
	inc de
	; the names live in their own bank; the caller's bank comes back after
	ld a,#BANK_NAMES
	ld (MBC_ROMB),a
	ld h,b
	ld l,c
	add hl,hl
	push de
	ld de,#case_names
	add hl,de
	pop de
	ld a,(hl+)
	ld h,(hl)
	ld l,a
	call put_str
	ld a,(cur_bank)
	ld (MBC_ROMB),a
	jp finish_line

; Sets every register (and, by kind, memory) from the current vector. Called
; with SP = CASE_SP; returns with SP = CASE_SP.
vec_load::
	ld a,(kind)
	cp #K_MEM
	jr z,load_mem
	cp #K_SPM
	jr z,load_spm
load_regs:
	call vec_base
	ld sp,hl
	pop af
	pop bc
	pop de
	pop hl
	ld sp,#CASE_SP-2
	ret
; (BC), (DE) and (HL) in that order, so that aliased pointers keep the last
load_mem:
	call vec_base
	ld de,#8
	add hl,de
	push hl
	call vec_base
	inc hl
	inc hl
	ld c,(hl)
	inc hl
	ld b,(hl)
	pop hl
	ld a,(hl+)
	ld (bc),a
	push hl
	call vec_base
	ld de,#4
	add hl,de
	ld c,(hl)
	inc hl
	ld b,(hl)
	pop hl
	ld a,(hl+)
	ld (bc),a
	push hl
	call vec_base
	ld de,#6
	add hl,de
	ld c,(hl)
	inc hl
	ld b,(hl)
	pop hl
	ld a,(hl+)
	ld (bc),a
	ld a,(hl+)
	ldh (0x90),a
	ld a,(hl+)
	ldh (0x91),a
	ld a,(hl)
	ld (WRAM_BYTE),a
	jr load_regs
load_spm:
	call vec_base
	ld de,#8
	add hl,de
	ld de,#STACK_SCRATCH-4
	ld b,#8
1$:	ld a,(hl+)
	ld (de),a
	inc de
	dec b
	jr nz,1$
	jr load_regs

vec_base:
	ld a,(vec_ptr)
	ld l,a
	ld a,(vec_ptr+1)
	ld h,a
	ret

; Folds the registers (and the kind's extras) into the checksum and moves to
; the next vector; returns Z after the last one. Called with SP = CASE_SP
; (SPA and SPM cases have put their SP at OUT+8 and restored it).
vec_store::
	ld sp,#OUT+8
	push hl
	push de
	push bc
	push af
	ld sp,#CASE_SP-2
	ld a,(kind)
	cp #K_MEM
	jr z,store_mem
	cp #K_SPM
	jr z,store_spm
	jr fold
store_mem:
	call vec_base
	inc hl
	inc hl
	ld c,(hl)
	inc hl
	ld b,(hl)
	inc hl
	ld a,(bc)
	ld (OUT+8),a
	ld c,(hl)
	inc hl
	ld b,(hl)
	inc hl
	ld a,(bc)
	ld (OUT+9),a
	ld c,(hl)
	inc hl
	ld b,(hl)
	ld a,(bc)
	ld (OUT+10),a
	ldh a,(0x90)
	ld (OUT+11),a
	ldh a,(0x91)
	ld (OUT+12),a
	ld a,(WRAM_BYTE)
	ld (OUT+13),a
	jr fold
store_spm:
	ld hl,#STACK_SCRATCH-4
	ld de,#OUT+10
	ld b,#8
1$:	ld a,(hl+)
	ld (de),a
	inc de
	dec b
	jr nz,1$
fold:
	ld hl,#OUT
	ld a,(fold_count)
	ld b,a
	call hash_bytes
	ld a,(vec_stride)
	ld c,a
	ld a,(vec_ptr)
	add a,c
	ld (vec_ptr),a
	ld a,(vec_ptr+1)
	adc a,#0
	ld (vec_ptr+1),a
	ld hl,#vec_left
	dec (hl)
	ret

; ---- checksum h = h * 33 + byte

; HL -> bytes, B = count
hash_bytes:
	ld a,(hash)
	ld e,a
	ld a,(hash+1)
	ld d,a
1$:	ld a,(hl+)
	ld c,a
	push hl
	ld h,d
	ld l,e
	add hl,hl
	add hl,hl
	add hl,hl
	add hl,hl
	add hl,hl
	add hl,de
	ld a,l
	add a,c
	ld e,a
	ld a,h
	adc a,#0
	ld d,a
	pop hl
	dec b
	jr nz,1$
	ld a,e
	ld (hash),a
	ld a,d
	ld (hash+1),a
	ret

; folds A; keeps BC, DE and HL
hash_a::
	push hl
	push bc
	push de
	ld hl,#OUT+17
	ld (hl),a
	ld b,#1
	call hash_bytes
	pop de
	pop bc
	pop hl
	ret

hash_get::
	ld a,(hash)
	ld l,a
	ld a,(hash+1)
	ld h,a
	ret

; HL = got, DE = want, BC = name of the check (readable in the mapped bank)
special_check::
	ld a,l
	cp e
	jr nz,1$
	ld a,h
	cp d
	ret z
1$:	ld a,l
	ld (got_val),a
	ld a,h
	ld (got_val+1),a
	ld a,e
	ld (want_val),a
	ld a,d
	ld (want_val+1),a
	ld h,b
	ld l,c
	ld de,#line_buf
	call put_str
	; fall through

; DE = end of the line so far: adds " got XXXX want YYYY", counts the
; failure, keeps the first one and prints the line.
finish_line:
	ld hl,#str_got
	call put_str
	ld a,(got_val+1)
	call put_hex8
	ld a,(got_val)
	call put_hex8
	ld hl,#str_want
	call put_str
	ld a,(want_val+1)
	call put_hex8
	ld a,(want_val)
	call put_hex8
	ld a,#10
	ld (de),a
	inc de
	xor a
	ld (de),a
	ld hl,#fail_count
	ld a,(hl)
	inc (hl)
	or a
	jr nz,2$
	ld hl,#line_buf
	ld de,#first_fail
	ld b,#47
1$:	ld a,(hl+)
	ld (de),a
	inc de
	or a
	jr z,2$
	dec b
	jr nz,1$
	xor a
	ld (de),a
2$:	ld hl,#line_buf
	jp serial_print

; HL -> zero-terminated text, appended at DE
put_str:
	ld a,(hl+)
	or a
	ret z
	ld (de),a
	inc de
	jr put_str

put_hex8:
	push af
	swap a
	call 1$
	pop af
1$:	and #0x0F
	cp #10
	jr c,2$
	add a,#'A-'0-10
2$:	add a,#'0
	ld (de),a
	inc de
	ret

; HL -> zero-terminated text, sent byte by byte with the internal clock; the
; wait for each transfer is bounded so that a missing serial port cannot
; hang the verdict.
serial_print:
	ld a,(hl+)
	or a
	ret z
	ldh (SB),a
	ld a,#0x81
	ldh (SC),a
	ld bc,#0x0800
1$:	ldh a,(SC)
	bit 7,a
	jr z,serial_print
	dec bc
	ld a,b
	or c
	jr nz,1$
	jr serial_print

; ---- checks that must run from the home bank

home_tests:
	; LD HL,nn at 0x3FFE takes its high byte from 0x4000 of whatever bank
	; is mapped, and the next instruction is that bank's 0x4001
	ld a,#4
	call set_bank
	call cross_home
	push af
	push bc
	ld de,#0x37CB
	ld bc,#name_cross4
	call special_check
	pop bc
	pop af
	ld h,a
	ld l,c
	ld de,#0x2277
	ld bc,#name_cross_regs
	call special_check
	ld a,#5
	call set_bank
	call cross_home
	ld de,#0x20CB
	ld bc,#name_cross5
	call special_check
	; its low byte 0xCB is a prefix of its own: entered at 0x3FFF, the CB
	; instruction's second byte is 0x4000 of the mapped bank (SWAP A in
	; bank 4, SLA B in bank 5)
	ld a,#4
	call set_bank
	ld a,#0x12
	call cross_cb
	ld h,#0
	ld l,a
	ld de,#0x0021
	ld bc,#name_cb4
	call special_check
	ld a,#5
	call set_bank
	ld b,#0xC1
	scf
	call cross_cb
	push af
	pop hl
	ld h,b
	ld de,#0x8210
	ld bc,#name_cb5
	call special_check
	; instructions that end exactly at 0x7FFF
	ld a,#5
	call set_bank
	call cross_end5
	ld h,a
	ld l,e
	ld de,#0x7755
	ld bc,#name_end5
	call special_check
	ld a,#4
	call set_bank
	call cross_end4
	ld h,d
	ld l,e
	ld de,#0x3344
	ld bc,#name_end4
	call special_check
	call irq_in_home_bank
	call halt_and_stop_in_home_bank
	; MBC5 can map bank 0 into the switchable window: its code runs there
	; at 0x4000 + its home address
	xor a
	call set_bank
	ld a,(0x4000 + 0x0148)
	ld b,a
	ld a,(0x0148)
	cp b
	ld hl,#0x0001
	jr nz,1$
	xor a
	call 0x4000 + in_either_window
	ld h,#0
	ld l,a
1$:	ld a,#1
	call set_bank
	ld de,#0x0042
	ld bc,#name_bank0
	jp special_check

; The HALT bug and STOP once more from the home bank (the special bank has
; the full checks): the repeated fetch and the speed switch must not depend
; on the window the code runs in.
halt_and_stop_in_home_bank:
	di
	xor a
	ldh (IF),a
	ld a,#0x04
	ldh (IE),a
	ldh (IF),a
	ld b,#0
	halt
	inc b
	xor a
	halt
	.db 0x3E
home_halt_bug_mid::
	.db 0x3C
	ld c,a
	xor a
	ldh (IE),a
	ldh (IF),a
	ld h,b
	ld l,c
	ld de,#0x023F
	ld bc,#name_home_halt
	call special_check
	ld a,#0x30
	ldh (P1),a
	ld a,#0x01
	ldh (KEY1),a
	stop
	ldh a,(KEY1)
	ld h,a
	ld a,#0x01
	ldh (KEY1),a
	stop
	ldh a,(KEY1)
	ld l,a
	ld de,#0xFE7E
	ld bc,#name_home_stop
	jp special_check

irq_in_home_bank:
	.include "irq_mid_block.inc"
	ld bc,#2$
	call special_check
	ld a,(irq_final_b)
	ld h,#0
	ld l,a
	ld de,#0x0040
	ld bc,#3$
	jp special_check
2$:	.asciz "timer interrupt inside INC B run, home bank (count, B)"
3$:	.asciz "INC B run resumed after the interrupt, home bank (B)"

; position independent, so that it runs at either address
in_either_window::
	ld a,#0x42
	ret

msg_title:
	.asciz "Kestrun opcode gauntlet\n"
msg_passed:
	.asciz "Passed\n"
msg_failed:
	.asciz "Failed "
str_got:
	.asciz " got "
str_want:
	.asciz " want "
name_cgb:
	.asciz "colour machine (A at 0100h)"
name_cross4:
	.asciz "LD HL,nn across 3FFFh/4000h bank 4"
name_cross5:
	.asciz "LD HL,nn across 3FFFh/4000h bank 5"
name_cb4:
	.asciz "CB at 3FFFh, SWAP A at 4000h bank 4"
name_cb5:
	.asciz "CB at 3FFFh, SLA B at 4000h bank 5 (B,F)"
name_cross_regs:
	.asciz "code before 4000h (A,C)"
name_end5:
	.asciz "JP nn ending at 7FFFh bank 5 (A,E)"
name_end4:
	.asciz "JR e ending at 7FFFh bank 4 (D,E)"
name_home_halt:
	.asciz "HALT bug in the home bank (B, A)"
name_home_stop:
	.asciz "speed switch from the home bank (KEY1 twice)"
name_bank0:
	.asciz "bank 0 mapped at 4000h"

; The last bytes of the home bank: this falls through into the switchable
; window with the operand's high byte at 0x4000.
	.area _CROSS0
cross_home::
	ld c,#0x77            ; 3FF9
	ld a,#0x22            ; 3FFB
	nop                   ; 3FFD
	.db 0x21              ; 3FFE: LD HL,nn; nn high byte at 4000 of the bank
cross_cb::
	.db 0xCB              ; 3FFF: low byte of nn, or a CB prefix when entered here
