#include "lumora-doctor/src/redaction/redact.h"

#include <gtest/gtest.h>

#include "lumora-doctor/src/redaction/testing/ordinary_text.h"

namespace lumora_doctor::redaction {
namespace {

TEST(RedactTest, Rules) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"url user info", "registry=https://me:s3cret@npm.example.com/", "registry=https://<redacted>@npm.example.com/"},
      {"url user info up to its last @", "proxy=http://me:p@ss@proxy:3128 x", "proxy=http://<redacted>@proxy:3128 x"},
      {"url user info with # unescaped", "HTTPS_PROXY=http://me:p#ss@proxy:3128",
       "HTTPS_PROXY=http://<redacted>@proxy:3128"},
      {"bearer", "Authorization: Bearer abcd1234", "Authorization: Bearer <redacted>"},
      {"bearer too short", "Bearer abcd123", "Bearer abcd123"},
      {"bearer and basic in prose", "npm notice Using basic authentication; missing Bearer Credentials",
       "npm notice Using basic authentication; missing Bearer Credentials"},
      {"any bearer in a header", R"(-H "Proxy-Authorization: Bearer abcdefghij" {"authorization": "basic Abcdefghij"})",
       R"(-H "Proxy-Authorization: Bearer <redacted>" {"authorization": "basic <redacted>"})"},
      {"basic", "basic dXNlcjpwYXNz", "basic <redacted>"},
      {"authorization field", "authorization=Zm9vYmFyYmF6", "authorization=<redacted>"},
      {"authorization by another scheme",
       "Authorization: Token 8f14e45fceea167a5a36\n\"authorization\": \"Negotiate YIIGdwYJKoZIhvcSAQIC\"",
       "Authorization: Token <redacted>\n\"authorization\": \"Negotiate <redacted>\""},
      {"authorization prose", "authorization: required for this registry; Authorization failed: invalid credentials",
       "authorization: required for this registry; Authorization failed: invalid credentials"},
      {"json secret field", R"({"api_key": "abcd1234", "x": 1})", R"({"api_key": "<redacted>", "x": 1})"},
      {"suffix of a name", "mysecret=abcd", "mysecret=<redacted>"},
      {"lower-case token name", "mytoken=abcd", "mytoken=abcd"},
      {"env assignment", "NPM_AUTH_TOKEN=xyz123", "NPM_AUTH_TOKEN=<redacted>"},
      {"github token", "ghp_" + std::string(24, 'a'), "<redacted-gh-token>"},
      {"jwt", "eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2Q", "<redacted-jwt>"},
      {"email long", "mail johnathan@example.com now", "mail joh***@example.com now"},
      {"email short", "ab@example.org", "ab***@example.org"},
      // The first address's match ends inside the second one: no address
      // may survive a single call.
      {"email inside email", "john.doe@exampl.doe@example.com", "joh***@exa***@example.com"},
      {"mac user", "/Users/alice/.bun/bin", "/Users/<user>/.bun/bin"},
      {"linux user", "at /home/bob/x", "at /home/<user>/x"},
      {"windows user", "C:\\Users\\carol\\AppData", "C:\\Users\\<user>\\AppData"},
      {"nothing", "plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.in), c.want) << c.name;
}

// The credential files people keep: the secret goes, every other line and
// every look-alike stays whole.
TEST(RedactTest, CommonCredentialFiles) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"ssh key",
       "# key\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQAAACDx\n"
       "-----END OPENSSH PRIVATE KEY-----\nafter\n",
       "# key\n-----BEGIN OPENSSH PRIVATE KEY-----\n<redacted>\n-----END OPENSSH PRIVATE KEY-----\nafter\n"},
      {"pem key in a JSON string",
       R"({"private_key": "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----\n"})",
       R"({"private_key": "-----BEGIN PRIVATE KEY-----\n<redacted>\n-----END PRIVATE KEY-----\n"})"},
      {"key cut before its end", "-----BEGIN RSA PRIVATE KEY-----\r\nMIIEpAIBAAKCAQEA\r\nAAAA",
       "-----BEGIN RSA PRIVATE KEY-----\r\n<redacted>"},
      {"public key", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----"},
      {"aws credentials",
       "[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\n"
       "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG\naws_session_token=FwoGZXIvYXdz\nregion = eu-west-1",
       "[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = <redacted>\n"
       "aws_session_token=<redacted>\nregion = eu-west-1"},
      {"netrc on one line", "machine api.example.com login me password s3cr3t!\nmachine b login x",
       "machine api.example.com login me password <redacted>\nmachine b login x"},
      {"netrc over lines", "machine h\n  login me\n  password s3cr3t\r\ndefault password pw2",
       "machine h\n  login me\n  password <redacted>\r\ndefault password <redacted>"},
      {"netrc look-alikes", "password must be long\nEnter your password below",
       "password must be long\nEnter your password below"},
      {"npmrc", "//registry.npmjs.org/:_auth=dXNlcjpwYXNz\n//r.example/:_authToken=npm_abcdef\nalways-auth=true",
       "//registry.npmjs.org/:_auth=<redacted>\n//r.example/:_authToken=<redacted>\nalways-auth=true"},
      {"docker config",
       R"({"auths": {"https://index.docker.io/v1/": {"auth": "dXNlcjpwYXNz"}}, "credsStore": "osxkeychain"})",
       R"({"auths": {"https://index.docker.io/v1/": {"auth": "<redacted>"}}, "credsStore": "osxkeychain"})"},
      {"password option after a blank", "mysql --password 'my pw' --db-password hunter22 --password -x",
       "mysql --password <redacted> --db-password <redacted> --password -x"},
      {"curl user", "curl -fsS -u me:pa55word https://x/ && curl --user=me:pw2 h && curl -uadmin:pw3 h",
       "curl -fsS -u me:<redacted> https://x/ && curl --user=me:<redacted> h && curl -uadmin:<redacted> h"},
      {"bunfig registry tokens",
       "[install]\nregistry = { url = \"https://r.example/\", token = \"bunTok3n99\" }\n"
       "[install.scopes]\n\"@corp\" = { token = \"$CORP_TOKEN\", url = \"https://c.example/\" }\nmax_tokens = 4096",
       "[install]\nregistry = { url = \"https://r.example/\", token = \"<redacted>\" }\n"
       "[install.scopes]\n\"@corp\" = { token = \"$CORP_TOKEN\", url = \"https://c.example/\" }\nmax_tokens = 4096"},
      {"kubeconfig",
       "users:\n- name: dev\n  user:\n    client-certificate-data: LS0tLS1CRUdJTiBDRVJU\n"
       "    client-key-data: LS0tLS1CRUdJTiBSU0Eg\n    token: kube-t0ken-abc\n",
       "users:\n- name: dev\n  user:\n    client-certificate-data: LS0tLS1CRUdJTiBDRVJU\n"
       "    client-key-data: <redacted>\n    token: <redacted>\n"},
      {"putty key",
       "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPublic-Lines: 2\nAAAAC3NzaC1lZDI1\nNTE5AAAAIOp\n"
       "Private-Lines: 1\nAAAAIHq3bXByaXZhdGU=\nPrivate-MAC: 0a1b2c\n",
       "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPublic-Lines: 2\nAAAAC3NzaC1lZDI1\nNTE5AAAAIOp\n"
       "Private-Lines: 1\n<redacted>\nPrivate-MAC: 0a1b2c\n"},
      {"yarnrc",
       "npmRegistryServer: \"https://r.example\"\nnpmAuthIdent: \"me:pa55w0rd\"\nnpmAuthToken: npm_AbCd1234\n",
       "npmRegistryServer: \"https://r.example\"\nnpmAuthIdent: \"<redacted>\"\nnpmAuthToken: <redacted>\n"},
      {"service keys", "stripe_key: sk_live_4eC39HqLyjWD\nssh_key_path: /etc/k\nmonkey: banana1",
       "stripe_key: <redacted>\nssh_key_path: /etc/k\nmonkey: banana1"},
      {"service tokens", "slack_token: xoxb-12345\nhf-token = hf_AbCdEf123456\nmax_tokens: 4096",
       "slack_token: <redacted>\nhf-token = <redacted>\nmax_tokens: 4096"},
      {"yarn 1 logins",
       "\"//r.example/:_authToken\" \"npm_AbCd1234\"\n//r.example/:_auth dXNlcjpwYXNz\nregistry \"https://r.example/\"",
       "\"//r.example/:_authToken\" \"<redacted>\"\n//r.example/:_auth <redacted>\nregistry \"https://r.example/\""},
      {"curl look-alikes", "curl -u me https://x/ --user-agent a:b; docker run -u 1000:1000 img",
       "curl -u me https://x/ --user-agent a:b; docker run -u 1000:1000 img"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Redact(c.in), c.want) << c.name;
    EXPECT_EQ(RedactCredentials(c.in), c.want) << c.name;
  }
  // The key rule alone, for text masked line by line afterwards.
  EXPECT_EQ(RedactKeyBlocks("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\nme@example.com"),
            "-----BEGIN EC PRIVATE KEY-----\n<redacted>\n-----END EC PRIVATE KEY-----\nme@example.com");
}

// A key name says where a secret may stand: the value goes when it can be
// one, and stays when it is a literal, a variable's name, or under a
// generic name, words, a data key or a paging cursor.
TEST(RedactTest, KeyNameRulesMaskValuesThatCanBeSecrets) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"password word", "passwd: letmein", "passwd: <redacted>"},
      {"token field", R"({"token": "kube-t0ken-abc"})", R"({"token": "<redacted>"})"},
      {"service key", "stripe_key = 'sk_live_4eC39HqLyjWD'", "stripe_key = <redacted>"},
      {"key after a data key's value", "cache_key=deps;stripe_key=sk_live_4eC39HqLyjWD",
       "cache_key=deps;stripe_key=<redacted>"},
      {"assignment", "export NPM_TOKEN=npm_AbCd1234", "export NPM_TOKEN=<redacted>"},
      {"password option", "psql --password 'pg pw'", "psql --password <redacted>"},
      {"literal", R"({"password": null, "api_key": false, "cookie": "true"})",
       R"({"password": null, "api_key": false, "cookie": "true"})"},
      {"variable names",
       "env_key = \"LUMORA_API_KEY\"\nOPENAI_API_KEY=$LUMORA_API_KEY\napi_key: ${OPENAI_API_KEY}\n"
       "--password %PGPASSWORD%",
       "env_key = \"LUMORA_API_KEY\"\nOPENAI_API_KEY=$LUMORA_API_KEY\napi_key: ${OPENAI_API_KEY}\n"
       "--password %PGPASSWORD%"},
      {"shell expansions",
       "export GH_TOKEN=$(gh auth token)\nexport "
       "OPENAI_API_KEY=\"${OPENAI_API_KEY:-}\"\nAPI_KEY=${API_KEY:-sk-live-abc123}",
       "export GH_TOKEN=$(gh auth token)\nexport OPENAI_API_KEY=\"${OPENAI_API_KEY:-}\"\nAPI_KEY=<redacted>"},
      {"a word after an issued credential's name", "refresh token: expired\ntoken: kube-t0ken-abc\npassword: letmein",
       "refresh token: expired\ntoken: <redacted>\npassword: <redacted>"},
      {"cloud keys", "primary_access_key = \"Ab3dEf9hIj2lMn4pQr6tUv8xYz0aBc1d==\"\nprimary_key: [tenant_id, id]",
       "primary_access_key = \"<redacted>\"\nprimary_key: [tenant_id, id]"},
      // A value may stand on the line after a YAML key, never after "=",
      // and never where the next line holds a key of its own.
      {"a value on the next line", "api_key:\n    sk-proj-4eC39HqLyjWD\nDB_PASSWORD=\nSECRET_KEY=Xk9mP2qR7sT4\n",
       "api_key:\n    <redacted>\nDB_PASSWORD=\nSECRET_KEY=<redacted>\n"},
      {"a secret in code",
       "token = \"sk-proj-4eC39HqLyjWD\"; password = 'hunter2(x)'\naccess_token: ya29.a0AfH6SMBx3k9Lq",
       "token = \"<redacted>\"; password = <redacted>\naccess_token: <redacted>"},
      // Dotted names, as Kubernetes secrets and Java properties write them.
      {"dotted names",
       "tls.key: LS0tLS1CRUdJTiBQUklWQVRFIEtFWS0tLS0t\napi.key=Ab3dEf9hIj2lMn4p\ncache.key: deps-v1-linux-8f14e45f\n"
       "tls.crt: LS0tLS1CRUdJTiBDRVJU\nssl.key: /etc/ssl/private/tls.key\n",
       "tls.key: <redacted>\napi.key=<redacted>\ncache.key: deps-v1-linux-8f14e45f\n"
       "tls.crt: LS0tLS1CRUdJTiBDRVJU\nssl.key: /etc/ssl/private/tls.key\n"},
      {"generic names", R"({"next_token": "eyJvZmZzZXQiOjUwfQ==", "sort_key": "createdAt", "hf-token": "hf_abcdef"})",
       R"({"next_token": "eyJvZmZzZXQiOjUwfQ==", "sort_key": "createdAt", "hf-token": "hf_abcdef"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Redact(c.in), c.want) << c.name;
    EXPECT_EQ(RedactCredentialsLineAfterKeyBlocks(c.in), c.want) << c.name;
  }
}

// The .pgpass rule reads "host:port:db:user:" and masks the rest of the
// line: in a .pgpass file only, where no log line stands.
TEST(RedactTest, PgpassPasswordsAreMaskedInAPgpassFileOnly) {
  const std::string pgpass = "# host:port:db:user:password\ndb.example:5432:*:app:pg-s3cret:x\n*:*:*:admin:adm1n\n";
  const std::string masked = "# host:port:db:user:password\ndb.example:5432:*:app:<redacted>\n*:*:*:admin:<redacted>\n";
  EXPECT_EQ(Redact(pgpass, FileKind::kPgpass), masked);
  EXPECT_EQ(RedactCredentials(pgpass, FileKind::kPgpass), masked);
  EXPECT_EQ(RedactLineAfterKeyBlocks("*:*:*:admin:adm1n", FileKind::kPgpass), "*:*:*:admin:<redacted>");
  EXPECT_EQ(Redact("fe80::1:2:3 at 10:20:30\nhost:web:a:b:c", FileKind::kPgpass),
            "fe80::1:2:3 at 10:20:30\nhost:web:a:b:c");
  // The same lines of unknown origin: a clock time and two more colons read
  // alike, so they stay.
  EXPECT_EQ(Redact(pgpass), pgpass);
  EXPECT_EQ(RedactCredentialsLineAfterKeyBlocks("*:*:*:admin:adm1n"), "*:*:*:admin:adm1n");
}

// What grep -n, grep -H and cat -n make of a .pgpass or a .netrc: the line
// keeps its password's place after the tool's prefix, and is masked the
// same where the text shows such a file. Lines of other origin keep theirs.
TEST(RedactTest, CredentialFileLinesAfterAToolsPrefix) {
  struct Case {
    const char* name;
    FileKind kind;
    std::string in;
    std::string want;
  } cases[] = {
      {"grep -n", FileKind::kPgpass, "1:db.example.com:5432:app:appuser:Pg-S3cret!",
       "1:db.example.com:5432:app:appuser:<redacted>"},
      // Where the prefix itself reads as a host and a port, more than the
      // password goes.
      {"grep -H", FileKind::kPgpass, "/srv/u/.pgpass:db:5432:*:app:pw1\n/srv/u/.pgpass:*:*:*:admin:adm1n",
       "/srv/u/.pgpass:db:5432:*:app:<redacted>\n/srv/u/.pgpass:*:*:*:<redacted>"},
      {"grep -Hn", FileKind::kPgpass, "/srv/u/.pgpass:2:10.0.0.1:5432:db:u:pw:x",
       "/srv/u/.pgpass:2:10.0.0.1:5432:<redacted>"},
      {"cat -n", FileKind::kPgpass, "     1\tdb:5432:*:app:pg-s3cret\n     2\t*:*:*:admin:adm1n",
       "     1\tdb:5432:*:app:<redacted>\n     2\t*:*:*:admin:<redacted>"},
      {"no prefix, a colon in the password", FileKind::kPgpass, "db.example:5432:*:app:pg-s3cret:x",
       "db.example:5432:*:app:<redacted>"},
      {"both files", FileKind::kPgpass | FileKind::kNetrc, "1:db:5432:*:app:pw1\n3:  password NetrcP4ss",
       "1:db:5432:*:app:<redacted>\n3:  password <redacted>"},
      {"netrc, grep -n", FileKind::kNetrc, "3:  password NetrcP4ss-xyz987\n4:machine m login l password pw2",
       "3:  password <redacted>\n4:machine m login l password <redacted>"},
      {"netrc, cat -n", FileKind::kNetrc, "     3\t  password NetrcP4ss\n     4\tmacdef init",
       "     3\t  password <redacted>\n     4\tmacdef init"},
      {"netrc, grep -H", FileKind::kNetrc, "/srv/u/.netrc:password pw-alone", "/srv/u/.netrc:password <redacted>"},
      // Ordinary lines within such output, and the same prefixes elsewhere.
      {"pgpass comment and header", FileKind::kPgpass, "# host:port:db:user:password\n2:# hostname:port",
       "# host:port:db:user:password\n2:# hostname:port"},
      {"clock time in pgpass output", FileKind::kPgpass, "fe80::1:2:3 at 10:20:30\nhost:web:a:b:c",
       "fe80::1:2:3 at 10:20:30\nhost:web:a:b:c"},
      {"grep -n of a log", FileKind::kUnknown, "12:[10:00:02] ERROR: db:5432:app:user:retry",
       "12:[10:00:02] ERROR: db:5432:app:user:retry"},
      {"prose about a password", FileKind::kUnknown, "3:  password required\nerror: password expired",
       "3:  password required\nerror: password expired"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Redact(c.in, c.kind), c.want) << c.name;
    EXPECT_EQ(RedactCredentials(c.in, c.kind), c.want) << c.name;
  }
}

// A file named passwd is the account database, not a password field: the
// lines grep prints after its name, and a tool's message about it, come
// back whole (the outputs of GNU grep 3.8 over a copy of a real
// /etc/passwd). A passwd setting, and files that merely end in passwd or
// hold no account lines, keep their secrets masked.
TEST(RedactTest, AFileNamedPasswdIsNoPasswordField) {
  const std::string database =
      "root:x:0:0:root:/root:/bin/bash\n"
      "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
      "list:x:38:38:Mailing List Manager:/var/list:/usr/sbin/nologin\n"
      "_apt:x:42:65534::/nonexistent:/usr/sbin/nologin\n"
      "postgres:x:101:104:PostgreSQL administrator,,,:/var/lib/postgresql:/bin/bash\n";
  const std::string whole[] = {
      database,
      // grep -H root /etc/passwd; grep -Hn root /etc/passwd
      "/etc/passwd:root:x:0:0:root:/root:/bin/bash",
      "/etc/passwd:1:root:x:0:0:root:/root:/bin/bash",
      // A locked account's placeholder instead of "x".
      "/etc/passwd:lp:*:7:7:lp:/var/spool/lpd:/usr/sbin/nologin",
      // grep -rn 'mail\|nobody\|postgres' srv/x
      ("srv/x/passwd:9:mail:x:8:8:mail:/var/mail:/usr/sbin/nologin\n"
       "srv/x/passwd:18:nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
       "srv/x/passwd:24:postgres:x:101:104:PostgreSQL administrator,,,:/var/lib/postgresql:/bin/bash\n"),
      // grep -r root etc; grep -r root .; in etc: grep -r root, grep -Hn root *
      "etc/passwd-:root:x:0:0:root:/root:/bin/bash\netc/passwd:root:x:0:0:root:/root:/bin/bash\n",
      ("./etc/passwd-:root:x:0:0:root:/root:/bin/bash\n./etc/passwd:root:x:0:0:root:/root:/bin/bash\n"
       "./srv/x/passwd:root:x:0:0:root:/root:/bin/bash\n"),
      "passwd-:root:x:0:0:root:/root:/bin/bash\npasswd:root:x:0:0:root:/root:/bin/bash\n",
      "passwd:1:root:x:0:0:root:/root:/bin/bash\npasswd-:1:root:x:0:0:root:/root:/bin/bash\n",
      // grep -A1 -H root /etc/passwd
      "/etc/passwd:root:x:0:0:root:/root:/bin/bash\n/etc/passwd-daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
      // Messages about the file.
      "cat: /srv/x/passwd: Permission denied\ngrep: /etc/passwd: Permission denied",
      "/usr/bin/passwd: setuid ELF 64-bit LSB pie executable, x86-64, version 1 (SYSV), dynamically linked",
  };
  for (const std::string& text : whole) {
    EXPECT_EQ(Redact(text), text);
    EXPECT_EQ(RedactCredentials(text), text);
    EXPECT_EQ(RedactLineAfterKeyBlocks(text), text);
    EXPECT_EQ(RedactCredentialsLineAfterKeyBlocks(text), text);
  }
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } masked[] = {
      {"settings", "passwd: letmein\npasswd:hunter22\npasswd=hunter22\ndb_passwd: Xk9mP2qR7",
       "passwd: <redacted>\npasswd:<redacted>\npasswd=<redacted>\ndb_passwd: <redacted>"},
      {"json", R"({"passwd": "s3cr3t-pw", "user": "root"})", R"({"passwd": "<redacted>", "user": "root"})"},
      {"an account line as a setting's value", "passwd: root:x:0:0:root:/root:/bin/bash", "passwd: <redacted>"},
      {"a quoted value after a path", "conf/passwd:\"hunter22\"", "conf/passwd:\"<redacted>\""},
      {"files that end in passwd",
       "/etc/nginx/.htpasswd:admin:$apr1$Xk9mP2qR$Q1w2E3r4T5y6U7i8\n/etc/security/opasswd:root:1:$y$j9T$abc",
       "/etc/nginx/.htpasswd:<redacted>\n/etc/security/opasswd:<redacted>"},
      {"a password file named passwd", "/etc/mosquitto/passwd:broker:$7$101$Xk9mP2qR\n./passwd:3:hunter22",
       "/etc/mosquitto/passwd:<redacted>\n./passwd:<redacted>"},
      {"an account line that holds its hash",
       "/etc/passwd:root:$6$Xk9mP2qR$Q1w2E3r4T5y6U7i8O9p0:0:0:root:/root:/bin/bash", "/etc/passwd:<redacted>"},
  };
  for (const Case& c : masked) {
    EXPECT_EQ(Redact(c.in), c.want) << c.name;
    EXPECT_EQ(RedactCredentials(c.in), c.want) << c.name;
  }
}

TEST(RedactTest, OrdinaryTextComesBackWhole) {
  for (const testing::OrdinaryText& c : testing::kOrdinaryTexts) {
    EXPECT_EQ(Redact(c.text), c.text) << c.name;
    EXPECT_EQ(RedactCredentials(c.text), c.text) << c.name;
  }
}

TEST(RedactTest, UnsetAndEmpty) {
  EXPECT_EQ(RedactOrUnset(std::nullopt), "(unset)");
  EXPECT_EQ(RedactOrUnset(std::string()), "");
  EXPECT_EQ(RedactOrUnset(std::string("https://u:p@h/")), "https://<redacted>@h/");
}

}  // namespace
}  // namespace lumora_doctor::redaction
