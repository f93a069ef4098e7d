// A forked child in a mount namespace of its own, with small tmpfs mounts that vanish
// with it: the place where the kernel itself refuses a run (a full device, a read-only
// mount, missing rights) without touching anything outside.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/acl.h>
#include <sys/types.h>
#include <vector>

namespace corvane::test {

struct Sandbox {
    std::string files; // the chosen files' mount
    std::string logs;  // a mount of its own for logs and anything the run must not touch
};

struct SandboxOptions {
    std::size_t filesBytes = 4 << 20;
    std::size_t logsBytes = 1 << 20;
    int secondsAllowed = 60; // a child still running then is taken to block
};

// Runs `body` in the child. GoogleTest failures there fail the calling test. Returns
// why the machine refused the sandbox, for the calling test to skip with.
std::optional<std::string> RunInSandbox(const SandboxOptions& options,
                                        const std::function<void(const Sandbox&)>& body);

// Inside a body: ends the child, and the calling test skips with `reason`.
[[noreturn]] void SkipSandbox(const std::string& reason);

// Inside a body: runs `part` in a child of its own that has given up root for good,
// as the user nobody with no capabilities and no supplementary groups. Returns once it
// has ended; its GoogleTest failures fail the calling test. The body goes on as root,
// and can look at what the part left.
void AsNobody(const std::function<void()>& part);

// Inside a body: the same as user `uid` with primary group `gid` and the supplementary
// `groups` alone.
void AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
            const std::function<void()>& part);

// Inside a body: makes the mount at `folder` read-only from now on.
void RemountReadOnly(const std::string& folder);

// Whether `uid` with the one group `gid` can open the file for reading: asked of the
// kernel, which weighs mode and ACL alike.
bool CanRead(const std::string& path, uid_t uid, gid_t gid);

// Inside a body: gives the file the ACL of `type` written as text; where the file system
// keeps no ACLs the calling test skips.
void SetAcl(const std::string& path, acl_type_t type, const char* text);

} // namespace corvane::test
