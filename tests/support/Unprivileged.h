#pragma once
// Checks of what a user without special rights may do. Root reads every file, so as
// root such a check runs in a child process that has dropped to nobody.
#include <filesystem>
#include <functional>
#include <string>

namespace tagsmith::testing {

// Runs `body` as a user without special rights and gives back what it returned: as
// root, in a forked child that has become nobody (uid and gid 65534, no supplementary
// groups); otherwise right here. When the child cannot drop root or fails, the answer
// says so, so it never equals what a check expects.
std::string AsUnprivileged(const std::function<std::string()>& body);

// Makes `path` belong to the user AsUnprivileged runs as (nobody under root; as any
// other user it is theirs already), so its owner's permission bits are the ones that count.
void GiveToUnprivileged(const std::filesystem::path& path);

// Lets that user search and list `path` (a test's own folder is the owner's alone).
void LetUnprivilegedIn(const std::filesystem::path& path);

}  // namespace tagsmith::testing
