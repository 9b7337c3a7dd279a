// The operating system and processor names of this build, spelled the way release manifests
// name platforms.
#pragma once

#include <string_view>

namespace bk::buildinfo {

#if defined(_WIN32)
inline constexpr std::string_view kBuildOS = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kBuildOS = "darwin";
#elif defined(__linux__)
inline constexpr std::string_view kBuildOS = "linux";
#elif defined(__FreeBSD__)
inline constexpr std::string_view kBuildOS = "freebsd";
#else
inline constexpr std::string_view kBuildOS = "unknown";  // no release is ever published for it
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kBuildArch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kBuildArch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view kBuildArch = "386";
#elif defined(__arm__)
inline constexpr std::string_view kBuildArch = "arm";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

}  // namespace bk::buildinfo
