; Kestrun demo cartridge, home bank: vectors, start-up, the main loop with its
; state table, interrupt handlers and the small services the other banks use
; through RST.
;
;   RST 0x08  wait for the next VBlank
;   RST 0x10  far call: A = bank, HL = routine in the switchable window
;   RST 0x18  copy BC bytes from HL to DE
;   RST 0x20  read the joypad into joy_held / joy_new

	.include "hw.inc"

	.area _HEADER (ABS)
	.org 0x0000
	jp start
	.org 0x0008
	jp wait_vblank
	.org 0x0010
	jp far_call
	.org 0x0018
	jp memcpy
	.org 0x0020
	jp read_joypad
	.org 0x0040
	jp irq_vblank
	.org 0x0048
	reti
	.org 0x0050
	jp irq_timer
	.org 0x0058
	reti
	.org 0x0060
	reti
	.org 0x0100
	nop
	jp start

	.area _CODE
start::
	di
	ld sp,#STACK_TOP
	; double speed, as colour games that need the CPU time do: KEY1 arms the
	; switch and STOP makes it (the joypad lines deselected, so it does not
	; wait for a key)
	ld a,#0x30
	ldh (P1),a
	ld a,#0x01
	ldh (KEY1),a
	stop
	call lcd_off
	; work RAM and the shadow OAM start cleared
	ld hl,#0xC000
	ld bc,#0x0200
1$:	xor a
	ld (hl+),a
	dec bc
	ld a,b
	or c
	jr nz,1$
	ld a,#1
	call set_bank
	; the OAM DMA routine must run from HRAM: the CPU can only reach HRAM
	; while the transfer owns the bus
	ld hl,#dma_routine
	ld de,#HRAM_DMA
	ld bc,#DMA_ROUTINE_LEN
	rst 0x18
	ld a,#BANK_GFX
	ld hl,#load_graphics
	rst 0x10
	call battery_load
	ld a,#BANK_GFX
	ld hl,#apply_scheme
	rst 0x10
	ld a,#BANK_SOUND
	ld hl,#sound_init
	rst 0x10
	ld a,#BANK_PLAYER
	ld hl,#drift_init
	rst 0x10
	ld a,#BANK_PLAYER
	ld hl,#player_to_oam
	rst 0x10
	call HRAM_DMA
	ld a,#1
	ld (counter_dirty),a
	; 64 Hz timer: 4,096 Hz input (8,192 Hz at double speed), 128 counts
	; from 0x80 to the overflow
	ld a,#0x80
	ldh (TMA),a
	ldh (TIMA),a
	ld a,#0x04
	ldh (TAC),a
	; LCD on: background, 8x8 objects, tiles at 0x8000, map at 0x9800
	ld a,#0x93
	ldh (LCDC),a
	xor a
	ldh (IF),a
	ld a,#0x05
	ldh (IE),a
	ei

; The frame's game logic runs first, while the picture is drawn; what must
; touch VRAM or palettes waits for the next VBlank.
main_loop::
	ld a,#BANK_PLAYER
	ld hl,#drift_update
	rst 0x10
	rst 0x08
	rst 0x20
	call selftest
	ld a,(game_state)
	add a,a
	ld hl,#state_table
	add a,l
	ld l,a
	jr nc,1$
	inc h
1$:	ld a,(hl+)
	ld h,(hl)
	ld l,a
	jp (hl)

state_table::
	.dw state_title, state_play, state_save
STATE_PLAY = 1
STATE_SAVE = 2

; Title: shown for a second or until a button is pressed.
state_title::
	ld hl,#title_timer
	inc (hl)
	ld a,(hl)
	cp #60
	jr nc,1$
	ld a,(joy_new)
	or a
	jp z,main_loop
1$:	ld hl,#blank_line
	ld de,#0x9924
	call draw_text
	ld a,#STATE_PLAY
	ld (game_state),a
	jp main_loop

state_play::
	ld a,(counter_dirty)
	or a
	jr z,1$
	xor a
	ld (counter_dirty),a
	ld a,#BANK_PLAYER
	ld hl,#draw_counter
	rst 0x10
1$:	ld a,#BANK_PLAYER
	ld hl,#player_update
	rst 0x10
	ld a,(joy_new)
	bit 4,a
	jr z,2$
	ld a,#BANK_SOUND
	ld hl,#sound_beep
	rst 0x10
2$:	ld a,(joy_new)
	bit 5,a
	jr z,3$
	ld a,#BANK_SOUND
	ld hl,#sound_noise
	rst 0x10
3$:	ld a,(joy_new)
	bit 6,a
	jr z,4$
	ld a,(scheme)
	inc a
	and #3
	ld (scheme),a
	ld a,#BANK_GFX
	ld hl,#apply_scheme
	rst 0x10
	ld a,#1
	ld (player_moved),a
4$:	ld a,(joy_new)
	bit 7,a
	jr z,5$
	ld a,#72
	ld (player_x),a
	ld a,#64
	ld (player_y),a
	ld a,#1
	ld (player_moved),a
5$:	ld a,(player_moved)
	or a
	jp z,main_loop
	ld a,#STATE_SAVE
	ld (game_state),a
	jp main_loop

; Something worth remembering changed: write it to the battery RAM, then
; play this frame as usual (so moving stays one pixel per frame).
state_save::
	ld a,#0x0A
	ld (MBC_RAMG),a
	ld a,(player_x)
	ld (sram_x),a
	ld a,(player_y)
	ld (sram_y),a
	ld a,(scheme)
	ld (sram_scheme),a
	xor a
	ld (MBC_RAMG),a
	ld (player_moved),a
	ld a,#STATE_PLAY
	ld (game_state),a
	jp state_play

; Checks, a few frames in, that the hardware the demo relies on works, and
; says so on the serial port ("DEMO OK", then "Passed"), so that the demo can
; be run headless.
selftest::
	ld a,(selftest_done)
	or a
	ret nz
	ld a,(frame_count)
	cp #4
	ret c
	ld a,#1
	ld (selftest_done),a
	ld hl,#msg_fail_timer
	ld a,(timer_ticks)
	or a
	jr z,9$
	ld hl,#msg_fail_battery
	ld a,#0x0A
	ld (MBC_RAMG),a
	ld a,(sram_magic)
	ld b,a
	xor a
	ld (MBC_RAMG),a
	ld a,b
	cp #'K
	jr nz,9$
	; palette RAM reads back while the LCD is in VBlank
	ld hl,#msg_fail_palette
	xor a
	ldh (BCPS),a
	ldh a,(BCPD)
	cp #PAL0_COLOUR0_LOW
	jr nz,9$
	ld hl,#msg_fail_oam
	ld a,(0xFE00)
	ld b,a
	ld a,(shadow_oam)
	cp b
	jr nz,9$
	ld hl,#msg_ok
9$:	jp serial_print

irq_vblank::
	push af
	push bc
	push de
	push hl
	call HRAM_DMA
	ld a,#1
	ld (vblank_flag),a
	ld hl,#frame_count
	inc (hl)
	jr nz,1$
	inc hl
	inc (hl)
1$:	pop hl
	pop de
	pop bc
	pop af
	reti

irq_timer::
	push af
	push hl
	ld hl,#timer_ticks
	inc (hl)
	ld a,(hl)
	and #0x0F
	jr nz,1$
	ld a,(anim_frame)
	xor #1
	ld (anim_frame),a
1$:	pop hl
	pop af
	reti

; HALT until the VBlank handler has run (the timer also wakes the CPU).
wait_vblank::
	halt
	ld a,(vblank_flag)
	or a
	jr z,wait_vblank
	xor a
	ld (vblank_flag),a
	ret

read_joypad::
	ld a,#0x20
	ldh (P1),a
	ldh a,(P1)
	ldh a,(P1)
	cpl
	and #0x0F
	ld b,a
	ld a,#0x10
	ldh (P1),a
	; the button lines need a few reads to settle
	ldh a,(P1)
	ldh a,(P1)
	ldh a,(P1)
	ldh a,(P1)
	cpl
	and #0x0F
	swap a
	or b
	ld b,a
	ld a,#0x30
	ldh (P1),a
	ld a,(joy_held)
	cpl
	and b
	ld (joy_new),a
	ld a,b
	ld (joy_held),a
	ret

memcpy::
	ld a,b
	or c
	ret z
1$:	ld a,(hl+)
	ld (de),a
	inc de
	dec bc
	ld a,b
	or c
	jr nz,1$
	ret

; A = bank, HL = routine. The caller's bank comes back afterwards, so banked
; code may far-call other banks.
far_call::
	push bc
	ld b,a
	ld a,(cur_bank)
	push af
	ld a,b
	call set_bank
	call jump_hl
	pop af
	call set_bank
	pop bc
	ret
jump_hl::
	jp (hl)

set_bank::
	ld (cur_bank),a
	ld (MBC_ROMB),a
	ret

; The LCD may only be switched off in VBlank.
lcd_off::
	ldh a,(LCDC)
	bit 7,a
	ret z
1$:	ldh a,(LY)
	cp #144
	jr c,1$
	ldh a,(LCDC)
	res 7,a
	ldh (LCDC),a
	ret

; Counts this power-on in the battery RAM and brings back what the last run
; left there; fresh RAM (no magic) gets the defaults first.
battery_load::
	ld a,#0x0A
	ld (MBC_RAMG),a
	xor a
	ld (MBC_RAMB),a
	ld hl,#sram_magic
	ld de,#magic
	ld b,#4
1$:	ld a,(de)
	cp (hl)
	jr nz,2$
	inc de
	inc hl
	dec b
	jr nz,1$
	jr 3$
2$:	ld hl,#magic
	ld de,#sram_magic
	ld bc,#4
	rst 0x18
	xor a
	ld (sram_runs),a
	ld (sram_runs+1),a
	ld (sram_scheme),a
	ld a,#72
	ld (sram_x),a
	ld a,#64
	ld (sram_y),a
3$:	ld hl,#sram_runs
	inc (hl)
	jr nz,4$
	inc hl
	inc (hl)
4$:	ld a,(sram_runs)
	ld (runs),a
	ld a,(sram_runs+1)
	ld (runs+1),a
	ld a,(sram_x)
	ld (player_x),a
	ld a,(sram_y)
	ld (player_y),a
	ld a,(sram_scheme)
	and #3
	ld (scheme),a
	; locked again while the game runs, as cartridges should
	xor a
	ld (MBC_RAMG),a
	ret

; HL = zero-terminated text, DE = background map address. Writes tile numbers
; in VRAM bank 0 and palette 0 in the attribute bank. Needs VBlank or LCD off.
draw_text::
	ld a,(hl+)
	or a
	ret z
	call char_to_tile
	ld (de),a
	ld a,#1
	ldh (VBK),a
	xor a
	ld (de),a
	ldh (VBK),a
	inc de
	jr draw_text

; ASCII -> font tile (order: space, 0-9, A-Z, ":.-!/"); unknown gives space.
char_to_tile::
	cp #'0
	jr c,2$
	cp #'9+1
	jr nc,1$
	sub #'0-1
	ret
1$:	cp #'A
	jr c,2$
	cp #'Z+1
	jr nc,2$
	sub #'A-11
	ret
2$:	push hl
	ld hl,#punctuation
	ld b,a
	ld c,#37
3$:	ld a,(hl+)
	or a
	jr z,4$
	cp b
	jr z,5$
	inc c
	jr 3$
4$:	ld c,#0
5$:	ld a,c
	pop hl
	ret

; A's low nibble -> font tile of the hexadecimal digit
hex_to_tile::
	and #0x0F
	cp #10
	jr c,1$
	add a,#1
1$:	add a,#1
	ret

; HL = zero-terminated text; each byte goes out through the serial port with
; the internal clock, waiting (bounded) for the transfer to finish.
serial_print::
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

dma_routine::
	.db 0x3E, SHADOW_OAM_PAGE   ; ld a,#page
	.db 0xE0, 0x46              ; ldh (0x46),a
	.db 0x3E, 0x28              ; ld a,#40: 160 cycles of transfer
	.db 0x3D                    ; dec a
	.db 0x20, 0xFD              ; jr nz,-3
	.db 0xC9                    ; ret
DMA_ROUTINE_LEN = 10
dma_routine_end::

magic::
	.ascii "KSTR"
punctuation::
	.asciz ":.-!/"
blank_line::
	.asciz "           "
msg_ok::
	.asciz "DEMO OK\nPassed\n"
msg_fail_timer::
	.asciz "Failed demo timer interrupt\n"
msg_fail_battery::
	.asciz "Failed demo battery RAM\n"
msg_fail_palette::
	.asciz "Failed demo palette RAM\n"
msg_fail_oam::
	.asciz "Failed demo OAM DMA\n"
strings_end::

PAL0_COLOUR0_LOW = 0x63
