; Bank 1: the demo's pictures and the code that puts them into VRAM.

	.include "hw.inc"

	.area _BANK1

; Runs with the LCD off: font, background and player tiles, the background
; map with its attributes, texts and palettes.
load_graphics::
	; font glyphs are one bit per pixel: the same byte in both planes
	; gives colour 3
	ld hl,#font_data
	ld de,#0x8000
	ld bc,#font_data_end-font_data
1$:	ld a,(hl+)
	ld (de),a
	inc de
	ld (de),a
	inc de
	dec bc
	ld a,b
	or c
	jr nz,1$
	ld hl,#bg_tiles
	ld de,#0x8000 + TILE_BRICK*16
	ld bc,#bg_tiles_end-bg_tiles
	rst 0x18
	ld hl,#sprite_tiles
	ld de,#0x8000 + TILE_PLAYER*16
	ld bc,#sprite_tiles_end-sprite_tiles
	rst 0x18
	call build_map
	ld hl,#texts
2$:	ld a,(hl+)
	ld e,a
	ld a,(hl+)
	ld d,a
	or e
	jr z,3$
	call draw_text
	jr 2$
3$:	ld a,#0x80
	ldh (BCPS),a
	ld hl,#bg_palettes
	ld b,#bg_palettes_end-bg_palettes
4$:	ld a,(hl+)
	ldh (BCPD),a
	dec b
	jr nz,4$
	ld a,#0x80
	ldh (OCPS),a
	ld hl,#obj_palettes
	ld b,#obj_palettes_end-obj_palettes
5$:	ld a,(hl+)
	ldh (OCPD),a
	dec b
	jr nz,5$
	ret

; Brick border around the visible 20x18 tiles, floor inside; the attribute
; bank gives the border palette 1 and the floor palette 2.
build_map:
	ld hl,#0x9800
	ld d,#0
1$:	ld e,#0
2$:	ld a,d
	or a
	jr z,3$
	cp #17
	jr z,3$
	ld a,e
	or a
	jr z,3$
	cp #19
	jr z,3$
	ld b,#TILE_FLOOR
	ld c,#2
	jr 4$
3$:	ld b,#TILE_BRICK
	ld c,#1
4$:	ld (hl),b
	ld a,#1
	ldh (VBK),a
	ld (hl),c
	xor a
	ldh (VBK),a
	inc hl
	inc e
	ld a,e
	cp #20
	jr nz,2$
	ld bc,#32-20
	add hl,bc
	inc d
	ld a,d
	cp #18
	jr nz,1$
	ret

; Background palette 2 (the floor) from the colour scheme chosen with SELECT.
apply_scheme::
	ld a,(scheme)
	and #3
	add a,a
	add a,a
	add a,a
	ld hl,#schemes
	add a,l
	ld l,a
	jr nc,1$
	inc h
1$:	ld a,#0x80 + 2*8
	ldh (BCPS),a
	ld b,#8
2$:	ld a,(hl+)
	ldh (BCPD),a
	dec b
	jr nz,2$
	ret

TILE_BRICK  = 0x30
TILE_FLOOR  = 0x31
TILE_PLAYER = 0x40

; map address, then the text
texts:
	.dw 0x9824
	.asciz "KESTRUN DEMO"
	.dw 0x9862
	.asciz "POWER-ONS:"
	.dw 0x9924
	.asciz "PRESS START"
	.dw 0x99C2
	.asciz "A:BEEP B:NOISE"
	.dw 0x99E2
	.asciz "SELECT:COLOURS"
	.dw 0x9A02
	.asciz "START:HOME"
	.dw 0

; colours are 15-bit BGR, little-endian
bg_palettes::
	.dw 0x0C63, 0x294A, 0x4E73, 0x7FFF    ; 0 text
	.dw 0x0008, 0x0015, 0x02BF, 0x7FFF    ; 1 bricks
	.dw 0x1084, 0x2108, 0x318C, 0x4210    ; 2 floor (replaced by the scheme)
	.dw 0x0C63, 0x294A, 0x4E73, 0x7FFF
	.dw 0x0C63, 0x294A, 0x4E73, 0x7FFF
	.dw 0x0C63, 0x294A, 0x4E73, 0x7FFF
	.dw 0x0C63, 0x294A, 0x4E73, 0x7FFF
	.dw 0x0C63, 0x294A, 0x4E73, 0x7FFF
bg_palettes_end::

obj_palettes::
	.dw 0x0000, 0x7FFF, 0x03E0, 0x0000    ; 0 player: eyes, body, outline
	.dw 0x0000, 0x7FFF, 0x7C1F, 0x0000
	.dw 0x0000, 0x7FFF, 0x001F, 0x0000
	.dw 0x0000, 0x7FFF, 0x7E00, 0x0000
	.dw 0x0000, 0x7FFF, 0x03E0, 0x0000
	.dw 0x0000, 0x7FFF, 0x03E0, 0x0000
	.dw 0x0000, 0x7FFF, 0x03E0, 0x0000
	.dw 0x0000, 0x7FFF, 0x03E0, 0x0000
obj_palettes_end::

schemes::
	.dw 0x1084, 0x2108, 0x318C, 0x4210    ; grey stone
	.dw 0x2800, 0x3C00, 0x5000, 0x6421    ; deep water
	.dw 0x0100, 0x0180, 0x0220, 0x02A5    ; moss
	.dw 0x2806, 0x3C09, 0x500C, 0x6410    ; dusk
schemes_end::

font_data::
	.include "font.inc"
font_data_end::

bg_tiles::
	.db 0xFF, 0xFF, 0x88, 0x77, 0x88, 0x77, 0x88, 0x77	; brick
	.db 0xFF, 0xFF, 0x22, 0xDD, 0x22, 0xDD, 0x22, 0xDD
	.db 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x04, 0x00	; floor
	.db 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00
bg_tiles_end::

sprite_tiles::
	.include "sprite.inc"
	.db 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x10, 0x7C	; spark
	.db 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00
sprite_tiles_end::
