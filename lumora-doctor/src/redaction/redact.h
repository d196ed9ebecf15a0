// -----------------------------------------------------------------------------
// File: redact.h
// -----------------------------------------------------------------------------
//
// Masks credentials and personal data in text that a check quotes from the
// user's machine (environment values, ~/.bunfig.toml, the output of the codex
// install command) and in what the repair rounds let out of the machine.
// Fixed rules, applied in order, each to the result of the one before:
// private key blocks, the private lines of a PuTTY key file, user
// information in URLs, Bearer/Basic credentials, authorization fields,
// secret-named fields (api keys, tokens, passwords, cloud secret access
// keys, the registry's "_auth", yarn's npmAuthToken and npmAuthIdent, a
// kubeconfig's client-key-data, a "*_key" such as stripe_key, ...), GitHub
// tokens, VAR_TOKEN=... assignments, JSON Web Tokens, a container
// registry's "auth" field, .netrc passwords (after whatever a tool put
// before them, in a .netrc only), .pgpass passwords (in a .pgpass only),
// "--password VALUE" options, curl's "-u
// user:password", then e-mail addresses (the first three characters stay)
// and user folders under /Users, /home and C:\Users. A line without any of
// these comes back whole.
//
// A rule by key name masks only a value that can be a secret
// (secret_value.h): not null, true or false, not the name of a variable
// (env_key = "LUMORA_API_KEY" stays) nor what a shell puts there
// (GH_TOKEN=$(gh auth token)), not one plain word after the name of an
// issued credential ("refresh token: expired"; a password may be one),
// and under a generic "*_key" or "*_token" name ("tls.key" too) only a
// value that looks like a credential, never a data key or paging cursor
// (sort_key: created_at, "next_token": "..."). Nor is "passwd" the name of
// a password where it names the account database before a tool's colon:
// a line of it after a path ending in "/passwd" or after a bare "passwd"
// (grep -H, -n and -r: "/etc/passwd:1:root:x:0:0:..."), or a message about
// such a path ("cat: /srv/passwd: Permission denied"). A value is never looked for
// on the line after "KEY=", nor after "key:" when that line holds a key of
// its own (a nested YAML mapping). Bearer and Basic before a plain word are
// prose ("Using basic authentication"), except in an authorization header,
// whose credential goes whatever its scheme ("Token", "Negotiate").
//
// Example:
//
//   Redact("https://me:pw@registry.example/");   // "https://<redacted>@registry.example/"
//   RedactOrUnset(std::nullopt);                  // "(unset)"
//
// The rules are compiled once per process, race-free. Word boundaries are
// those of ASCII word characters. Only the two key rules span lines:
// text masked line by line passes RedactKeyBlocks as a whole first, then
// the ...LineAfterKeyBlocks rules on each line, which do not take the key
// rules again (a line of a masked block that ends in "\r" would read as a
// key body). Text shown line by line as it arrives cannot be masked as a
// whole first: key_block_lines.h takes the key rules through it.

#ifndef LUMORA_DOCTOR_SRC_REDACTION_REDACT_H_
#define LUMORA_DOCTOR_SRC_REDACTION_REDACT_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumora_doctor::redaction {

// The kinds of file a text shows, as far as the doctor knows them: a set,
// for a command may print several files. The rule for .pgpass lines applies
// to text that shows a .pgpass file only: elsewhere a clock time and two
// more colons ("[10:00:02] ERROR: ...") read the same. In text that shows a
// .netrc, a "password" word is followed by its password wherever it stands
// (after the "3:" of grep -n, say); elsewhere only on a line of its own.
enum class FileKind : unsigned { kUnknown = 0, kPgpass = 1, kNetrc = 2 };

constexpr FileKind operator|(FileKind a, FileKind b) {
  return static_cast<FileKind>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Whether the set `kinds` holds `kind`.
constexpr bool Shows(FileKind kinds, FileKind kind) {
  return (static_cast<unsigned>(kinds) & static_cast<unsigned>(kind)) != 0;
}

// `text` with every rule applied; unchanged when no rule matches. Never fails.
std::string Redact(std::string_view text, FileKind kind = FileKind::kUnknown);

// Only the credential rules (all but the e-mail and user-folder ones): for
// text a person reads, who must still recognise their own paths and
// addresses.
std::string RedactCredentials(std::string_view text, FileKind kind = FileKind::kUnknown);

// Only the key rules: each "-----BEGIN ... PRIVATE KEY-----" block keeps
// its first and last line, its body becomes "<redacted>"; a block without
// its end line is masked to the end of `text`. Likewise the lines after a
// PuTTY key file's "Private-Lines: N" up to its "Private-MAC:" line.
std::string RedactKeyBlocks(std::string_view text);

// Redact and RedactCredentials without the private key rule, for a line of
// text that RedactKeyBlocks has masked as a whole.
std::string RedactLineAfterKeyBlocks(std::string_view line, FileKind kind = FileKind::kUnknown);
std::string RedactCredentialsLineAfterKeyBlocks(std::string_view line, FileKind kind = FileKind::kUnknown);

// "(unset)" for an absent value, else Redact of it (the empty text stays
// empty).
std::string RedactOrUnset(const std::optional<std::string>& value);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_REDACT_H_
