#pragma once
// Masking secrets in a trace text before it is written anywhere.

#include <QString>

// The text with "***" in place of every secret in it:
// - the value of a key named like a secret (password, passwd, pwd, sign, signature, sig,
//   token, ticket, session, secret, key, auth, authorization, cookie(s), pin,
//   credential(s), in any letter case and within a longer name such as access_token,
//   SignKey or X-Auth, but not as the start of a longer lower-case word such as "Keyboard"
//   or "Author"), written "key":"value" (JSON, escaped quotes inside the value included,
//   also JSON quoted again inside a JSON string), key=value, key:value or in a query
//   string; as a header line ("Authorization: Bearer t", "Cookie: a=1; b=2") the value of
//   an authorization or cookie runs to the end of the line;
// - the user information of an address, split as downloads split it: the password of
//   scheme://user:password@host (user kept), the whole of scheme://user@host.
QString MaskSecrets(const QString& text);
