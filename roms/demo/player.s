; Bank 3: the player and the power-on counter on screen.

	.include "hw.inc"

	.area _BANK3

; Moves the player one pixel per frame in each held direction, inside the
; border; sets player_moved when it moved and rebuilds its objects.
player_update::
	ld a,(player_x)
	ld d,a
	ld a,(player_y)
	ld e,a
	ld a,(joy_held)
	ld b,a
	ld hl,#player_x
	bit 0,b
	jr z,1$
	ld a,(hl)
	cp #X_MAX
	jr nc,1$
	inc (hl)
1$:	bit 1,b
	jr z,2$
	ld a,(hl)
	cp #X_MIN+1
	jr c,2$
	dec (hl)
2$:	ld hl,#player_y
	bit 2,b
	jr z,3$
	ld a,(hl)
	cp #Y_MIN+1
	jr c,3$
	dec (hl)
3$:	bit 3,b
	jr z,4$
	ld a,(hl)
	cp #Y_MAX
	jr nc,4$
	inc (hl)
4$:	ld a,(player_x)
	cp d
	jr nz,5$
	ld a,(player_y)
	cp e
	jr z,player_to_oam
5$:	ld a,#1
	ld (player_moved),a
	; fall through

; Four 8x8 objects; the animation frame picks the second set of tiles.
player_to_oam::
	ld hl,#shadow_oam
	ld a,(anim_frame)
	and #1
	add a,a
	add a,a
	add a,#0x40
	ld c,a
	ld a,(player_y)
	add a,#16
	ld d,a
	ld a,(player_x)
	add a,#8
	ld e,a
	ld b,#0
1$:	ld a,b
	and #2
	add a,a
	add a,a
	add a,d
	ld (hl+),a
	ld a,b
	and #1
	add a,a
	add a,a
	add a,a
	add a,e
	ld (hl+),a
	ld a,c
	add a,b
	ld (hl+),a
	xor a
	ld (hl+),a
	inc b
	ld a,b
	cp #4
	jr nz,1$
	ret

; Four hexadecimal digits of the power-on count after "POWER-ONS:".
draw_counter::
	ld de,#0x986C
	ld a,(runs+1)
	call 1$
	ld a,(runs)
1$:	push af
	swap a
	call hex_to_tile
	ld (de),a
	inc de
	pop af
	call hex_to_tile
	ld (de),a
	inc de
	ret
