#pragma once
// Masking secrets in a trace text before it is written anywhere.

#include <QString>

// The text with "***" in place of every secret in it:
// - the value of a key named like a secret (password, passwd, pwd, sign, token, ticket,
//   session, secret, key, in any letter case and within a longer name such as
//   access_token or SignKey, but not as the start of a longer word such as "Signature"),
//   written "key":"value" (JSON, escaped quotes inside the value included, also JSON
//   quoted again inside a JSON string), key=value, key:value or in a query string;
// - the user information of an address, split as downloads split it: the password of
//   scheme://user:password@host (user kept), the whole of scheme://user@host.
QString MaskSecrets(const QString& text);
