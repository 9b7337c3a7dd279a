// Every label the formats use. Binding labels go through Binding; HKDF labels are only ever HKDF
// info (after the label prefix, without fields).
#pragma once

#include <string_view>

namespace bk::vault::label {

// Binding labels.
inline constexpr std::string_view kCliLogin = "cli-login";
inline constexpr std::string_view kCliLoginCode = "cli-login-code";
inline constexpr std::string_view kFingerprint = "fingerprint";
inline constexpr std::string_view kKeyBinding = "key-binding";
inline constexpr std::string_view kGrantSignature = "grant-signature";
inline constexpr std::string_view kEnvironmentKeyUser = "environment-key/user";
inline constexpr std::string_view kOrgKey = "org-key";
inline constexpr std::string_view kOrgPrivateKey = "org-private-key";
inline constexpr std::string_view kEnvironmentKeyOrg = "environment-key/org";
// Fields: environment id, key version, item id.
inline constexpr std::string_view kItemKey = "item-key";
// Fields: item id, revision.
inline constexpr std::string_view kItemData = "item-data";
// Fields: environment id, key version, token id, creator's user id. The creator is named because a
// base step is proven by that user's signature.
inline constexpr std::string_view kEnvironmentKeyMachine = "environment-key/machine";
// Same fields without the creator, since a link is proven by the previous key.
inline constexpr std::string_view kEnvironmentKeyMachineLink = "environment-key/machine-link";

// HKDF labels.
inline constexpr std::string_view kOrgPrivateKeyWrap = "org/private-key-wrap";
// Derived from the same environment key as the name index; the differing labels keep the two keys
// apart.
inline constexpr std::string_view kItemKeyWrap = "environment/item-key-wrap";
inline constexpr std::string_view kNameIndex = "environment/name-index";
inline constexpr std::string_view kMachineLink = "environment/machine-link";
// Splits one token secret with the next label: this half becomes the X25519 private key, the other
// the bearer token.
inline constexpr std::string_view kMachineEncryption = "machine/encryption";
inline constexpr std::string_view kMachineAuth = "machine/auth";
inline constexpr std::string_view kPinCheck = "pin-check";

}  // namespace bk::vault::label
