#pragma once

// Runs a step of a test as a user without privileges, so that a refused
// permission can be seen for real: CI runs the tests as root, whom no file
// mode stops.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// Runs body in a child process as the user nobody (group nogroup, no other
// groups) and returns the text it gave back. Nothing when this process is
// not root and cannot become another user; throws std::runtime_error when
// the child fails or has not finished within a minute.
std::optional<std::string> RunAsNobody(const std::function<std::string()>& body);

// The same as the user uid with the group gid and the further groups, which
// need not exist.
std::optional<std::string> RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                     const std::function<std::string()>& body);

}  // namespace testsupport
