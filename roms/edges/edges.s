; Kestrun hardware edges: the IO registers right after the boot program, the
; timer's TAC edges, the start of OAM DMA, and the picture unit's timing at
; the edges of a line and of the frame (LCD switch, LY/LYC, the STAT
; interrupt sources, the length of mode 3).
;
; The same source is built twice: with a monochrome header (the machine
; hands over A = 0x01) and a colour-only one (A = 0x11). Each case returns
; one byte, compared with the model's column of its table row. The verdict
; goes to cartridge RAM as the public test programs keep it: $A000 the
; number of failing checks (0x80 while running), $A001-$A003 = DE B0 61,
; the text from $A004 (one line per failing check, then "Passed" or
; "Failed").
;
; Timings count from one access to another (an instruction's access comes
; with its last machine cycle), or whole lines and frames.

P1   = 0x00
SC   = 0x02
DIV  = 0x04
TIMA = 0x05
TAC  = 0x07
IF   = 0x0F
LCDC = 0x40
STAT = 0x41
SCY  = 0x42
SCX  = 0x43
LY   = 0x44
LYC  = 0x45
DMA  = 0x46
BGP  = 0x47
WY   = 0x4A
WX   = 0x4B
KEY1 = 0x4D
VBK  = 0x4F
BCPS = 0x68
BCPD = 0x69
OCPS = 0x6A
OCPD = 0x6B
OPRI = 0x6C
IE   = 0xFF

RAM_STATUS = 0xA000
RAM_TEXT   = 0xA004

; work RAM
snap     = 0xC100       ; FF00-FF7F as the boot program left them
snap_ie  = 0xC180
div_read = 0xC181       ; three DIV reads from 0x0150 on
is_cgb   = 0xC185
fails    = 0xC186
txt_ptr  = 0xC187       ; 2 bytes
want     = 0xC189
name_ptr = 0xC18A       ; 2 bytes
sw_mask  = 0xC18C       ; sweep: the read is ANDed with this ...
sw_value = 0xC18D       ; ... and compared with this
base_b   = 0xC18E       ; NOPs to HBlank on a plain line
m3_lcdc  = 0xC18F       ; LCDC for a mode-3 measurement
sweep_fn = 0xC190       ; 2 bytes: the read a sweep repeats
hs_stat  = 0xC192       ; STAT and LY right after the DIV reads
hs_ly    = 0xC193
hs_wait  = 0xC194       ; STAT polls until line 0's OAM scan
is_compat = 0xC195      ; 1: a monochrome cartridge on the colour machine
irq_seen = 0xC196       ; set by the STAT interrupt's handler
m3_addr  = 0xC197       ; 2 bytes: what a mode-3 measurement reads
m3_first = 0xC199       ; the NOPs a mode-3 measurement starts from
OBJ_SRC  = 0xC200       ; 160 bytes, copied to OAM with the LCD off

LINE = 0x40             ; the line the mode-3 cases measure

	.area _HEADER (ABS)
	.org 0x0040
	reti
	.org 0x0048
	push af
	ld a,#1
	ld (irq_seen),a
	pop af
	reti
	.org 0x0050
	reti
	.org 0x0058
	reti
	.org 0x0060
	reti
	.org 0x0100
	nop
	jp start

	.area _CODE
; Nothing may touch the registers before they are read: three DIV reads
; (32, 52 and 68 cycles after the hand-off), STAT and LY (84 and 100), the
; polls of STAT until line 0 begins (52 cycles apart, the first read 136
; cycles after the hand-off), then every IO register and IE.
start::
	ldh a,(DIV)
	ld b,a
	nop
	ldh a,(DIV)
	ld c,a
	ldh a,(DIV)
	ld d,a
	ldh a,(STAT)
	ld e,a
	ldh a,(LY)
	ld h,a
	ld l,#0
6$:	inc l
	jr z,7$
	ldh a,(STAT)
	and #3
	cp #2
	jr nz,6$
7$:	ld a,e
	ld (hs_stat),a
	ld a,h
	ld (hs_ly),a
	ld a,l
	ld (hs_wait),a
	ld hl,#0xFF00
	ld e,#0x80
1$:	ld a,(hl+)
	push hl
	ld h,#>snap
	dec l
	ld (hl),a
	pop hl
	dec e
	jr nz,1$
	ldh a,(IE)
	ld (snap_ie),a
	ld hl,#div_read
	ld (hl),b
	inc hl
	ld (hl),c
	inc hl
	ld (hl),d

	ld sp,#0xDFF0
	di
	; KEY1 reads 0xFF unless the machine runs in CGB mode
	ld a,(snap + KEY1)
	cp #0xFF
	ld a,#0
	jr z,2$
	inc a
2$:	ld (is_cgb),a
	; outside CGB mode, FF72 reads 0x00 on the colour machine (a
	; monochrome cartridge there) and 0xFF on the monochrome one
	ld b,#0
	or a
	jr nz,8$
	ld a,(snap + 0x72)
	cp #0xFF
	jr z,8$
	inc b
8$:	ld a,b
	ld (is_compat),a
	xor a
	ld (fails),a
	; cartridge RAM on, signed "running"
	ld a,#0x0A
	ld (0x0000),a
	ld hl,#RAM_STATUS
	ld a,#0x80
	ld (hl+),a
	ld a,#0xDE
	ld (hl+),a
	ld a,#0xB0
	ld (hl+),a
	ld a,#0x61
	ld (hl+),a
	xor a
	ld (hl),a
	ld a,#<RAM_TEXT
	ld (txt_ptr),a
	ld a,#>RAM_TEXT
	ld (txt_ptr+1),a

	call check_poweron
	ld hl,#cases
	ld a,(is_compat)
	or a
	jr z,5$
	ld hl,#cases_compat
5$:	call run_cases

	; verdict
	ld a,(fails)
	or a
	ld hl,#msg_passed
	jr z,3$
	ld hl,#msg_failed
3$:	call puts
	ld a,(fails)
	ld (RAM_STATUS),a
4$:	halt
	nop
	jr 4$

msg_passed: .asciz "Passed\n"
msg_failed: .asciz "Failed\n"
msg_got:    .asciz " got "
msg_want:   .asciz " want "
msg_reg:    .asciz "power-on FF"
msg_ie:     .asciz "power-on IE"

; ---- text into cartridge RAM ----

putc:
	push hl
	push af
	ld hl,#txt_ptr
	ld a,(hl+)
	ld h,(hl)
	ld l,a
	ld a,h
	cp #0xBF
	jr nc,9$
	pop af
	ld (hl+),a
	ld (hl),#0
	ld a,l
	ld (txt_ptr),a
	ld a,h
	ld (txt_ptr+1),a
	pop hl
	ret
9$:	pop af
	pop hl
	ret

puts:
	ld a,(hl+)
	or a
	ret z
	call putc
	jr puts

puthex:
	push af
	swap a
	call 1$
	pop af
1$:	and #0x0F
	add a,#0x30
	cp #0x3A
	jr c,2$
	add a,#7
2$:	jp putc

; B = got, C = want; the line's name is already out.
fail_tail:
	ld hl,#msg_got
	call puts
	ld a,b
	call puthex
	ld hl,#msg_want
	call puts
	ld a,c
	call puthex
	ld a,#0x0A
	call putc
	ld hl,#fails
	inc (hl)
	ret

; ---- the registers the boot program left ----

check_poweron:
	ld de,#poweron_dmg
	ld a,(is_cgb)
	or a
	jr z,4$
	ld de,#poweron_cgb
4$:	ld a,(is_compat)
	or a
	jr z,1$
	ld de,#poweron_compat
1$:	ld hl,#snap
2$:	ld a,(de)               ; mask
	inc de
	and (hl)
	ld b,a                  ; got, masked
	ld a,(de)               ; value
	inc de
	cp b
	jr z,3$
	ld c,a
	push de
	push hl
	push bc
	ld hl,#msg_reg
	call puts
	pop bc
	pop hl
	push hl
	push bc
	ld a,l
	call puthex
	pop bc
	ld a,(hl)
	ld b,a
	call fail_tail
	pop hl
	pop de
3$:	inc l
	bit 7,l
	jr z,2$
	ld a,(snap_ie)
	or a
	ret z
	ld b,a
	ld c,#0
	ld hl,#msg_ie
	call puts
	jp fail_tail

; ---- the case table ----
; Each row: .dw routine, .db want on the monochrome machine, want on the
; colour machine, .dw name. A routine returns its byte in A. A monochrome
; cartridge on the colour machine runs its own table, with its want in the
; first column.

run_cases:
	ld a,(hl+)
	ld e,a
	ld a,(hl+)
	ld d,a
	or e
	ret z
	ld a,(hl+)
	ld b,a
	ld a,(hl+)
	ld c,a
	ld a,(hl+)
	ld (name_ptr),a
	ld a,(hl+)
	ld (name_ptr+1),a
	push hl
	ld a,(is_cgb)
	or a
	jr z,1$
	ld b,c
1$:	ld a,b
	ld (want),a
	ld h,d
	ld l,e
	call call_hl
	ld b,a
	ld a,(want)
	cp b
	jr z,2$
	ld c,a
	push bc
	ld hl,#name_ptr
	ld a,(hl+)
	ld h,(hl)
	ld l,a
	call puts
	pop bc
	call fail_tail
2$:	pop hl
	jr run_cases

call_hl:
	jp (hl)

	.include "poweron.inc"
	.include "cases.inc"
