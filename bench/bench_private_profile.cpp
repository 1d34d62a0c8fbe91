// Settings files of one section of 1,000 and of 20,000 keys, read and
// written by the station's private-profile layer and by the programmer's:
// a load reads the file, a save writes it back with its last key changed
// (the station's save includes the check that the file reads back as
// meant). The two sizes are measured in turn, round after round, so that a
// busy machine slows them alike. Prints the median of each, and the ratio
// of the 20,000-key figure to the 1,000-key one: a cost linear in the
// file's size gives about 20.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PrivateProfile.h"
#include "private_profile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 11;
constexpr int kSizes[] = {1000, 20000};
constexpr const char* kSection = "Settings";

std::string Key(int n)
{
    return "Key" + std::to_string(n);
}

// "[Settings]" and keys Key0=value 0 ... with the line ends of a Windows file.
void WriteSettings(const std::string& path, int keys)
{
    std::string text = std::string("[") + kSection + "]\r\n";
    for (int n = 0; n < keys; ++n)
        text += Key(n) + "=value " + std::to_string(n) + "\r\n";
    std::ofstream(path, std::ios::binary) << text;
}

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Times {
    std::vector<double> load;
    std::vector<double> save;
};

// One load and one save of the station's file; false when the file does not
// read back with the value written.
bool StationRound(const std::string& path, int keys, int round, Times& times)
{
    const std::string last = Key(keys - 1);
    const std::string value = "round " + std::to_string(round);
    auto start = Clock::now();
    ostrevan::PrivateProfile profile = ostrevan::PrivateProfile::Load(path);
    times.load.push_back(Milliseconds(start));
    profile.SetValue(kSection, last, value);
    start = Clock::now();
    const bool saved = profile.Save(path);
    times.save.push_back(Milliseconds(start));
    return saved && ostrevan::ReadProfileString(path, kSection, last, "", 260) == value;
}

bool ProgrammerRound(const std::string& path, int keys, int round, Times& times)
{
    const std::string last = Key(keys - 1);
    const std::string value = "round " + std::to_string(round);
    auto start = Clock::now();
    brimvo::PrivateProfile profile(path);
    times.load.push_back(Milliseconds(start));
    profile.WriteString(kSection, last, value);
    start = Clock::now();
    try {
        profile.Save();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_private_profile: %s\n", error.what());
        return false;
    }
    times.save.push_back(Milliseconds(start));
    return brimvo::PrivateProfile(path).ReadString(kSection, last, "") == value;
}

void Print(const char* layer, const Times (&times)[2])
{
    double load[2];
    double save[2];
    for (int i = 0; i < 2; ++i) {
        load[i] = Median(times[i].load);
        save[i] = Median(times[i].save);
        std::printf("%s, one section of %5d keys: load %9.3f ms  save %9.3f ms (median of %d)\n", layer,
                    kSizes[i], load[i], save[i], kRounds);
    }
    std::printf("%s, 20000/1000 keys: load %.1f  save %.1f\n", layer, load[1] / load[0], save[1] / save[0]);
}

int Fail(const char* what)
{
    std::fprintf(stderr, "bench_private_profile: %s\n", what);
    return 1;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/bench-private-profile-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return Fail("cannot create a temporary directory");
    const std::filesystem::path dir = pattern;
    Times station[2];
    Times programmer[2];
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        for (int i = 0; i < 2 && ok; ++i) {
            const std::string stationFile = (dir / ("station" + std::to_string(i) + ".ini")).string();
            const std::string programmerFile = (dir / ("programmer" + std::to_string(i) + ".ini")).string();
            if (round == 0) {
                WriteSettings(stationFile, kSizes[i]);
                WriteSettings(programmerFile, kSizes[i]);
            }
            ok = StationRound(stationFile, kSizes[i], round, station[i]) &&
                 ProgrammerRound(programmerFile, kSizes[i], round, programmer[i]);
        }
    }
    std::filesystem::remove_all(dir);
    if (!ok)
        return Fail("a settings file did not read back with the value written");
    Print("station settings file", station);
    Print("programmer settings file", programmer);
    return 0;
}
