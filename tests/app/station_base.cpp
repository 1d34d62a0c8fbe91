/*
 * Provides two test fixtures: a simulated machine whose command and data servers listen on
 * loopback ports, and a temporary station base folder whose config.ini points at those ports. The
 * machine must be built first, because StationBase reads its ports when writing config.ini.
 * StopNetwork and StartNetwork destroy the servers and recreate them on the remembered ports, so
 * the written config stays valid. StationBase redirects the program's base folder for its own
 * lifetime.
 */
#include "station_base.h"

#include <filesystem>

#include "station_folders.h"

namespace stationtest {

namespace fs = std::filesystem;

SimulatedMachine::SimulatedMachine()
{
    // Port 0 lets the system choose a free port. The actual ports are read back below and kept for
    // StartNetwork.
    m_Commands = std::make_unique<machinesim::CommandServer>(state, "127.0.0.1", 0);
    m_Data = std::make_unique<machinesim::DataServer>("127.0.0.1", 0);
    m_CommandPort = m_Commands->Port();
    m_DataPort = m_Data->Port();
}

SimulatedMachine::~SimulatedMachine() = default;

void SimulatedMachine::StopNetwork()
{
    // After this, Requests returns 0. Commands() and Data() must not be called until StartNetwork,
    // because they dereference these pointers.
    m_Commands.reset();
    m_Data.reset();
}

void SimulatedMachine::StartNetwork()
{
    // The stored ports are reused so that the ports in config.ini still reach the servers.
    m_Commands = std::make_unique<machinesim::CommandServer>(state, "127.0.0.1", m_CommandPort);
    m_Data = std::make_unique<machinesim::DataServer>("127.0.0.1", m_DataPort);
}

int SimulatedMachine::Requests(std::uint16_t code) const
{
    int count = 0;
    if (m_Commands) {
        for (const auto& frame : m_Commands->Received())
            count += frame.header.code == code ? 1 : 0;
    }
    return count;
}

StationBase::StationBase(const SimulatedMachine& machine, const std::string& scheme)
{
    fs::create_directories(m_Folder.Path() / "config");
    fs::copy_file(fs::path(STATION_GOLDEN_DIR) / "KVXParaConfig_gbk.ini", m_Folder.Path() / "config/KVXParaConfig.ini");
    testsupport::WriteFile(m_Folder.Path() / "config/config.ini",
                           "[SerialOption]\nComName=\n"
                           "[NetworkOption]\nIP Address=127.0.0.1\nIP Mask=255.0.0.0\nIP GateWay=127.0.0.1\n"
                           "[Network Param]\nCMD TCP Port="
                               + std::to_string(machine.CommandPort())
                               + "\nData TCP Port=" + std::to_string(machine.DataPort())
                               + "\n[KVXParaName]\nname=" + scheme + "\n");
    // The destructor passes an empty string to undo this override.
    ostrevan::OverrideBaseFolder(m_Folder.Path().string());
}

StationBase::~StationBase()
{
    ostrevan::OverrideBaseFolder("");
}

}  // namespace stationtest
