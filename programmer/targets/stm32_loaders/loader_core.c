#include "loader_core.h"

#include "loader_link.h"

/* Parameter blocks: 7 bytes, sent as one 8-byte frame after the code. */
#define PARAMS 7u
/* Per-byte patience inside a request; a silent host abandons it. */
#define BYTE_WAIT_MS 300u
/* Block writes: 128 data bytes and a 32-bit check. */
#define BLOCK_DATA 128u
#define BLOCK_FRAME (BLOCK_DATA + 4u)
#define WRITE_BLOCK_WORDS 0x40u
/* The largest frame taken whole: the write-enable answer. */
#define LARGEST_FRAME 56u
/* After the handshake, how long the first probe at the new speed may take
 * before the loader goes back to listening at 9600. */
#define CONFIRM_WAIT_MS 1000u

static const uint8_t reset_go[PARAMS] = {'R', 'e', 's', 'e', 't', 'G', 'o'};
static const uint8_t write_enable_key[PARAMS] = {'R', 'Q', '0', '3', 'R', 'Q', 'V'};

static int same(const uint8_t *a, const uint8_t *b, uint32_t n)
{
    uint8_t diff = 0;
    for (uint32_t i = 0; i < n; ++i)
        diff = (uint8_t)(diff | (a[i] ^ b[i]));
    return diff == 0;
}

static void put(const struct loader_port *port, uint8_t byte)
{
    port->write(port->ctx, &byte, 1);
}

/* Reads one frame of count data bytes; 1 when complete and decodable,
 * 0 when it was not, LOADER_HALT when the port halted. */
static int receive_frame(const struct loader_port *port, uint8_t *out, uint32_t count)
{
    uint8_t raw[LARGEST_FRAME + (LARGEST_FRAME + 6u) / 7u];
    uint32_t need = link_encoded_length(count);
    for (uint32_t i = 0; i < need; ++i) {
        int byte = port->read_byte(port->ctx, BYTE_WAIT_MS);
        if (byte == LOADER_HALT)
            return LOADER_HALT;
        if (byte < 0)
            return 0;
        raw[i] = (uint8_t)byte;
    }
    return link_decode(raw, out, count) == 0;
}

static void send_reply(const struct loader_port *port, const uint8_t *data, uint32_t count)
{
    uint8_t raw[1u + 56u + 8u];
    raw[0] = LINK_ACK;
    uint32_t n = link_encode(data, raw + 1, count);
    port->write(port->ctx, raw, n + 1u);
}

static void random_bytes(const struct loader_port *port, uint8_t *out, uint32_t count)
{
    uint32_t x = port->entropy(port->ctx) | 1u;
    for (uint32_t i = 0; i < count; ++i) {
        /* xorshift32: the host only checks that the bytes arrive */
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (uint8_t)(x >> 24);
    }
}

static int in_flash(const struct loader_port *port, uint32_t first, uint32_t count, uint32_t lowest)
{
    uint32_t end = port->flash_base + port->flash_size;
    return first >= lowest && first < end && count <= end - first;
}

/* Waits for 0x7F at 9600, answers it and moves to baud. 1 done, 0 window
 * over (listen_ms of silence or noise; 0 = forever), LOADER_HALT. */
static int handshake(const struct loader_port *port, uint32_t baud, uint32_t listen_ms)
{
    port->set_baud(port->ctx, LOADER_HANDSHAKE_BAUD);
    uint32_t waited = 0;
    for (;;) {
        int byte = port->read_byte(port->ctx, 10);
        if (byte == LOADER_HALT)
            return LOADER_HALT;
        if (byte == (int)LINK_PROBE) {
            put(port, LINK_ACK);
            /* The host sends its probe twice and answers the acknowledgement
             * at the new speed at once: swallow the second probe (it comes
             * while the acknowledgement goes out) and change. */
            if (port->read_byte(port->ctx, 3) == LOADER_HALT)
                return LOADER_HALT;
            port->set_baud(port->ctx, baud);
            return 1;
        }
        if (byte == LOADER_TIMEOUT)
            waited += 10;
        if (listen_ms != 0 && waited >= listen_ms)
            return 0;
    }
}

/* The first probe at the job speed; 1 seen, 0 not (go back to 9600). */
static int confirmed(const struct loader_port *port)
{
    for (uint32_t waited = 0; waited < CONFIRM_WAIT_MS;) {
        int byte = port->read_byte(port->ctx, 50);
        if (byte == LOADER_HALT)
            return LOADER_HALT;
        if (byte == (int)LINK_PROBE) {
            put(port, LINK_ACK);
            return 1;
        }
        if (byte == LOADER_TIMEOUT)
            waited += 50;
    }
    return 0;
}

/* The next command code, answering probes on the way; LOADER_HALT. */
static int next_command(const struct loader_port *port, uint8_t params[PARAMS])
{
    for (;;) {
        int byte = port->read_byte(port->ctx, 1000);
        if (byte == LOADER_HALT)
            return LOADER_HALT;
        if (byte < 0)
            continue;
        if (byte == (int)LINK_PROBE) {
            put(port, LINK_ACK);
            continue;
        }
        if (byte & 0x80)
            continue; /* the rest of an abandoned frame */
        int got = receive_frame(port, params, PARAMS);
        if (got == LOADER_HALT)
            return LOADER_HALT;
        if (got)
            return byte;
    }
}

/* Receives a 128-byte block and its check and programs it at address. The
 * data is programmed group by group while the rest of the frame arrives, so
 * that the line and the flash work at the same time; a bad check still
 * fails the block (and the job) when the frame is complete. The command has
 * been acknowledged; answers the frame. LOADER_HALT or 0. */
static int write_block(const struct loader_port *port, uint32_t address, int adler)
{
    uint8_t frame[BLOCK_FRAME];
    uint32_t done = 0;
    uint32_t programmed = 0;
    int ok = 1;
    while (done < BLOCK_FRAME && ok) {
        uint32_t n = BLOCK_FRAME - done < 7u ? BLOCK_FRAME - done : 7u;
        uint8_t group[8];
        for (uint32_t i = 0; i <= n && ok; ++i) {
            int byte = port->read_byte(port->ctx, BYTE_WAIT_MS);
            if (byte == LOADER_HALT)
                return LOADER_HALT;
            ok = byte >= 0;
            group[i] = (uint8_t)byte;
        }
        ok = ok && link_decode(group, frame + done, n) == 0;
        done += n;
        /* Whole half-words of data, four groups at a time. */
        uint32_t ready = (done < BLOCK_DATA ? done : BLOCK_DATA) & ~1u;
        if (ok && ready - programmed >= 28u) {
            ok = port->program(port->ctx, address + programmed, frame + programmed, ready - programmed) == 0;
            programmed = ready;
        }
    }
    if (ok && programmed < BLOCK_DATA)
        ok = port->program(port->ctx, address + programmed, frame + programmed, BLOCK_DATA - programmed) == 0;
    uint32_t sum = adler ? link_adler32(1, frame, BLOCK_DATA) : link_xor_words(frame, BLOCK_DATA / 4u);
    put(port, ok && sum == link_read_u32(frame + BLOCK_DATA) ? LINK_ACK : LINK_REFUSE);
    return 0;
}

static int block_request_valid(const struct loader_port *port, const uint8_t *params, uint32_t lowest)
{
    uint32_t address = link_read_u32(params);
    return params[4] == WRITE_BLOCK_WORDS && params[5] == 0 && params[6] == 0 && (address & 1u) == 0
        && in_flash(port, address, BLOCK_DATA, lowest);
}

static void sha1_of_flash(const struct loader_port *port, uint32_t address, uint32_t blocks, uint8_t out[20])
{
    link_sha1 s;
    uint8_t block[64];
    link_sha1_init(&s);
    for (uint32_t i = 0; i < blocks; ++i) {
        port->read_memory(port->ctx, address + 64u * i, block, 64);
        link_sha1_block(&s, block);
    }
    link_sha1_result(&s, out);
}

/* ---- RAM loader ---------------------------------------------------------- */

/* The RAM loader's stack is 512 bytes: the digest check's buffers stay out
 * of the command loop's frame, which is on the stack under every block. */
#define OWN_FRAME __attribute__((noinline))

static OWN_FRAME int ram_check_digest(const struct loader_port *port, const uint8_t *params)
{
    uint32_t address = link_read_u32(params);
    uint32_t blocks = (uint32_t)params[4] | (uint32_t)params[5] << 8;
    if (!in_flash(port, address, 64u * blocks, port->flash_base)) {
        put(port, LINK_REFUSE);
        return 0;
    }
    put(port, LINK_ACK);
    uint8_t expected[32];
    int got = receive_frame(port, expected, sizeof expected);
    if (got == LOADER_HALT)
        return LOADER_HALT;
    if (!got) {
        put(port, LINK_REFUSE);
        return 0;
    }
    put(port, LINK_ACK);
    uint8_t digest[20];
    sha1_of_flash(port, address, blocks, digest);
    put(port, same(digest, expected, sizeof digest) ? LINK_ACK : LINK_REFUSE);
    return 0;
}

static int ram_write_options(const struct loader_port *port, const uint8_t *params)
{
    put(port, LINK_ACK);
    uint8_t values[8];
    int got = receive_frame(port, values, sizeof values);
    if (got == LOADER_HALT)
        return LOADER_HALT;
    /* The frame must repeat the values of the command. */
    if (!got || !same(values + 1, params, PARAMS) || port->write_options(port->ctx, values) != 0) {
        put(port, LINK_REFUSE);
        return 0;
    }
    port->read_options(port->ctx, values);
    send_reply(port, values, sizeof values);
    return 0;
}

void ram_loader_run(const struct loader_port *port, uint32_t job_baud)
{
    for (;;) {
        int state = handshake(port, job_baud, 0);
        if (state == 1)
            state = confirmed(port);
        if (state == LOADER_HALT)
            return;
        if (state == 1)
            break;
    }
    for (;;) {
        uint8_t params[PARAMS];
        int code = next_command(port, params);
        int result = 0;
        switch (code) {
        case LOADER_HALT:
            return;
        case 0x21: {
            uint8_t random[16];
            random_bytes(port, random, sizeof random);
            send_reply(port, random, sizeof random);
            break;
        }
        case 0x23:
            if (!block_request_valid(port, params, port->flash_base)) {
                put(port, LINK_REFUSE);
                break;
            }
            put(port, LINK_ACK);
            result = write_block(port, link_read_u32(params), 0);
            break;
        case 0x25:
            result = ram_check_digest(port, params);
            break;
        case 0x27:
            result = ram_write_options(port, params);
            break;
        case 0x29:
            if (!same(params, reset_go, PARAMS)) {
                put(port, LINK_REFUSE);
                break;
            }
            put(port, LINK_ACK);
            port->reset(port->ctx);
            return;
        default:
            put(port, LINK_REFUSE);
            break;
        }
        if (result == LOADER_HALT)
            return;
    }
}

/* ---- IAP loader ---------------------------------------------------------- */

struct iap_session {
    const struct loader_port *port;
    const uint8_t *stamp;
    int write_enabled;
    /* Pages erased in this session, one bit each (up to 512 pages). */
    uint8_t erased[64];
};

int iap_loader_listen(const struct loader_port *port, uint32_t listen_ms)
{
    for (;;) {
        int state = handshake(port, IAP_LINK_BAUD, listen_ms);
        if (state == 1)
            state = confirmed(port);
        if (state == 1)
            return 1;
        if (state == 0 && listen_ms != 0)
            return 0;
        if (state == LOADER_HALT)
            return 0;
    }
}

static int iap_write_enable(struct iap_session *s, const uint8_t *params)
{
    const struct loader_port *port = s->port;
    if (!same(params, write_enable_key, PARAMS)) {
        put(port, LINK_REFUSE);
        return 0;
    }
    put(port, LINK_ACK);
    uint8_t answer[56];
    int got = receive_frame(port, answer, sizeof answer);
    if (got == LOADER_HALT)
        return LOADER_HALT;
    /* An unstamped loader can never be unlocked. */
    int stamped = s->stamp[IAP_STAMPED_MARK_OFFSET - IAP_STAMP_OFFSET] == IAP_STAMPED_MARK;
    s->write_enabled = got && stamped && same(answer, s->stamp + (IAP_DIGEST_OFFSET - IAP_STAMP_OFFSET), 20);
    put(port, s->write_enabled ? LINK_ACK : LINK_REFUSE);
    return 0;
}

/* Erases each page the block reaches the first time it is reached. */
static int iap_prepare_pages(struct iap_session *s, uint32_t address)
{
    const struct loader_port *port = s->port;
    for (uint32_t at = address; at < address + BLOCK_DATA; at = (at / port->page_size + 1u) * port->page_size) {
        uint32_t page = (at - port->flash_base) / port->page_size;
        if (page >= 8u * sizeof s->erased)
            return -1;
        uint8_t bit = (uint8_t)(1u << (page & 7u));
        if (s->erased[page / 8u] & bit)
            continue;
        if (port->erase_page(port->ctx, at) != 0)
            return -1;
        s->erased[page / 8u] |= bit;
    }
    return 0;
}

static int iap_write_block(struct iap_session *s, const uint8_t *params)
{
    const struct loader_port *port = s->port;
    uint32_t lowest = port->flash_base + IAP_REGION_SIZE;
    if (!s->write_enabled || !block_request_valid(port, params, lowest)
        || iap_prepare_pages(s, link_read_u32(params)) != 0) {
        put(port, LINK_REFUSE);
        return 0;
    }
    put(port, LINK_ACK);
    return write_block(port, link_read_u32(params), 1);
}

static void iap_range_checksum(struct iap_session *s, const uint8_t *params)
{
    const struct loader_port *port = s->port;
    uint32_t first = link_read_u32(params);
    uint32_t count = (uint32_t)params[4] | (uint32_t)params[5] << 8 | (uint32_t)params[6] << 16;
    /* The checksum of a short range would read the flash out byte by byte. */
    if (!s->write_enabled || !in_flash(port, first, count, port->flash_base)) {
        put(port, LINK_REFUSE);
        return;
    }
    uint32_t adler = 1;
    uint8_t chunk[64];
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < sizeof chunk ? count - done : (uint32_t)sizeof chunk;
        port->read_memory(port->ctx, first + done, chunk, n);
        adler = link_adler32(adler, chunk, n);
        done += n;
    }
    uint8_t reply[14] = {0};
    link_write_u32(reply, adler);
    send_reply(port, reply, sizeof reply);
}

static void iap_write_protect(struct iap_session *s, const uint8_t *params)
{
    const struct loader_port *port = s->port;
    if (!s->write_enabled) {
        put(port, LINK_REFUSE);
        return;
    }
    uint8_t values[8];
    port->read_options(port->ctx, values);
    /* Read protection stays as it is; the seven others are the host's. */
    for (uint32_t i = 0; i < PARAMS; ++i)
        values[i + 1u] = params[i];
    put(port, LINK_ACK);
    if (port->write_options(port->ctx, values) == 0)
        port->read_options(port->ctx, values);
    else
        values[1] = (uint8_t)~params[0]; /* shows the host the failure */
    uint8_t raw[8];
    link_encode(values + 1, raw, PARAMS);
    port->write(port->ctx, raw, sizeof raw);
}

static void iap_loader_info(struct iap_session *s)
{
    const struct loader_port *port = s->port;
    static const uint8_t name[16] = {'B', 'r', 'i', 'm', 'v', 'o', ' ', 'I', 'A', 'P', ' ', '1', '.', '0', 0, 0};
    uint8_t info[56];
    for (uint32_t i = 0; i < sizeof name; ++i)
        info[i] = name[i];
    link_write_u32(info + 16, port->flash_base + IAP_REGION_SIZE);
    link_write_u32(info + 20, port->flash_size);
    link_write_u32(info + 24, port->page_size);
    random_bytes(port, info + 28, 28);
    send_reply(port, info, sizeof info);
}

void iap_loader_serve(const struct loader_port *port, const uint8_t *stamp)
{
    struct iap_session s = {port, stamp, 0, {0}};
    for (;;) {
        uint8_t params[PARAMS];
        int code = next_command(port, params);
        int result = 0;
        switch (code) {
        case LOADER_HALT:
            return;
        case 0x71:
            send_reply(port, stamp, IAP_CHIP_INFO_SIZE);
            break;
        case 0x21:
            iap_loader_info(&s);
            break;
        case 0x22:
            result = iap_write_enable(&s, params);
            break;
        case 0x23:
            result = iap_write_block(&s, params);
            break;
        case 0x25:
            iap_range_checksum(&s, params);
            break;
        case 0x27:
            iap_write_protect(&s, params);
            break;
        case 0x29:
            if (!same(params, reset_go, PARAMS)) {
                put(port, LINK_REFUSE);
                break;
            }
            put(port, LINK_ACK);
            port->reset(port->ctx);
            return;
        default:
            put(port, LINK_REFUSE);
            break;
        }
        if (result == LOADER_HALT)
            return;
    }
}
