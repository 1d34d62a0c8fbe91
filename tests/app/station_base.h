#pragma once

// A station base in a temporary folder (config/config.ini pointing at a
// simulated machine on 127.0.0.1, the scheme file) and the simulated
// machine's two network servers, which a test can stop and start again on
// the same ports.

#include <memory>
#include <string>

#include "TestFiles.h"
#include "command_server.h"
#include "data_server.h"
#include "machine_state.h"

namespace stationtest {

class SimulatedMachine {
public:
    SimulatedMachine();
    ~SimulatedMachine();

    void StopNetwork();
    void StartNetwork();

    int CommandPort() const { return m_CommandPort; }
    int DataPort() const { return m_DataPort; }
    machinesim::CommandServer& Commands() { return *m_Commands; }
    machinesim::DataServer& Data() { return *m_Data; }
    // Requests of code the command server has seen.
    int Requests(std::uint16_t code) const;

    machinesim::MachineState state;

private:
    std::unique_ptr<machinesim::CommandServer> m_Commands;
    std::unique_ptr<machinesim::DataServer> m_Data;
    int m_CommandPort = 0;
    int m_DataPort = 0;
};

class StationBase {
public:
    // config.ini for the machine; scheme "标准" from the sample scheme file
    // unless another name is given.
    StationBase(const SimulatedMachine& machine, const std::string& scheme = "标准");
    ~StationBase();

    std::string Path() const { return m_Folder.Path().string(); }
    std::string ConfigFile() const { return m_Folder.File("config/config.ini"); }

private:
    testsupport::TempFolder m_Folder;
};

}  // namespace stationtest
