/*
 * Collects option names such as -v or --part from text; ManualPageOptions first reduces a roff
 * manual page to the plain text of its OPTIONS sections and hands that to OptionsNamed.
 */
#include "ManualOptions.h"

#include <regex>
#include <sstream>

namespace testsupport {

std::set<std::string> OptionsNamed(const std::string& text)
{
    // An option must follow the start, whitespace or one of [ ( , | " so a hyphen inside a word
    // does not count.
    static const std::regex option(R"((?:^|[\s\[(,|"])(--?[A-Za-z][A-Za-z0-9-]*))");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        options.insert((*it)[1].str());
    return options;
}

std::set<std::string> ManualPageOptions(const std::string& roff)
{
    static const std::regex fontChange(R"(\\f[BIRP])");
    std::istringstream lines(roff);
    std::string line;
    std::string section;
    bool inOptions = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inOptions = line.find("OPTIONS") != std::string::npos;
            continue;
        }
        if (!inOptions)
            continue;
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") == 0) {
                plain += '-';
                ++i;
            } else {
                plain += line[i];
            }
        }
        // Font escapes are removed, so "\fB\-v\fR" ends as "-v".
        section += std::regex_replace(plain, fontChange, "") + '\n';
    }
    return OptionsNamed(section);
}

}  // namespace testsupport
