; Bank 3: the sparks drifting around the player, the game logic that keeps the
; CPU busy for most of each frame as in a real game: 36 objects with 8.8
; fixed-point positions and velocities, bouncing off the border, off the
; player and off their neighbours, a collision pass over every pair, then a
; checksum of what is drawn.

	.include "hw.inc"

	.area _BANK3

DRIFT_COUNT  = 36
DRIFT_SLOT0  = 4        ; OAM slots 0-3 are the player's
DRIFT_X_MIN  = 8        ; screen pixels of the object's left edge
DRIFT_X_MAX  = 144
DRIFT_Y_MIN  = 8
DRIFT_Y_MAX  = 128

; record: x (8.8), y (8.8), dx (8.8), dy (8.8), little-endian words
D_X  = 0
D_Y  = 2
D_DX = 4
D_DY = 6
D_SIZE = 8

; Places the sparks from a fixed seed: positions inside the border,
; velocities between -1 and +1 pixel per frame, never 0.
drift_init::
	ld a,#0x5A
	ld (drift_seed),a
	ld a,#0xC3
	ld (drift_seed+1),a
	xor a
	ld (drift_hits),a
	ld (drift_hits+1),a
	ld (drift_contacts),a
	ld (drift_contacts+1),a
	ld hl,#drift_table
	ld c,#DRIFT_COUNT
1$:	call random
	ld (hl+),a              ; x fraction
	call random
	and #0x7F
	add a,#DRIFT_X_MIN
	ld (hl+),a
	call random
	ld (hl+),a              ; y fraction
	call random
	and #0x3F
	add a,#DRIFT_Y_MIN+24
	ld (hl+),a
	call random_velocity
	call random_velocity
	dec c
	jr nz,1$
	ret

; Stores a random 8.8 velocity at HL (advancing it): a fraction in 0x10-0xFF
; and a sign from the next random bit.
random_velocity:
	call random
	or #0x10
	ld b,a
	call random
	rra
	ld a,b
	jr c,1$
	ld (hl+),a
	xor a
	ld (hl+),a
	ret
1$:	cpl
	inc a
	ld (hl+),a
	ld a,#0xFF
	ld (hl+),a
	ret

; 16-bit xorshift (7, 9, 8) on drift_seed; returns the low byte in A.
; Keeps BC, DE and HL.
random:
	push hl
	ld a,(drift_seed)
	ld l,a
	ld a,(drift_seed+1)
	ld h,a
	; x ^= x << 7
	ld a,h
	rra
	ld a,l
	rra
	xor h
	ld h,a
	ld a,l
	rra
	ld a,#0
	rra
	xor l
	ld l,a
	; x ^= x >> 9
	ld a,h
	srl a
	xor l
	ld l,a
	; x ^= x << 8
	xor h
	ld h,a
	ld a,l
	ld (drift_seed),a
	ld a,h
	ld (drift_seed+1),a
	ld a,l
	pop hl
	ret

; One frame of the sparks: move, bounce, collide, draw into the shadow OAM,
; then the checksum.
drift_update::
	ld hl,#drift_table
	ld c,#0                 ; object index
1$:	call drift_move
	call drift_hit_player
	ld de,#D_SIZE
	add hl,de
	inc c
	ld a,c
	cp #DRIFT_COUNT
	jr nz,1$
	call drift_neighbours
	call drift_pairs
	call drift_to_oam
	jp drift_checksum

; HL = record (kept). x += dx and y += dy; an axis whose new position would
; leave the box keeps its position and turns its velocity round.
drift_move:
	push bc
	push hl
	ld a,(hl+)              ; x
	ld e,a
	ld a,(hl+)
	ld d,a
	inc hl
	inc hl
	ld a,(hl+)              ; dx
	ld c,a
	ld b,(hl)
	ld a,e
	add a,c
	ld e,a
	ld a,d
	adc a,b
	cp #DRIFT_X_MIN
	jr c,2$
	cp #DRIFT_X_MAX
	jr nc,2$
	pop hl
	push hl
	ld (hl),e
	inc hl
	ld (hl),a
	jr 3$
2$:	pop hl
	push hl
	ld de,#D_DX
	add hl,de
	call negate_word
3$:	pop hl
	push hl
	inc hl
	inc hl
	ld a,(hl+)              ; y
	ld e,a
	ld d,(hl)
	inc hl
	inc hl
	inc hl
	ld a,(hl+)              ; dy
	ld c,a
	ld b,(hl)
	ld a,e
	add a,c
	ld e,a
	ld a,d
	adc a,b
	cp #DRIFT_Y_MIN
	jr c,4$
	cp #DRIFT_Y_MAX
	jr nc,4$
	pop hl
	push hl
	inc hl
	inc hl
	ld (hl),e
	inc hl
	ld (hl),a
	jr 5$
4$:	pop hl
	push hl
	ld de,#D_DY
	add hl,de
	call negate_word
5$:	pop hl
	pop bc
	ret

; The 8.8 word at HL becomes its negation. Keeps BC and HL.
negate_word:
	ld a,(hl)
	cpl
	add a,#1
	ld (hl+),a
	ld a,(hl)
	cpl
	adc a,#0
	ld (hl-),a
	ret

; HL = record (kept). An 8x8 spark that overlaps the 16x16 player turns both
; its velocities round and counts a hit.
drift_hit_player:
	push hl
	inc hl
	ld a,(player_x)
	ld b,a
	ld a,(hl+)              ; x pixel
	sub b
	add a,#7
	cp #23
	jr nc,1$
	inc hl
	ld a,(player_y)
	ld b,a
	ld a,(hl)               ; y pixel
	sub b
	add a,#7
	cp #23
	jr nc,1$
	pop hl
	push hl
	ld de,#D_DX
	add hl,de
	call negate_word
	inc hl
	inc hl
	call negate_word
	ld hl,#drift_hits
	inc (hl)
	jr nz,1$
	inc hl
	inc (hl)
1$:	pop hl
	ret

; Each spark against the next one: two that overlap swap their velocities,
; as equal masses do in a head-on collision.
drift_neighbours:
	ld hl,#drift_table
	ld c,#DRIFT_COUNT-1
1$:	push bc
	push hl
	inc hl
	ld a,(hl+)              ; this x
	inc hl
	ld b,(hl)               ; this y
	ld de,#D_SIZE-2
	add hl,de
	sub (hl)                ; the next one's x
	add a,#7
	cp #15
	jr nc,2$
	inc hl
	inc hl
	ld a,b
	sub (hl)                ; the next one's y
	add a,#7
	cp #15
	jr nc,2$
	pop hl
	push hl
	call swap_velocities
2$:	pop hl
	ld de,#D_SIZE
	add hl,de
	pop bc
	dec c
	jr nz,1$
	ret

; Every pair of sparks, as a game's collision pass would: touching pairs are
; counted in drift_contacts.
drift_pairs:
	ld hl,#drift_table+1    ; x pixel of spark i
	ld c,#DRIFT_COUNT-1     ; sparks after spark i
1$:	push bc
	ld a,(hl+)
	ld d,a                  ; D = x of spark i
	inc hl
	ld e,(hl)               ; E = y of spark i, HL at its offset 3
	push hl
	ld b,c
	ld a,l
	add a,#D_SIZE-2         ; x pixel of the next spark
	ld l,a
	jr nc,2$
	inc h
2$:	ld a,(hl+)              ; x of spark j, HL at its offset 2
	sub d
	add a,#7
	cp #15
	jr nc,3$
	inc hl
	ld a,(hl-)              ; y of spark j
	sub e
	add a,#7
	cp #15
	jr nc,3$
	push hl
	ld hl,#drift_contacts
	inc (hl)
	jr nz,4$
	inc hl
	inc (hl)
4$:	pop hl
3$:	ld a,l
	add a,#D_SIZE-1         ; x pixel of the spark after j
	ld l,a
	jr nc,5$
	inc h
5$:	dec b
	jr nz,2$
	pop hl
	ld a,l
	add a,#D_SIZE-2         ; x pixel of spark i + 1
	ld l,a
	jr nc,6$
	inc h
6$:	pop bc
	dec c
	jr nz,1$
	ret

; Swaps the four velocity bytes of the record at HL with the next record's.
swap_velocities:
	ld de,#D_DX
	add hl,de
	ld d,h
	ld e,l
	ld a,e
	add a,#D_SIZE
	ld e,a
	jr nc,1$
	inc d
1$:	ld b,#4
2$:	ld a,(de)
	ld c,(hl)
	ld (hl+),a
	ld a,c
	ld (de),a
	inc de
	dec b
	jr nz,2$
	ret

; Shadow OAM entries 4-39: Y+16, X+8, the spark tile, palette by index.
drift_to_oam:
	ld hl,#drift_table+1
	ld de,#shadow_oam+DRIFT_SLOT0*4
	ld c,#0
1$:	ld a,(hl+)              ; x pixel
	ld b,a
	inc hl
	ld a,(hl+)              ; y pixel
	add a,#16
	ld (de),a
	inc de
	ld a,b
	add a,#8
	ld (de),a
	inc de
	ld a,#TILE_SPARK
	ld (de),a
	inc de
	ld a,c
	and #3
	inc a
	ld (de),a
	inc de
	push de
	ld de,#D_SIZE-3
	add hl,de
	pop de
	inc c
	ld a,c
	cp #DRIFT_COUNT
	jr nz,1$
	ret

; Fletcher-16 over the sparks' objects and the hit count, kept in drift_sum:
; what the frame shows, in two bytes.
drift_checksum:
	ld hl,#shadow_oam+DRIFT_SLOT0*4
	ld bc,#DRIFT_COUNT*4
	ld de,#0                ; D = sum 1, E = sum 2
	call fletcher
	ld hl,#drift_hits
	ld bc,#2
	call fletcher
	ld hl,#drift_contacts
	ld bc,#2
	call fletcher
	ld a,d
	ld (drift_sum),a
	ld a,e
	ld (drift_sum+1),a
	ret

; Adds BC bytes at HL to the Fletcher sums in D and E (each modulo 255).
fletcher:
1$:	ld a,(hl+)
	add a,d
	adc a,#0
	cp #255
	jr nz,2$
	xor a
2$:	ld d,a
	add a,e
	adc a,#0
	cp #255
	jr nz,3$
	xor a
3$:	ld e,a
	dec bc
	ld a,b
	or c
	jr nz,1$
	ret
