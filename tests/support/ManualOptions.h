#pragma once

// The options a program's help and its manual page name, so that a test can
// hold the two to each other.

#include <set>
#include <string>

namespace testsupport {

// The options (-x, --name) a plain text names: words of one or two hyphens
// and a letter that stand after a space, a bracket, a comma or a bar.
std::set<std::string> OptionsNamed(const std::string& text);

// The options a manual page's OPTIONS section names, from the page's roff
// source (\- read as a hyphen, font changes dropped).
std::set<std::string> ManualPageOptions(const std::string& roff);

}  // namespace testsupport
