#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "TestFiles.h"
#include "command_channel.h"
#include "command_server.h"
#include "crc.h"
#include "machine_state.h"
#include "upgrade_file_builder.h"
#include "upgrade_worker.h"

namespace ostrevan {
namespace {

using machinesim::Bytes;
using machinesim::CommandFault;
using machinesim::MachineState;
using namespace std::chrono_literals;
using test::BuildUpgradeFile;
using test::MakeVersionRecord;
using test::PutU32;
using test::UpgradeFileParts;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s)
{
    return testsupport::WaitFor(condition, limit);
}

constexpr std::uint32_t kStatus(int value) { return static_cast<std::uint32_t>(value); }

const std::string kSuccess = "点钞机升级成功！";
const std::string kDspStage = "第一阶段，DSP升级中，请勿断电，以免发生不可预料的后果！";
const std::string kFpgaStage = "第二阶段，FPGA升级中，请勿断电，以免发生不可预料的后果！";
const std::string kArmStage = "第三阶段，ARM资源升级中，请勿断电，以免发生不可预料的后果！";
const std::string kProgramStage = "第四阶段，ARM升级中，请勿断电，以免发生不可预料的后果！";

// The file of the tests: versions DSP 310, FPGA 27, ARM "1205", resources
// "88"; resource blocks 0, 5, 17, 700, 1021 and the record block 1023. The
// simulated machine reads an image's version from its first four bytes.
UpgradeFileParts FileParts()
{
    UpgradeFileParts parts = test::TypicalParts();
    PutU32(parts.dsp, 0, parts.dspVersion);
    PutU32(parts.fpga, 0, parts.fpgaVersion);
    return parts;
}

// A record as the machine keeps it: words 116 and 120 are 3 and 5.
VERSION_RECORD MachineRecord(const std::string& version, std::uint8_t displaySize)
{
    VERSION_RECORD record = MakeVersionRecord(version, 0x5A17, displaySize, "KVX-A");
    record.word116 = 3;
    record.word120 = 5;
    SealVersionRecord(record, record);
    return record;
}

class UpgradeWorkerTest : public ::testing::Test {
protected:
    UpgradeWorkerTest() : server(machine, "127.0.0.1", 0)
    {
        NETWORK_PARAMS params;
        params.ipAddress = "127.0.0.1";
        params.commandPort = server.Port();
        channel.SetParams(params);
        {
            std::lock_guard lock(machine.lock);
            machine.upgrade.enabled = true;
            machine.versions = {300, 20, 1100, 80};
            machine.armUpgradeBytes = {1, 1, 0};  // compatible, display connected
            machine.upgrade.armRecord = MachineRecord("1100", 7);
            machine.upgrade.resourceRecord = MachineRecord("80", 7);
            machine.upgrade.resourceCrcs.fill(0xFFFF);
            const Bytes block5 = FileParts().resourceBlocks.at(5);
            machine.upgrade.resourceCrcs[5] = Crc16Modbus(block5.data(), block5.size());  // already there
        }
        worker = std::make_unique<CUpgradeWorker>();
        worker->SetProgressCallback([this, w = worker.get()] {
            std::lock_guard lock(m_Lock);
            const std::string text = w->StatusText();
            if (m_Statuses.empty() || m_Statuses.back() != text)
                m_Statuses.push_back(text);
        });
        worker->SetMessageCallback([this](const std::string& text) {
            std::lock_guard lock(m_Lock);
            m_Messages.push_back(text);
        });
        worker->SetLearningCallback([this] { ++m_LearningCalls; });
    }

    std::string WriteUpgradeFile(const UpgradeFileParts& parts, const char* name = "machine.upg")
    {
        const std::string path = folder.File(name);
        testsupport::WriteFile(path, BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes);
        return path;
    }

    // Runs a whole upgrade from parts; the final status.
    std::string Upgrade(const UpgradeFileParts& parts)
    {
        EXPECT_TRUE(worker->StartUpgrade(WriteUpgradeFile(parts), channel));
        EXPECT_TRUE(WaitFor([this] { return !worker->IsUpgrading(); }));
        return worker->StatusText();
    }

    std::vector<std::string> Statuses()
    {
        std::lock_guard lock(m_Lock);
        return m_Statuses;
    }

    std::vector<std::string> Messages()
    {
        std::lock_guard lock(m_Lock);
        return m_Messages;
    }

    std::vector<std::uint16_t> ReceivedCodes() const
    {
        std::vector<std::uint16_t> codes;
        for (const auto& frame : server.Received())
            codes.push_back(frame.header.code);
        return codes;
    }

    template <typename F>
    auto OnMachine(F f)
    {
        std::lock_guard lock(machine.lock);
        return f(machine);
    }

    // What the callbacks record; declared before the worker, whose threads
    // call them until it is gone.
    std::mutex m_Lock;
    std::vector<std::string> m_Statuses;
    std::vector<std::string> m_Messages;
    std::atomic<int> m_LearningCalls{0};

    testsupport::TempFolder folder;
    MachineState machine;
    machinesim::CommandServer server;
    CCommandChannel channel;
    std::unique_ptr<CUpgradeWorker> worker;
};

TEST_F(UpgradeWorkerTest, FourStagesUpgradeTheMachineAndSendOnlyChangedBlocks)
{
    const UpgradeFileParts parts = FileParts();
    EXPECT_EQ(Upgrade(parts), kSuccess);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{
                              "新升级方案握手成功",
                              "机器版本信息：DSP: 300, FPGA: 20, ARM: 1100, 显示资源: 80",
                              "升级文件版本信息：DSP: 310, FPGA: 27, ARM: 1205, 显示资源: 88",
                              kDspStage, kFpgaStage, kArmStage, kProgramStage, kSuccess}));
    OnMachine([&](MachineState& m) {
        EXPECT_EQ(m.versions, (std::array<std::uint32_t, 4>{310, 27, 1205, 88}));
        EXPECT_EQ(m.images[command::kDspImage], parts.dsp);
        EXPECT_EQ(m.images[command::kFpgaImage], parts.fpga);
        EXPECT_FALSE(m.inArmUpgrade);
        EXPECT_EQ(m.upgrade.endUpgrades, 1);
        // Block 5 matches the machine's CRC; 1022 and 1023 always go.
        std::set<std::size_t> sent;
        for (const auto& [index, block] : m.upgrade.blocks) {
            sent.insert(index);
            if (index != kCrcBlockEntry) {
                EXPECT_EQ(block, parts.resourceBlocks.at(index)) << index;
            }
        }
        EXPECT_EQ(sent, (std::set<std::size_t>{0, 17, 700, 1021, 1022, 1023}));
        EXPECT_EQ(m.upgrade.blockCounts, std::vector<std::uint16_t>(6, 6));
        // The program, 0xFF-filled to 0x1C000, under the sealed file record.
        Bytes expected(CUpgradeWorker::kArmProgramCapacity, 0xFF);
        std::copy(parts.armProgram.begin(), parts.armProgram.end(), expected.begin());
        VERSION_RECORD record;
        std::memcpy(&record, parts.armVersionData.data(), sizeof record);
        record.word116 = 3;
        record.word120 = 5;
        SealVersionRecord(record, record);
        std::memcpy(expected.data(), &record, sizeof record);
        EXPECT_EQ(m.upgrade.armProgram, expected);
        EXPECT_EQ(m.upgrade.resourceRecord.displaySize, 7);
    });

    // Everything now equal: nothing is sent but the handshake.
    server.ClearReceived();
    EXPECT_EQ(Upgrade(parts), kSuccess);
    EXPECT_EQ(ReceivedCodes(), std::vector<std::uint16_t>{command::kUpgradeHandshake});
    const auto statuses = Statuses();
    const std::vector<std::string> tail(statuses.end() - 7, statuses.end());
    EXPECT_EQ(tail, (std::vector<std::string>{kDspStage, "DSP版本信息一致，不升级DSP", kFpgaStage,
                                              "FPGA版本信息一致，不升级FPGA", kArmStage,
                                              "ARM及显示资源版本信息一致，不升级ARM及显示资源", kSuccess}));
}

TEST_F(UpgradeWorkerTest, AllBlocksMatchingSendsOnlyTheCrcAndRecordBlocks)
{
    UpgradeFileParts parts = FileParts();
    parts.armProgram = test::RandomBytes(CUpgradeWorker::kArmProgramCapacity, 7);  // exactly the limit
    OnMachine([&](MachineState& m) {
        for (const auto& [index, block] : parts.resourceBlocks)
            if (index < kCrcBlockEntry)
                m.upgrade.resourceCrcs[index] = Crc16Modbus(block.data(), block.size());
    });
    EXPECT_EQ(Upgrade(parts), kSuccess);
    OnMachine([](MachineState& m) {
        EXPECT_EQ(m.upgrade.blockCounts, (std::vector<std::uint16_t>{2, 2}));
        EXPECT_EQ(m.upgrade.blocks.size(), 2u);
        EXPECT_EQ(m.versions[2], 1205u);
    });
}

TEST_F(UpgradeWorkerTest, AMachineWithoutTheHandshakeGetsTheOldScheme)
{
    OnMachine([](MachineState& m) { m.upgrade.refuseHandshake = true; });
    const UpgradeFileParts parts = FileParts();
    EXPECT_EQ(Upgrade(parts), kSuccess);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"新升级方案握手失败，采用旧升级方案",
                                                    "升级文件版本信息：DSP: 310, FPGA: 27", kDspStage, kFpgaStage,
                                                    "旧方案无法升级ARM程序及显示屏资源",
                                                    "请咨询技术支持或参考升级说明文档", kSuccess}));
    EXPECT_EQ(ReceivedCodes(), (std::vector<std::uint16_t>{command::kUpgradeHandshake, command::kOldDspImage,
                                                           command::kOldFpgaImage}));
    OnMachine([&](MachineState& m) {
        EXPECT_EQ(m.images[command::kOldDspImage], parts.dsp);
        EXPECT_EQ(m.versions, (std::array<std::uint32_t, 4>{310, 27, 1100, 80}));
    });
}

// Each failure ends the upgrade with its text and leaves the machine out of
// upgrade mode; 0x0919 goes out exactly when 0x0924 had been accepted.
struct FailureCase {
    const char* name;
    std::function<void(MachineState&, machinesim::CommandServer&, UpgradeFileParts&)> setup;
    std::string finalStatus;
    bool endsUpgradeMode;
};

std::vector<FailureCase> FailureCases()
{
    auto forced = [](std::uint16_t code, int status) {
        return [code, status](MachineState& m, machinesim::CommandServer&, UpgradeFileParts&) {
            m.forcedStatus[code] = kStatus(status);
        };
    };
    auto fault = [](std::uint16_t code, CommandFault f) {
        return [code, f](MachineState&, machinesim::CommandServer& s, UpgradeFileParts&) { s.InjectFault(f, code); };
    };
    using namespace command;
    return {
        {"DSP flash error", forced(kDspImage, -2), "DSP升级失败：Flash烧写出错，升级失败！", false},
        {"DSP conversion", forced(kDspImage, -4), "DSP升级失败：升级文件转换失败！", false},
        {"DSP unknown error", forced(kDspImage, -9), "DSP升级失败：不明原因错误，升级失败！", false},
        {"DSP link dropped", fault(kDspImage, CommandFault::DropMidReply), "DSP升级失败：升级数据发送失败！", false},
        {"FPGA check", forced(kFpgaImage, -5), "FPGA升级失败：校验失败，升级失败！", false},
        {"FPGA link dropped", fault(kFpgaImage, CommandFault::CutShort), "FPGA升级失败：升级数据发送失败！", false},
        {"query failed", fault(kQueryArmUpgrade, CommandFault::DropMidReply), "ARM升级失败：升级指令发送失败！",
         false},
        {"display not connected",
         [](MachineState& m, machinesim::CommandServer&, UpgradeFileParts&) { m.armUpgradeBytes[2] = 0x80; },
         "ARM升级失败：请检查屏是否连好！", false},
        {"DSP newer than the tool",
         [](MachineState& m, machinesim::CommandServer&, UpgradeFileParts&) { m.armUpgradeBytes[1] = 2; },
         "ARM升级失败：当前升级软件与DSP版本不适配，请联系技术人员获取最新升级软件！", false},
        {"DSP too old",
         [](MachineState& m, machinesim::CommandServer&, UpgradeFileParts&) { m.armUpgradeBytes[1] = 0; },
         "ARM升级失败：当前DSP版本陈旧，请重启机器后重试！", false},
        {"0x0924 reply lost", fault(kEnterArmUpgrade, CommandFault::CutShort),
         "ARM升级失败：升级指令发送失败，请检查网络！", true},
        {"version block lost", fault(kReadVersionBlock, CommandFault::DropMidReply),
         "ARM升级失败：版本信息获取失败，请重试！", true},
        {"version block digest", fault(kReadVersionBlock, CommandFault::BadDigest),
         "ARM升级失败：MD5校验失败，请重试！", true},
        {"display size differs",
         [](MachineState& m, machinesim::CommandServer&, UpgradeFileParts&) {
             m.upgrade.armRecord = MachineRecord("1100", 5);
         },
         "机器显示屏尺寸：5，升级文件适配尺寸：7", true},
        {"resource block refused", forced(kResourceBlock, 1), "第三阶段升级失败：烧写失败，请重试！", true},
        {"resource block link dropped", fault(kResourceBlock, CommandFault::DropMidReply),
         "第三阶段升级失败：烧写失败，请重试！", true},
        {"ARM program refused", forced(kArmProgram, 1), "ARM升级失败：烧写失败，请重试！", true},
        {"ARM program link dropped", fault(kArmProgram, CommandFault::CutShort), "ARM升级失败：烧写失败，请重试！",
         true},
        {"ARM program one byte too long",
         [](MachineState&, machinesim::CommandServer&, UpgradeFileParts& p) {
             p.armProgram = test::RandomBytes(CUpgradeWorker::kArmProgramCapacity + 1, 8);
         },
         "ARM升级失败：升级文件读取失败，请重新选择或联系技术人员！", true},
        {"ARM header refused", forced(kArmHeader, 2), "ARM资源升级失败：程序烧写失败，请重试！", true},
    };
}

TEST_F(UpgradeWorkerTest, EachFailureStopsWithItsTextAndLeavesUpgradeMode)
{
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        UpgradeFileParts parts = FileParts();
        OnMachine([&](MachineState& m) {
            m.forcedStatus.clear();
            m.versions = {300, 20, 1100, 80};
            m.armUpgradeBytes = {1, 1, 0};
            m.upgrade.armRecord = MachineRecord("1100", 7);
            m.upgrade.endUpgrades = 0;
            c.setup(m, server, parts);
        });
        server.ClearReceived();
        EXPECT_EQ(Upgrade(parts), c.finalStatus);
        const auto codes = ReceivedCodes();
        const bool ended = std::find(codes.begin(), codes.end(), command::kEndUpgrade) != codes.end();
        EXPECT_EQ(ended, c.endsUpgradeMode);
        OnMachine([](MachineState& m) { EXPECT_FALSE(m.inArmUpgrade); });
        if (std::string(c.name) == "display size differs") {
            const auto statuses = Statuses();
            EXPECT_EQ(statuses[statuses.size() - 2], "ARM资源升级失败：显示屏尺寸不适配！");
        }
    }
}

TEST_F(UpgradeWorkerTest, AMachineThatNeverReachesState9IsTakenOutOfUpgradeMode)
{
    OnMachine([](MachineState& m) { m.upgrade.pollsToReady = -1; });
    EXPECT_EQ(Upgrade(FileParts()), "ARM升级失败：ARM无响应，请检查网络或联系技术人员！");
    OnMachine([](MachineState& m) {
        EXPECT_FALSE(m.inArmUpgrade);
        EXPECT_EQ(m.upgrade.endUpgrades, 1);
    });
}

TEST_F(UpgradeWorkerTest, NothingElseStartsWhileAnUpgradeRuns)
{
    server.SetReplyDelay(1500ms);
    server.InjectFault(CommandFault::LateReply, command::kDspImage);
    const std::string path = WriteUpgradeFile(FileParts());
    ASSERT_TRUE(worker->StartUpgrade(path, channel));
    EXPECT_FALSE(worker->StartUpgrade(path, channel));
    EXPECT_FALSE(worker->StartAdaptiveLearning(channel));
    EXPECT_FALSE(worker->StartTapeLearning(channel));
    EXPECT_TRUE(WaitFor([this] { return !worker->IsUpgrading(); }));
    EXPECT_EQ(worker->StatusText(), kSuccess);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"正在升级，请勿重复点击“升级”按钮！",
                                                    "正在进行升级操作，无法进行学习训练！",
                                                    "正在进行升级操作，无法进行学习训练！"}));
    EXPECT_EQ(worker->AdaptiveResult(), -1);
}

TEST_F(UpgradeWorkerTest, FilesThatCannotBeLoadedStartNothing)
{
    const std::string missing = folder.File("missing.upg");
    const std::string broken = folder.File("broken.upg");
    Bytes bytes = BuildUpgradeFile(FileParts(), DefaultUpgradeFileKey).bytes;
    bytes[5000] ^= 0x01;
    testsupport::WriteFile(broken, bytes);
    const std::string huge = folder.File("huge.upg");
    testsupport::WriteFile(huge, Bytes{});
    std::filesystem::resize_file(huge, CUpgradeWorker::kWorkBufferSize + 1);
    const std::string folderPath = folder.Path().string();

    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "打开点钞机升级文件失败！"},
        {broken, "点钞机升级文件不正确！"},
        {huge, "点钞机升级文件读取失败！"},
        {folderPath, "点钞机升级文件读取失败！"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_FALSE(worker->StartUpgrade(path, channel)) << path;
        EXPECT_FALSE(worker->IsUpgrading());
        EXPECT_EQ(Messages().back(), message) << path;
    }
    EXPECT_TRUE(server.Received().empty());
}

TEST_F(UpgradeWorkerTest, TheUpgradeFileKeyIsTheCallersChoice)
{
    Rc4Key key = DefaultUpgradeFileKey;
    key[0] ^= 0x5A;
    const std::string path = folder.File("other-key.upg");
    testsupport::WriteFile(path, BuildUpgradeFile(FileParts(), key).bytes);
    EXPECT_FALSE(worker->LoadFile(path));
    worker->SetUpgradeFileKey(key);
    EXPECT_TRUE(worker->LoadFile(path));
}

TEST_F(UpgradeWorkerTest, LearningRunsGiveTheirRepliesAndResults)
{
    OnMachine([](MachineState& m) { m.learningDelay = 300ms; });
    ASSERT_TRUE(worker->StartAdaptiveLearning(channel));
    EXPECT_FALSE(worker->StartTapeLearning(channel));
    ASSERT_TRUE(WaitFor([this] { return m_LearningCalls == 1; }));
    EXPECT_EQ(worker->LearningMode(), 0);
    EXPECT_EQ(worker->AdaptiveResult(), 0);
    EXPECT_EQ(worker->AdaptiveReply(), OnMachine([](MachineState& m) { return m.adaptiveLearning; }));
    EXPECT_EQ(Messages(), std::vector<std::string>{"正在进行学习，无法开始新的学习训练！"});

    ASSERT_TRUE(worker->StartTapeLearning(channel));
    ASSERT_TRUE(WaitFor([this] { return m_LearningCalls == 2; }));
    EXPECT_EQ(worker->LearningMode(), 1);
    EXPECT_EQ(worker->TapeResult(), 0);
    EXPECT_EQ(worker->TapeReply(), OnMachine([](MachineState& m) { return m.tapeLearning; }));

    worker->AbortTapeLearning();
    EXPECT_EQ(worker->TapeResult(), -1);
    server.InjectFault(CommandFault::DropMidReply, command::kAdaptiveLearning);
    ASSERT_TRUE(worker->StartAdaptiveLearning(channel));
    ASSERT_TRUE(WaitFor([this] { return m_LearningCalls == 3; }));
    EXPECT_LT(worker->AdaptiveResult(), 0);
}

TEST_F(UpgradeWorkerTest, ClosingCancelsALearningRun)
{
    OnMachine([](MachineState& m) { m.learningDelay = 100s; });
    ASSERT_TRUE(worker->StartTapeLearning(channel));
    ASSERT_TRUE(WaitFor([this] { return !server.Received().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(m_LearningCalls, 1);
}

TEST_F(UpgradeWorkerTest, ClosingDuringAnUpgradeEndsItProperly)
{
    server.SetReplyDelay(500ms);
    server.InjectFault(CommandFault::LateReply, command::kResourceBlock, 2);
    ASSERT_TRUE(worker->StartUpgrade(WriteUpgradeFile(FileParts()), channel));
    ASSERT_TRUE(WaitFor([this] {
        const auto codes = ReceivedCodes();
        return std::find(codes.begin(), codes.end(), command::kResourceBlock) != codes.end();
    }));
    worker.reset();
    OnMachine([](MachineState& m) {
        EXPECT_FALSE(m.inArmUpgrade);
        EXPECT_EQ(m.upgrade.endUpgrades, 1);
        EXPECT_TRUE(m.upgrade.armProgram.empty()) << "nothing after the close";
    });
}

}  // namespace
}  // namespace ostrevan
