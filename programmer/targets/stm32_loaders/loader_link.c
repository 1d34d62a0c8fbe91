/*
 * Packs binary data for a serial link where every byte sent has bit 7 set, and supplies the
 * checksums the loaders use. Each run of up to 7 data bytes is sent as one header byte followed by
 * those bytes with bit 7 forced on, and the header's low bits record which bytes really had bit 7
 * set. Decoding reverses this and treats any byte with bit 7 clear as the end of the frame. There
 * is no shared state. A SHA-1 digest needs link_sha1_init, then one link_sha1_block per full
 * 64-byte block, then link_sha1_result; padding is left to the caller.
 */
#include "loader_link.h"

uint32_t link_encoded_length(uint32_t count)
{
    /* One header per started group of 7: count 8 gives 8 + 2 = 10, and count 0 gives 0. */
    return count + (count + 6u) / 7u;
}

uint32_t link_encode(const uint8_t *data, uint8_t *out, uint32_t count)
{
    uint32_t written = 0;
    for (uint32_t group = 0; group < count; group += 7u) {
        /* The last group is short when fewer than 7 bytes remain: for count 9 the second group has
           n = 2. */
        uint32_t n = count - group < 7u ? count - group : 7u;
        /* Bit 7 is set so the header can never look like an end byte; bit k is set when data byte
           k of the group had bit 7 set. */
        uint8_t header = 0x80u;
        for (uint32_t k = 0; k < n; ++k) {
            if (data[group + k] & 0x80u)
                header = (uint8_t)(header | (1u << k));
            /* For example, 0x05 goes out as 0x85, with header bit k left clear so the decoder can
               strip bit 7 again. */
            out[written + 1u + k] = (uint8_t)(data[group + k] | 0x80u);
        }
        /* The header is stored only after its group, because its bits are known only then; out
           must hold link_encoded_length(count) bytes. For example, {0x81, 0x05} becomes 0x81,
           0x81, 0x85. */
        out[written] = header;
        written += n + 1u;
    }
    return written;
}

uint32_t link_decode(const uint8_t *in, uint8_t *out, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint8_t header = *in++;
        if (!(header & 0x80u))
            return count - done;
        /* Stops at count even mid-group, matching the encoder's short last group. */
        for (uint32_t k = 0; k < 7u && done < count; ++k, ++done) {
            uint8_t byte = *in++;
            if (!(byte & 0x80u))
                return count - done;
            /* With header bit k clear, 0x85 decodes to 0x05; with it set, 0x85 stays 0x85. */
            out[done] = (header & (1u << k)) ? byte : (uint8_t)(byte & 0x7Fu);
        }
    }
    return 0;
}

uint32_t link_read_u32(const uint8_t *p)
{
    /* Little-endian, and read byte by byte, so p needs no alignment. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void link_write_u32(uint8_t *p, uint32_t value)
{
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

uint32_t link_xor_words(const uint8_t *bytes, uint32_t words)
{
    uint32_t x = 0;
    /* bytes must hold 4 * words bytes; words of 0 gives 0. */
    for (uint32_t i = 0; i < words; ++i)
        x ^= link_read_u32(bytes + 4u * i);
    return x;
}

uint32_t link_adler32(uint32_t adler, const uint8_t *bytes, uint32_t count)
{
    /* The running value is passed back in, so a block can be summed across several calls; a is the
       low half and b the high half. */
    uint32_t a = adler & 0xFFFFu;
    uint32_t b = adler >> 16;
    while (count > 0) {
        /* 5552 bytes keep b below 2^32 before it is folded. */
        uint32_t n = count < 5552u ? count : 5552u;
        count -= n;
        while (n--) {
            a += *bytes++;
            b += a;
        }
        /* 65521 is the largest prime below 2^16, the Adler-32 modulus. */
        a %= 65521u;
        b %= 65521u;
    }
    return b << 16 | a;
}

static uint32_t rol(uint32_t v, unsigned bits)
{
    /* Callers pass only 1, 5 or 30; a count of 0 would shift by 32. */
    return v << bits | v >> (32u - bits);
}

void link_sha1_init(link_sha1 *s)
{
    /* The SHA-1 initial chaining values. */
    s->h[0] = 0x67452301u;
    s->h[1] = 0xEFCDAB89u;
    s->h[2] = 0x98BADCFEu;
    s->h[3] = 0x10325476u;
    s->h[4] = 0xC3D2E1F0u;
}

void link_sha1_block(link_sha1 *s, const uint8_t *block64)
{
    /* A 16-word ring keeps the stack small on the chip. */
    uint32_t w[16];
    /* SHA-1 reads each message word big-endian. */
    for (unsigned t = 0; t < 16u; ++t)
        w[t] = (uint32_t)block64[4u * t] << 24 | (uint32_t)block64[4u * t + 1u] << 16
             | (uint32_t)block64[4u * t + 2u] << 8 | block64[4u * t + 3u];
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4];
    for (unsigned t = 0; t < 80u; ++t) {
        uint32_t wt;
        if (t < 16u) {
            wt = w[t];
        } else {
            /* w[t & 15] still holds word t - 16, and the other indices give t - 3, t - 8 and t -
               14. At t = 16, for example, the indices are 13, 8, 2 and 0. */
            wt = rol(w[(t + 13u) & 15u] ^ w[(t + 8u) & 15u] ^ w[(t + 2u) & 15u] ^ w[t & 15u], 1);
            w[t & 15u] = wt;
        }
        uint32_t f, k;
        /* Each band of 20 rounds has its own function and constant. */
        if (t < 20u) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40u) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60u) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t temp = rol(a, 5) + f + e + wt + k;
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    }
    /* Adding into the chaining state carries this block into the next one. */
    s->h[0] += a;
    s->h[1] += b;
    s->h[2] += c;
    s->h[3] += d;
    s->h[4] += e;
}

void link_sha1_result(const link_sha1 *s, uint8_t out20[20])
{
    /* Because link_write_u32 is used, the byte order differs from the usual big-endian SHA-1
       digest. */
    for (unsigned i = 0; i < 5u; ++i)
        link_write_u32(out20 + 4u * i, s->h[i]);
}
