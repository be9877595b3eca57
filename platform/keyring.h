#pragma once

#include <QString>
#include <optional>

#include "platform/result.h"

namespace quenvaro {

// The secret key of an app ID in the desktop's keyring (the Secret Service on Linux, the
// Credential Manager on Windows), under the service "quenvaro" with the app ID as the account
// (on Windows, whose entries have one name only, under "quenvaro/<app ID>").
// The keyring answers asynchronously; each call waits for its answer while the event loop
// keeps turning, so the windows keep painting and taking input meanwhile.

// The stored secret, nothing when none is stored for the app ID, or a failure with the reason
// when no keyring answered (none runs, it refused, or the program is quitting).
Result<std::optional<QString>> readKeyringSecret(const QString& appid);

enum class KeyringTask { Reading, Storing };

// "已取消，密钥未保存": the failure of a store whose prompt the user cancelled.
QString keyringStoreCancelled();

// The reason, in Chinese, for a keyring job that failed with the keyring library's error code
// and its own (English, translated or D-Bus) words: a prompt that the user cancelled becomes
// keyringStoreCancelled() when storing.
QString keyringFailureWords(int error, const QString& reason, KeyringTask task);

// Stores the secret for the app ID, replacing one stored before; a failure with the reason
// when no keyring took it.
Result<QString> storeKeyringSecret(const QString& appid, const QString& secret);

}  // namespace quenvaro
