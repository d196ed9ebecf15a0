#include "lumora-doctor/src/redaction/secret_value.h"

#include <gtest/gtest.h>

namespace lumora_doctor::redaction {
namespace {

// A key that names a secret: every value goes but literals and the names of
// variables, ordinary words included.
TEST(SecretValueTest, AValueUnderASecretNameCanBeAnythingButALiteralOrAVariable) {
  struct Case {
    const char* value;
    bool secret;
  } cases[] = {
      {"hunter2", true},
      {"letmein", true},
      {"AKIA1234", true},
      {"ABCD_1234_EFGH", true},  // no variable is named so
      {"$ecretPw", true},        // a variable would be in capitals
      {"sk_live_4eC39HqLyjWD", true},
      {"null", false},
      {"NULL,", false},
      {"True", false},
      {"false;", false},
      {"None", false},
      {"nil", false},
      {"undefined", false},
      {"LUMORA_API_KEY", false},
      {"'AWS_SECRET_ACCESS_KEY'", false},
      {"$CORP_TOKEN", false},
      {"${corp_token}", false},
      {"${corp_token", false},  // the "}" is where a pattern ends a value
      {"%NPM_TOKEN%", false},
      // What a shell puts there when it runs the line: a command's output
      // or a variable, with an empty default or one that is a variable too.
      {"$(gh", false},
      {"\"$(security", false},
      {"`cat", false},
      {"${LUMORA_API_KEY:-}", false},
      {"${LUMORA_API_KEY:-", false},
      {"${NPM_TOKEN:=}", false},
      {"${API_KEY:-$FALLBACK_KEY}", false},
      {"${API_KEY:-sk-live-abc123}", true},
      {"${api_key-hunter2}", true},
      // "${NAME?message}" gives the variable or stops with the message.
      {"${OPENAI_API_KEY:?set", false},
      {"${REDIS_PASSWORD?}", false},
      {"{status", false},  // a template's placeholder
      // Code that fetches the secret, as a traceback quotes it; a value
      // with dots that is no such call stays a secret.
      {"os.environ[", false},
      {"config.get(", false},
      {"getpass.getpass()", false},
      {"self._get_token(scope)", false},
      {"os.getenv('LUMORA_API_KEY')", false},
      {"process.env.LUMORA_API_KEY;", false},
      {"ya29.a0AfH6SMBx3k9Lq", true},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.SflKxwRJ", true},
      {"john.doe", true},
      {"Hello(World", true},
      {"my.pass(word)1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(CanBeSecret(c.value), c.secret) << c.value;
}

// Under the name of an issued credential (a token, an API key, a session
// id) one plain word is prose ("refresh token: expired"); a password,
// passphrase or secret is chosen by a person and may be one.
TEST(SecretValueTest, OnePlainWordIsNoIssuedCredential) {
  struct Case {
    const char* key;
    const char* value;
    bool secret;
  } cases[] = {
      {"token", "expired", false},       {"refresh_token", "Missing", false}, {"api-key", "invalid.", false},
      {"token", "kube-t0ken-abc", true}, {"token", "EXPIREDTOKEN", true},     {"session_id", "abcd1234", true},
      {"api_key", "null", false},        {"password", "letmein", true},       {"DB_PASSWORD", "changeme", true},
      {"passphrase", "correct", true},   {"client_secret", "hunter", true},
  };
  for (const Case& c : cases) EXPECT_EQ(CanBeSecretUnder(c.key, c.value), c.secret) << c.key << " " << c.value;
}

// After Bearer or Basic: anything but one plain word, which is prose.
TEST(SecretValueTest, AnHttpCredentialIsNoPlainWord) {
  struct Case {
    const char* value;
    bool credential;
  } cases[] = {
      {"dXNlcjpwYXNz", true},    {"abcd1234", true},     {"eyJhbGciOiJIUzI1NiJ9.e30.x", true},
      {"ABCDEFGHIJ", true},      {"credentials", false}, {"Authentication", false},
      {"authentication", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanBeHttpCredential(c.value), c.credential) << c.value;
}

// A generic name ("*_key", "*_token"): only what looks like a credential,
// and nothing under a data key or a paging cursor.
TEST(SecretValueTest, AValueUnderAGenericNameMustLookLikeACredential) {
  struct Case {
    const char* key;
    const char* value;
    bool credential;
  } cases[] = {
      {"stripe_key", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", true},
      {"slack_token", "xoxb-12345-67890", true},
      {"hf-token", "hf_AbCdEfGh12345", true},
      {"npm_token", "npm_AbCd1234", true},
      {"mapbox_key", "pk.eyJ1IjoiYm9iIiwiYSI6ImNrMSJ9", true},
      {"deploy_key", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", true},
      {"app_key", "base64:QUJDREVGR0hJSktMTU5PUA==", true},
      {"service_token", "AbCdEfGhIjKLmnOP", true},  // letters only, but no words
      {"env_key", "LUMORA_API_KEY", false},
      {"lookup_key", "created_at", false},
      {"group-key", "OrderCreated", false},
      {"field_key", "createdAt", false},
      {"my_key", "ab12cd3", false},  // under 8 characters
      {"stripe_key", "null", false},
      {"sort_key", "x9f2k1m3q8", false},
      {"cache_key", "deps-v1-linux-8f14e45f", false},
      {"routing-key", "orders.v2.created", false},
      {"next_token", "eyJvZmZzZXQiOjUwfQ==", false},
      {"next_page_token", "CAEQAhoECAEQAg", false},
      {"Continuation-Token", "1uU9IbnM0a7CbB4w", false},
      {"public_key", "ssh-ed25519", false},
      // A cloud's primary and secondary keys are secrets; a table's primary
      // key names columns.
      {"primary_key", "xK9mP2qR7sT4vW8yZ1aB3cD5eF6gH0iJ2kL4mN6oP8q=", true},
      {"primary_access_key", "Ab3dEf9hIj2lMn4pQr6tUv8xYz0aBc1d==", true},
      {"primary_key", "user_id", false},
      {"primary_key", "[tenant_id", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeCredential(c.key, c.value), c.credential) << c.key << " " << c.value;
}

}  // namespace
}  // namespace lumora_doctor::redaction
