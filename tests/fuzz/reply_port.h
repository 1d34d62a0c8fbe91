#pragma once

// A serial port for the engine's fuzz targets: the input is a run of
// replies, each a length byte and that many bytes, and every write the
// client makes lets the next reply arrive. With the replies used up, reads
// time out on the fake clock.

#include "EngineFakes.h"
#include "SerialDevice.h"
#include "rscom.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace brimvo::fuzz {

class ReplyPort final : public SerialDevice {
public:
    explicit ReplyPort(test::FakeClock& clock) : clock_(clock) {}

    // The replies of the next input; nothing is readable yet.
    void Reset(const std::uint8_t* data, std::size_t size);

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
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t next_ = 0;
    bool open_ = false;
    SerialLineSettings settings_;
    std::deque<std::uint8_t> readable_;
};

// An engine on a reply port with a recording window, as the tests build it.
// One serves the whole run (its 1 MiB image is too costly to make per
// input); Start readies it for the next input.
class FuzzEngine {
public:
    FuzzEngine();
    rscom& Start(const std::uint8_t* data, std::size_t size);

private:
    test::FakeClock clock_;
    test::RecordingHost host_;
    ReplyPort port_{clock_};
    rscom engine_{port_, clock_};
};

}  // namespace brimvo::fuzz
