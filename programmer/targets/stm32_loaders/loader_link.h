/* The loader side of the programmer's loader link: frame coding, the two
 * block checksums and the SHA-1 compression, in plain C so that the chip and
 * the host-side simulator run the same code. */
#ifndef LOADER_LINK_H
#define LOADER_LINK_H

#include <stdint.h>

#define LINK_ACK ((uint8_t)'w')
#define LINK_REFUSE ((uint8_t)'e')
#define LINK_PROBE 0x7Fu

/* n data bytes travel as n + ceil(n / 7) bytes. */
uint32_t link_encoded_length(uint32_t count);
/* Returns the number of bytes written to out. */
uint32_t link_encode(const uint8_t *data, uint8_t *out, uint32_t count);
/* Decodes count data bytes from in; returns how many are still missing
 * (0 = complete): a byte with bit 7 clear ends the frame early. */
uint32_t link_decode(const uint8_t *in, uint8_t *out, uint32_t count);

uint32_t link_xor_words(const uint8_t *bytes, uint32_t words);
uint32_t link_adler32(uint32_t adler, const uint8_t *bytes, uint32_t count);

uint32_t link_read_u32(const uint8_t *p);
void link_write_u32(uint8_t *p, uint32_t value);

/* SHA-1 compression without padding; link_sha1_result gives each chaining
 * word least significant byte first. */
typedef struct {
    uint32_t h[5];
} link_sha1;

void link_sha1_init(link_sha1 *s);
void link_sha1_block(link_sha1 *s, const uint8_t *block64);
void link_sha1_result(const link_sha1 *s, uint8_t out20[20]);

#endif
