/* The command side of both loaders, written against a small port so that
 * the chip (stm32f1_port.c) and the simulator run the very same code. */
#ifndef LOADER_CORE_H
#define LOADER_CORE_H

#include <stdint.h>

#define LOADER_TIMEOUT (-1)
/* Only the simulator returns it: the chip was reset or taken away. */
#define LOADER_HALT (-2)

/* The handshake speed, and the IAP loader's speed after it. */
#define LOADER_HANDSHAKE_BAUD 9600u
#define IAP_LINK_BAUD 115200u

/* Offsets of the IAP loader's stamp (written in by the programmer). */
#define IAP_STAMP_OFFSET 32u
#define IAP_STAMP_SIZE 128u
#define IAP_CHIP_INFO_SIZE 28u
#define IAP_DIGEST_OFFSET 96u
#define IAP_STAMPED_MARK_OFFSET 39u
#define IAP_STAMPED_MARK 0x55u
/* The application follows the loader's 4 KiB region. */
#define IAP_REGION_SIZE 4096u

struct loader_port {
    void *ctx;
    /* The next received byte, LOADER_TIMEOUT after timeout_ms, or LOADER_HALT. */
    int (*read_byte)(void *ctx, uint32_t timeout_ms);
    void (*write)(void *ctx, const uint8_t *bytes, uint32_t count);
    /* Lets everything written leave the line, then changes its speed. */
    void (*set_baud)(void *ctx, uint32_t baud);
    void (*read_memory)(void *ctx, uint32_t address, uint8_t *out, uint32_t count);
    /* 0 when the page holding address is erased. */
    int (*erase_page)(void *ctx, uint32_t address);
    /* Half-word aligned address, even count; 0 when written and read back. */
    int (*program)(void *ctx, uint32_t address, const uint8_t *bytes, uint32_t count);
    /* Option values RDP, USER, DATA0, DATA1, WRP0-3: programmed, 0 on success. */
    int (*write_options)(void *ctx, const uint8_t values[8]);
    void (*read_options)(void *ctx, uint8_t values[8]);
    uint32_t (*entropy)(void *ctx);
    /* Does not return on a chip. */
    void (*reset)(void *ctx);
    uint32_t flash_base;
    uint32_t flash_size;
    uint32_t page_size;
};

/* The RAM loader: handshake at 9600, then commands at job_baud until reset.
 * Returns only when the port halts. */
void ram_loader_run(const struct loader_port *port, uint32_t job_baud);

/* The IAP loader's listening window after reset: 1 when the handshake came
 * within listen_ms (the line then runs at 115200), 0 when it did not. */
int iap_loader_listen(const struct loader_port *port, uint32_t listen_ms);
/* Commands until reset; stamp is the 128 bytes at loader offset 32. Returns
 * only when the port halts. */
void iap_loader_serve(const struct loader_port *port, const uint8_t *stamp);

#endif
