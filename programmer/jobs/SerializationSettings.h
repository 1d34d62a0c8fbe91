#pragma once

// The serialisation library's switch and path, as the settings file keeps
// them.

#include <string>

namespace brimvo {

class PrivateProfile;

inline constexpr const char* SerializationSection = "fmSerialization";

struct SerializationSettings {
    int cbEnableSerialization = 0;
    std::string edBrimvoDllFileName;
};

SerializationSettings ReadSerializationSettings(const PrivateProfile& profile);
void WriteSerializationSettings(PrivateProfile& profile, const SerializationSettings& settings);

// A library is loaded by its full path only: a bare or relative name would
// be looked for along the library search path. Empty is allowed (the call
// then fails and programming goes on).
bool LibraryPathAccepted(const std::string& path);

}  // namespace brimvo
