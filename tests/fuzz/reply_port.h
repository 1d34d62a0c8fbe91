#pragma once

// A serial port for the engine's fuzz targets: the input is a run of
// replies, each a length byte and that many bytes, and every write the
// client makes lets the next reply arrive. With the replies used up, reads
// time out on the fake clock.

#include "EngineFakes.h"
#include "SerialDevice.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "rscom.h"

namespace brimvo::fuzz {

class ReplyPort final : public SerialDevice {
public:
    ReplyPort(test::FakeClock& clock, const std::uint8_t* data, std::size_t size)
        : clock_(clock), data_(data), size_(size)
    {
    }

    bool Open(const std::string&) override { return open_ = true; }
    void Close() override { open_ = false; }
    int Handle() const override { return open_ ? 5 : -1; }
    bool ApplyLineSettings(const SerialLineSettings& settings) override;
    bool ReadLineSettings(SerialLineSettings& settings) override;
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override { readable_.clear(); }
    void SetModemLine(ModemLine, bool) override {}

private:
    test::FakeClock& clock_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    bool open_ = false;
    SerialLineSettings settings_;
    std::deque<std::uint8_t> readable_;
};

// An engine on a reply port with a recording window, as the tests build it.
struct FuzzEngine {
    FuzzEngine(const std::uint8_t* data, std::size_t size);

    test::FakeClock clock;
    test::RecordingHost host;
    ReplyPort port;
    std::unique_ptr<rscom> engine;
};

}  // namespace brimvo::fuzz
