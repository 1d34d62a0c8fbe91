#pragma once

// A serial port as the engine uses it: opened for this program alone, set to
// a baud and frame format, read with a time-out per call, written whole.

#include "ModemLines.h"
#include "PortOpenFailure.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvo {

enum class SerialParity : std::uint8_t { None, Odd, Even };
enum class SerialStopBits : std::uint8_t { One, Two };

// Line settings applied when a port is opened. There is never flow control,
// echo or character translation, and the modem lines move only on request.
struct SerialLineSettings {
    std::uint32_t BaudRate = 1250000;
    std::uint8_t ByteSize = 8;
    SerialParity Parity = SerialParity::None;
    SerialStopBits StopBits = SerialStopBits::One;
    // Check the parity of received bytes; when off, only the sent parity bit
    // follows Parity and received bytes pass as they came.
    bool ParityCheck = false;
};

// Read and write time-outs in milliseconds. With ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier both 0xFFFFFFFF a read returns at once with the
// bytes already received, or waits up to ReadTotalTimeoutConstant for the
// first one; that is the only read mode the engine uses. A write may take
// WriteTotalTimeoutConstant plus WriteTotalTimeoutMultiplier per byte.
struct SerialTimeouts {
    std::uint32_t ReadIntervalTimeout = 0xFFFFFFFFu;
    std::uint32_t ReadTotalTimeoutMultiplier = 0xFFFFFFFFu;
    std::uint32_t ReadTotalTimeoutConstant = 2000;
    std::uint32_t WriteTotalTimeoutMultiplier = 2;
    std::uint32_t WriteTotalTimeoutConstant = 100;
};

class SerialDevice : public ModemLines {
public:
    // Opens an existing serial device for reading and writing, for this
    // program alone. False when it is missing, no serial device, or in use.
    virtual bool Open(const std::string& path) = 0;
    // Why the last Open failed; Cause None after one that worked, or when
    // the device cannot tell.
    virtual PortOpenFailure LastOpenFailure() const { return {}; }
    virtual void Close() = 0;
    // The open descriptor, or -1.
    virtual int Handle() const = 0;

    virtual bool ApplyLineSettings(const SerialLineSettings& settings) = 0;
    // The settings the port is working with now.
    virtual bool ReadLineSettings(SerialLineSettings& settings) = 0;

    // Waits up to timeoutMs for the first byte, then returns the bytes that
    // have arrived (at most max) without waiting further. 0 on time-out,
    // -1 on an error of the port.
    virtual long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) = 0;
    // Hands every byte to the port within timeoutMs and waits until they
    // have been sent; false when that did not happen.
    virtual bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) = 0;
    // Drops whatever is waiting in either direction.
    virtual void Purge() = 0;
};

}  // namespace brimvo
