// Landlock, the kernel's sandboxing for unprivileged programs: what this kernel offers, and the
// two rule sets the launchers put themselves under before they become the session's program
// (the scoping of abstract unix sockets and signals; the fence on TCP ports and named sockets).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::platform {

// The ABI that scopes abstract unix sockets and signals to the sandbox.
inline constexpr int kLandlockScopingAbi = 6;

// The Landlock ABI the kernel offers (0 without Landlock); QUOBEL_LANDLOCK_ABI, when set, caps
// it (tests pretend an older kernel).
int landlock_abi();

// Whether this kernel's Landlock can fence named unix sockets (connect and send).
bool landlock_fences_unix_sockets();
// Whether it has network rules (TCP connect by port).
bool landlock_fences_tcp();

// No new privileges, then this process and what it starts may reach no abstract unix socket and
// signal no process outside. False, with `why`, when it cannot be done.
bool landlock_scope_self(std::string& why);

// No new privileges, then this process and what it starts may connect by TCP only to `ports`
// (where the kernel has network rules) and reach named unix sockets only beneath
// `socket_folders` (where it can fence them; a folder that is not there is skipped). Nothing is
// done where the kernel has neither kind of rule. False, with `why`, when it cannot be done.
bool landlock_fence(const std::vector<std::uint16_t>& ports,
                    const std::vector<std::filesystem::path>& socket_folders, std::string& why);

}  // namespace tavrin::platform
