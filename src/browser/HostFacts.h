#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::browser {

// What of the machine decides the flags Chromium needs to start on it: whether it may keep its
// sandbox, and whether /dev/shm holds enough for the memory its processes share. Read at each
// launch; the flags follow from the facts alone, so that every case can be tried anywhere.
struct HostFacts {
  // Chromium refuses to start as root with its sandbox.
  bool root = false;
  // A container manager marked the system as a container (see marked_as_container).
  bool container = false;
  // The sandbox's own namespaces (user, process ids, network) can be made and used here. Probed
  // in a container only: elsewhere the person's system decides, and its rules stand.
  bool sandbox_namespaces = true;
  // Free space of /dev/shm, where Chromium keeps the memory its processes share; none where it
  // is missing or cannot be read.
  std::optional<std::uint64_t> shm_free_bytes;

  // Below this (a container's /dev/shm has 64 MiB by default) a busy tab runs out of shared
  // memory and crashes; Chromium then keeps that memory in the temporary folder instead.
  static constexpr std::uint64_t kSmallShmBytes = std::uint64_t{512} << 20;

  // The sandbox is left off because this container cannot make its namespaces or use them (a
  // seccomp filter, every capability dropped): the container's own walls stand in for it.
  bool sandbox_left_to_container() const { return !root && container && !sandbox_namespaces; }
  // The flags these facts call for, in a fixed order: "--no-sandbox" as root or when
  // sandbox_left_to_container, "--disable-dev-shm-usage" when /dev/shm is small or missing.
  std::vector<std::string> chromium_flags() const;

  // This machine's, read now.
  static HostFacts of_this_machine();

  // Whether `system_root` is marked as a container: Docker's /.dockerenv, Podman's
  // /run/.containerenv, or the variable `container` (`container_variable`, null when unset)
  // set to a name, as systemd-nspawn, Podman and LXC set it and as an image may set it for
  // the runtimes that mark nothing (containerd under Kubernetes).
  static bool marked_as_container(const std::filesystem::path& system_root,
                                  const char* container_variable);
  // Whether Chromium's sandbox can work here: CAP_SYS_CHROOT is in the capability bounding set,
  // and a child of this process can make the namespaces the sandbox makes and map its own user
  // into them (a child is forked to try, and waited for).
  static bool can_make_sandbox_namespaces();
};

}  // namespace quarn::browser
