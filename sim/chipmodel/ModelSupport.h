#pragma once

// Small pieces both chip models use.

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace chipmodel {

inline std::string Hex(std::uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Setting a model up cannot fail but through a broken unicorn.
inline void Check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace chipmodel
