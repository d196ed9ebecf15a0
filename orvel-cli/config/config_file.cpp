/*
 * Turns a Store into config.json and back, and reads and writes that file. Encoding builds
 * ordered_json objects, so members appear in the order written here, with empty strings, zero
 * numbers and empty maps skipped. Decoding walks ObjectReaders over MakeStore() defaults and
 * merges map entries. Load and Save add path defaulting, normalisation and error context. Update
 * wraps Load, the caller's change and Save inside the lock on the state file.
 */
#include "orvel-cli/config/config_file.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "orvel-cli/config/state_file.h"
#include "orvel-cli/config/state_lock.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/json/json.h"

namespace orvel::config {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::Status;
using platform::json::ObjectReader;

// Mode for created configuration directories; the tests expect 0700 on a fresh directory.
constexpr mode_t kDirMode = 0700;

// ---- encoding ---------------------------------------------------------------

void PutText(ordered_json& obj, const char* key, const std::string& value) {
  // An empty string is omitted, so on load it reads the same as a missing member; for example, a
  // user {"7", ""} saves as {"id": "7"}.
  if (!value.empty()) obj[key] = value;
}

ordered_json StringMap(const std::map<std::string, std::string>& m) {
  ordered_json obj = ordered_json::object();
  // std::map iterates in key byte order, which fixes the order of the written keys.
  for (const auto& [k, v] : m) obj[k] = v;
  return obj;
}

ordered_json EncodeProject(const Project& p) {
  ordered_json obj = ordered_json::object();
  PutText(obj, "id", p.id);
  PutText(obj, "name", p.name);
  return obj;
}

ordered_json EncodeMerchant(const Merchant& m) {
  ordered_json obj = ordered_json::object();
  PutText(obj, "id", m.id);
  PutText(obj, "name", m.name);
  PutText(obj, "current_project", m.current_project);
  if (!m.projects.empty()) {
    ordered_json projects = ordered_json::object();
    for (const auto& [id, p] : m.projects) projects[id] = EncodeProject(p);
    obj["projects"] = std::move(projects);
  }
  return obj;
}

ordered_json EncodeEnv(const Env& e) {
  ordered_json obj = ordered_json::object();
  PutText(obj, "url", e.url);
  // A zero time zone is omitted, just as an empty string is.
  if (e.time_zone != 0) obj["time_zone"] = e.time_zone;
  if (!e.headers.empty()) obj["headers"] = StringMap(e.headers);
  if (!e.extension_headers.empty()) obj["extension_headers"] = StringMap(e.extension_headers);
  PutText(obj, "current_merchant", e.current_merchant);
  if (!e.merchants.empty()) {
    ordered_json merchants = ordered_json::object();
    for (const auto& [id, m] : e.merchants) merchants[id] = EncodeMerchant(m);
    obj["merchants"] = std::move(merchants);
  }
  return obj;
}

// ---- decoding ---------------------------------------------------------------

// Decodes the object member `key` of `reader` with `decode`, which receives a
// reader over the member; absent or null members leave `out` as it is.
template <typename T, typename F>
Status GetRecord(const ObjectReader& reader, std::string_view key, T* out, F decode) {
  const json* member = reader.Find(key);
  if (member == nullptr) return platform::OkStatus();
  auto sub = ObjectReader::Make(*member, key);
  if (!sub.ok()) return sub.error();
  return decode(*sub, out);
}

// Decodes an object member whose values are records. Each entry is decoded
// from a fresh record, so entries of the file replace defaults whole.
template <typename T, typename F>
Status GetRecordMap(const ObjectReader& reader, std::string_view key, std::map<std::string, T>* out, F decode) {
  const json* member = reader.Find(key);
  if (member == nullptr) return platform::OkStatus();
  // A member that is present but not an object fails with a type error naming "map".
  if (!member->is_object()) return reader.TypeError(key, *member, "map");
  // Entries are merged into *out: keys the file lacks keep their existing records, so a default
  // aws/prod survives a file that names only other environments.
  for (const auto& [name, value] : member->items()) {
    auto sub = ObjectReader::Make(value, key);
    if (!sub.ok()) return sub.error();
    T record;
    PLATFORM_RETURN_IF_ERROR(decode(*sub, &record));
    (*out)[name] = std::move(record);
  }
  return platform::OkStatus();
}

Status DecodeProject(const ObjectReader& r, Project* p) {
  PLATFORM_RETURN_IF_ERROR(r.Get("id", &p->id));
  return r.Get("name", &p->name);
}

Status DecodeMerchant(const ObjectReader& r, Merchant* m) {
  PLATFORM_RETURN_IF_ERROR(r.Get("id", &m->id));
  PLATFORM_RETURN_IF_ERROR(r.Get("name", &m->name));
  PLATFORM_RETURN_IF_ERROR(r.Get("current_project", &m->current_project));
  return GetRecordMap(r, "projects", &m->projects, DecodeProject);
}

Status DecodeEnv(const ObjectReader& r, Env* e) {
  PLATFORM_RETURN_IF_ERROR(r.Get("url", &e->url));
  PLATFORM_RETURN_IF_ERROR(r.Get("time_zone", &e->time_zone));
  PLATFORM_RETURN_IF_ERROR(r.Get("headers", &e->headers));
  PLATFORM_RETURN_IF_ERROR(r.Get("extension_headers", &e->extension_headers));
  PLATFORM_RETURN_IF_ERROR(r.Get("current_merchant", &e->current_merchant));
  return GetRecordMap(r, "merchants", &e->merchants, DecodeMerchant);
}

// A cloud record holds only its envs map.
Status DecodeCloud(const ObjectReader& r, CloudNode* c) { return GetRecordMap(r, "envs", &c->envs, DecodeEnv); }

Status DecodeCurrent(const ObjectReader& r, Current* c) {
  PLATFORM_RETURN_IF_ERROR(r.Get("cloud", &c->cloud));
  PLATFORM_RETURN_IF_ERROR(r.Get("env", &c->env));
  PLATFORM_RETURN_IF_ERROR(r.Get("merchant", &c->merchant));
  return r.Get("project", &c->project);
}

Status DecodeUser(const ObjectReader& r, User* u) {
  PLATFORM_RETURN_IF_ERROR(r.Get("id", &u->id));
  return r.Get("name", &u->name);
}

}  // namespace

std::string DefaultConfigPath() {
  std::string home = platform::fs::HomeDir();
  // The literal is returned as text; no HOME lookup happens here.
  if (home.empty()) return "$HOME/.orvel-cli/config.json";
  return platform::fs::Join({home, ".orvel-cli", "config.json"});
}

// current, clouds and user always appear, even as empty objects, and each cloud appears even with
// no envs. request_timeout_seconds appears only when non-zero. This member order matches the
// expected file in the tests.
std::string Encode(const Store& store) {
  ordered_json current = ordered_json::object();
  PutText(current, "cloud", store.current.cloud);
  PutText(current, "env", store.current.env);
  PutText(current, "merchant", store.current.merchant);
  PutText(current, "project", store.current.project);

  ordered_json clouds = ordered_json::object();
  for (const auto& [name, node] : store.clouds) {
    ordered_json cloud = ordered_json::object();
    if (!node.envs.empty()) {
      ordered_json envs = ordered_json::object();
      for (const auto& [env_name, env] : node.envs) envs[env_name] = EncodeEnv(env);
      cloud["envs"] = std::move(envs);
    }
    clouds[name] = std::move(cloud);
  }

  ordered_json user = ordered_json::object();
  PutText(user, "id", store.user.id);
  PutText(user, "name", store.user.name);

  ordered_json doc = ordered_json::object();
  doc["current"] = std::move(current);
  doc["clouds"] = std::move(clouds);
  if (store.request_timeout_seconds != 0) doc["request_timeout_seconds"] = store.request_timeout_seconds;
  doc["user"] = std::move(user);
  return platform::json::Write(doc, {.indent = true});
}

platform::Result<Store> Decode(std::string_view content) {
  auto doc = platform::json::Parse(content);
  if (!doc.ok()) return doc.error();
  auto reader = ObjectReader::Make(*doc, "Store");
  if (!reader.ok()) return reader.error();
  // Starting from MakeStore() lets absent members keep their defaults and lets the file's clouds
  // merge with the default clouds.
  Store store = MakeStore();
  PLATFORM_RETURN_IF_ERROR(GetRecord(*reader, "current", &store.current, DecodeCurrent));
  PLATFORM_RETURN_IF_ERROR(GetRecordMap(*reader, "clouds", &store.clouds, DecodeCloud));
  // A present value of the wrong type fails, as "x" for the timeout does in the tests.
  PLATFORM_RETURN_IF_ERROR(reader->Get("request_timeout_seconds", &store.request_timeout_seconds));
  PLATFORM_RETURN_IF_ERROR(GetRecord(*reader, "user", &store.user, DecodeUser));
  return store;
}

platform::Result<Store> Load(const std::string& path) {
  const std::string file = path.empty() ? DefaultConfigPath() : path;
  auto content = platform::fs::ReadFile(file);
  if (!content.ok()) {
    // Only a missing file means defaults. Any other read failure, such as a directory or a link
    // loop at the path, is returned as an error.
    if (content.error().Is(platform::kNotFound)) {
      Store store = MakeStore();
      store.Normalize();
      return store;
    }
    return platform::Wrap("读取配置失败", content.error());
  }
  auto store = Decode(*content);
  if (!store.ok()) return platform::Wrap("解析配置失败", store.error());
  // Normalisation runs after decoding; the tests show it mapping an alias cloud key to its
  // canonical name.
  store->Normalize();
  return store;
}

Status Save(const std::string& path, Store& store) {
  const std::string file = path.empty() ? DefaultConfigPath() : path;
  // The caller's store is normalised in place before encoding, so afterwards it holds what the
  // file holds.
  store.Normalize();
  // The directory must exist before the write; MakeDirs uses 0700 for any directory it creates.
  if (auto made = platform::fs::MakeDirs(platform::fs::Dir(file), kDirMode); !made.ok()) {
    return platform::Wrap("创建配置目录失败", made.error());
  }
  // The file may name merchants and headers that carry keys (mode 0600), and
  // a config.json linked into the person's dotfiles (GNU stow) stays a link,
  // or the next restow conflicts and the dotfiles copy goes stale.
  if (auto written = ReplaceStateFile(file, Encode(store)); !written.ok()) {
    return platform::Wrap("写入配置失败", written.error());
  }
  return platform::OkStatus();
}

platform::Result<Store> Update(const std::string& path, const std::function<Status(Store&)>& change) {
  const std::string file = path.empty() ? DefaultConfigPath() : path;
  // The directory must exist before the lock is taken, because the lock file lives beside
  // config.json.
  if (auto made = platform::fs::MakeDirs(platform::fs::Dir(file), kDirMode); !made.ok()) {
    return platform::Wrap("创建配置目录失败", made.error());
  }
  // The lock is taken before Load, so the store read here includes every change saved by another
  // holder. The tests show the lock still held while `change` runs.
  auto lock = LockStateFile(file);
  if (!lock.ok()) return platform::Wrap("锁定配置失败", lock.error());
  auto store = Load(file);
  if (!store.ok()) return store.error();
  // A failed change returns before Save, leaving the file untouched.
  PLATFORM_RETURN_IF_ERROR(change(*store));
  PLATFORM_RETURN_IF_ERROR(Save(file, *store));
  return store;
}

}  // namespace orvel::config
