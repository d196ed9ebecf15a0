// -----------------------------------------------------------------------------
// File: secret_value.h
// -----------------------------------------------------------------------------
//
// Which values the masks by key name hide. A key name says where a secret
// may stand, not that one stands there: configs and answers put literals
// there ("next_token": null), the name of the variable that holds the
// secret (env_key = "LUMORA_API_KEY", token = "$CORP_TOKEN"), and, under a
// generic name ending in "_key" or "_token", ordinary data (sort_key:
// created_at, a paging cursor). These tests keep such values in view while
// the values that can be secrets stay masked.
//
// Example:
//
//   CanBeSecret("hunter2");                               // true
//   CanBeSecret("LUMORA_API_KEY");                        // false: a variable's name
//   CanBeSecretUnder("refresh_token", "expired");         // false: prose
//   LooksLikeCredential("stripe_key", "sk_live_4eC39Hq");  // true
//   LooksLikeCredential("sort_key", "created_at");        // false

#ifndef LUMORA_DOCTOR_SRC_REDACTION_SECRET_VALUE_H_
#define LUMORA_DOCTOR_SRC_REDACTION_SECRET_VALUE_H_

#include <string_view>

namespace lumora_doctor::redaction {

// Whether `value`, found after a key that names a secret (password,
// api_key, token, ...), can be one. Quotes, backquotes, a leading "[" or
// "(" and a trailing ";", ",", ")" or "]" around it are not part of it.
// False for the literals null, true, false, none, nil and undefined (any
// case), for the name of a variable: upper-case words joined by "_"
// (LUMORA_API_KEY), "$NAME" in capitals, "${name}", "%name%" and a
// template's "{name}", for what a shell puts there when it runs the line:
// a command's output ("$(gh auth token)", backquotes) or a variable with an
// empty default, one that cannot be a secret ("${LUMORA_API_KEY:-}") or an
// error message ("${LUMORA_API_KEY:?set it}"), and for code that fetches
// the value, as a traceback quotes it: a call or index of a dotted name
// ("os.environ[", "getpass.getpass()") or a dotted name ending in a
// variable's name ("process.env.LUMORA_API_KEY"). True for anything else,
// ordinary words included (a password may be one).
bool CanBeSecret(std::string_view value);

// CanBeSecret, for a value found after `key`, and, unless the key names
// what a person chooses (its name holds "pass" or "secret": a password, a
// passphrase, a client secret), not one plain word, which no service issues
// as a token or key and which is prose in a log: "refresh token: expired".
// A plain word is one of letters in lower case or with a capital first,
// a "." after it included.
bool CanBeSecretUnder(std::string_view key, std::string_view value);

// Whether `value`, after the word Bearer or Basic outside an authorization
// header, can be the credential of one: not one word of letters in lower
// case or with a capital first, which is prose ("Using basic
// authentication", "missing bearer Credentials").
bool CanBeHttpCredential(std::string_view value);

// Whether `value`, found after a key of a generic name such as stripe_key,
// slack_token or hf-token, looks like a credential: CanBeSecret, at least 8
// characters, and not words (letters without digits, each run between ".",
// "_", "-", "/" and ":" in lower case, in capitals, or words run together
// with a capital each, as in createdAt). And `key` names no data key nor
// paging cursor: none of its words ("_", "-" or "." between them, any case) is
// cache, sort, routing, partition, foreign, idempotency, hash, range,
// public, next, prev, previous, page, continuation, pagination or cursor
// (not "primary": a cloud's primary key is a secret, and a table's names
// columns, which are words).
bool LooksLikeCredential(std::string_view key, std::string_view value);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_SECRET_VALUE_H_
