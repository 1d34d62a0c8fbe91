#include "SerializationSettings.h"

#include "PrivateProfile.h"

namespace brimvo {

SerializationSettings ReadSerializationSettings(const PrivateProfile& profile)
{
    SerializationSettings s;
    s.cbEnableSerialization = profile.ReadInteger(SerializationSection, "cbEnableSerialization", 0) != 0 ? 1 : 0;
    s.edBrimvoDllFileName = profile.ReadString(SerializationSection, "edBrimvoDllFileName", "");
    return s;
}

void WriteSerializationSettings(PrivateProfile& profile, const SerializationSettings& s)
{
    profile.WriteInteger(SerializationSection, "cbEnableSerialization", s.cbEnableSerialization != 0 ? 1 : 0);
    profile.WriteString(SerializationSection, "edBrimvoDllFileName", s.edBrimvoDllFileName);
}

bool LibraryPathAccepted(const std::string& path)
{
    return path.empty() || path.front() == '/';
}

}  // namespace brimvo
