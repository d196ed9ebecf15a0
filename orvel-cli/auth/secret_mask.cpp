#include "orvel-cli/auth/secret_mask.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

constexpr size_t kNoMatch = std::string_view::npos;
constexpr char32_t kNotACharacter = 0xFFFFFFFF;  // an invalid byte: matched only as it is

// One character of a secret: its code point and its bytes.
struct Unit {
  char32_t cp;
  std::string_view raw;
};

std::vector<Unit> Units(std::string_view secret) {
  std::vector<Unit> out;
  size_t pos = 0;
  while (pos < secret.size()) {
    const size_t start = pos;
    char32_t cp = platform::text::DecodeRune(secret, &pos);
    std::string_view raw = secret.substr(start, pos - start);
    if (cp == 0xFFFD && raw != "\xEF\xBF\xBD") cp = kNotACharacter;
    out.push_back(Unit{cp, raw});
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "uXXXX" at text[at], or -1.
int32_t EscapedUnit(std::string_view text, size_t at) {
  if (at + 5 > text.size() || text[at] != 'u') return -1;
  int32_t unit = 0;
  for (size_t i = at + 1; i < at + 5; ++i) {
    const int v = HexValue(text[i]);
    if (v < 0) return -1;
    unit = unit * 16 + v;
  }
  return unit;
}

size_t Backslashes(std::string_view text, size_t at) {
  size_t n = 0;
  while (at + n < text.size() && text[at + n] == '\\') ++n;
  return n;
}

// The character a short escape letter stands for, or kNotACharacter.
char32_t ShortEscape(char letter) {
  switch (letter) {
    case '"':
    case '/': return static_cast<char32_t>(letter);
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return kNotACharacter;
  }
}

// Where one form of `u` that starts at text[at] ends, or kNoMatch. A run of
// backslashes before an escape is what nesting leaves ("\/" escaped again is
// "\\\/"), so any run is taken.
size_t MatchUnit(std::string_view text, size_t at, const Unit& u) {
  const size_t run = Backslashes(text, at);
  if (run == 0 || u.cp == kNotACharacter) {
    return text.substr(at, u.raw.size()) == u.raw ? at + u.raw.size() : kNoMatch;
  }
  if (u.cp == '\\') return at + run;  // a backslash, escaped to some depth
  const size_t letter = at + run;
  if (letter >= text.size()) return kNoMatch;
  if (text[letter] != 'u') return ShortEscape(text[letter]) == u.cp ? letter + 1 : kNoMatch;
  const int32_t unit = EscapedUnit(text, letter);
  if (u.cp < 0x10000) return unit == static_cast<int32_t>(u.cp) ? letter + 5 : kNoMatch;
  // Beyond the basic plane: two escaped surrogates, the second as deep as the first.
  const char32_t v = u.cp - 0x10000;
  if (unit != static_cast<int32_t>(0xD800 + (v >> 10))) return kNoMatch;
  const size_t second = letter + 5;
  const size_t run2 = Backslashes(text, second);
  if (run2 == 0 || EscapedUnit(text, second + run2) != static_cast<int32_t>(0xDC00 + (v & 0x3FF))) return kNoMatch;
  return second + run2 + 5;
}

size_t MatchSecret(std::string_view text, size_t at, const std::vector<Unit>& units) {
  for (const Unit& u : units) {
    at = MatchUnit(text, at, u);
    if (at == kNoMatch) return kNoMatch;
  }
  return at;
}

// Masks one secret in `text`; false when nothing was found (`*out` untouched).
bool MaskOne(std::string_view text, std::string_view secret, std::string* out) {
  const std::vector<Unit> units = Units(secret);
  const char first[] = {secret.front(), '\\'};
  const std::string_view starts(first, sizeof first);
  std::string masked;
  size_t copied = 0;
  bool found = false;
  for (size_t at = text.find_first_of(starts); at != kNoMatch; at = text.find_first_of(starts, at)) {
    const size_t end = MatchSecret(text, at, units);
    if (end == kNoMatch) {
      ++at;
      continue;
    }
    masked.append(text.substr(copied, at - copied));
    masked.append(kSecretMask);
    copied = at = end;
    found = true;
  }
  if (!found) return false;
  masked.append(text.substr(copied));
  *out = std::move(masked);
  return true;
}

// The secrets worth looking for, longest first, so that a token holding
// another is masked whole.
std::vector<std::string_view> Usable(std::vector<std::string_view> secrets) {
  std::erase_if(secrets, [](std::string_view s) { return s.size() < kMinSecretSize; });
  std::sort(secrets.begin(), secrets.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return secrets;
}

std::string MaskText(std::string_view text, const std::vector<std::string_view>& usable) {
  std::string out(text);
  for (std::string_view secret : usable) {
    std::string next;
    if (MaskOne(out, secret, &next)) out = std::move(next);
  }
  return out;
}

platform::Error MaskError(const platform::Error& error, const std::vector<std::string_view>& usable) {
  std::vector<const platform::Error*> layers;
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) layers.push_back(e);
  platform::Error masked(MaskText(layers.back()->message(), usable), layers.back()->code());
  for (auto it = layers.rbegin() + 1; it != layers.rend(); ++it) {
    masked = platform::Wrap(MaskText((*it)->message(), usable), std::move(masked), (*it)->code());
  }
  return masked;
}

std::vector<std::string_view> Views(const std::vector<std::string>& secrets) {
  return std::vector<std::string_view>(secrets.begin(), secrets.end());
}

void MaskJson(nlohmann::json& value, const std::vector<std::string_view>& usable) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    s = MaskText(s, usable);
  } else if (value.is_array()) {
    for (auto& child : value) MaskJson(child, usable);
  } else if (value.is_object()) {
    nlohmann::json renamed = nlohmann::json::object();
    for (auto& [name, child] : value.items()) {
      MaskJson(child, usable);
      renamed[MaskText(name, usable)] = std::move(child);
    }
    value = std::move(renamed);
  }
}

}  // namespace

std::string MaskSecrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
  return MaskText(text, Usable(secrets));
}

std::string MaskSecretList(std::string_view text, const std::vector<std::string>& secrets) {
  return MaskText(text, Usable(Views(secrets)));
}

platform::Error MaskSecrets(const platform::Error& error, std::initializer_list<std::string_view> secrets) {
  return MaskError(error, Usable(secrets));
}

platform::Error MaskSecretList(const platform::Error& error, const std::vector<std::string>& secrets) {
  return MaskError(error, Usable(Views(secrets)));
}

void MaskJsonStrings(nlohmann::json& doc, const std::vector<std::string>& secrets) {
  const std::vector<std::string_view> usable = Usable(Views(secrets));
  if (!usable.empty()) MaskJson(doc, usable);
}

std::string_view BearerToken(std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.substr(0, kBearer.size()) != kBearer) return {};
  return authorization.substr(kBearer.size());
}

HeldSecrets& HeldSecrets::operator=(const HeldSecrets& other) {
  if (this == &other) return *this;
  std::vector<std::string> copy = other.List();
  std::lock_guard<std::mutex> lock(mu_);
  secrets_ = std::move(copy);
  return *this;
}

void HeldSecrets::Add(std::string_view secret) {
  if (secret.size() < kMinSecretSize) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.emplace_back(secret);
}

std::vector<std::string> HeldSecrets::List() const {
  std::lock_guard<std::mutex> lock(mu_);
  return secrets_;
}

}  // namespace orvel::auth
