#pragma once

// The dated folders the station keeps under <base>/ErrorData and
// <base>/WholeImg: at start-up every subfolder but the retained days goes.

#include <string>
#include <vector>

namespace ostrevan {

// Deletes, recursively, every subfolder of <base>/<name> whose name is not
// in retained. Plain files and symbolic links there stay, and nothing is
// followed through a link: a <base>/<name> that is itself a link, that
// does not resolve to a folder directly under <base>, or a base that is
// empty or the root, deletes nothing. Returns the folders deleted.
std::vector<std::string> DeleteOtherDatedFolders(const std::string& base, const std::string& name,
                                                 const std::vector<std::string>& retained);

}  // namespace ostrevan
