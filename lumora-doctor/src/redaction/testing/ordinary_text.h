// -----------------------------------------------------------------------------
// File: ordinary_text.h
// -----------------------------------------------------------------------------
//
// Ordinary text the doctor meets on every run and that no mask may change:
// installer output (npm, bun, pip, apt), syslog, journal and tracing logs,
// the configuration files of the tools it checks and JSON answers. Each
// entry must come back byte for byte from every mask that applies to text
// of unknown kind (the terminal, the session log, what goes to the model).
// The counterpart of the tables of what the masks must catch.
//
// Example:
//
//   for (const OrdinaryText& text : kOrdinaryTexts) EXPECT_EQ(Redact(text.text), text.text) << text.name;

#ifndef LUMORA_DOCTOR_SRC_REDACTION_TESTING_ORDINARY_TEXT_H_
#define LUMORA_DOCTOR_SRC_REDACTION_TESTING_ORDINARY_TEXT_H_

#include <string_view>

namespace lumora_doctor::redaction::testing {

// One sample in kOrdinaryTexts: a piece of everyday text that each mask for text of unknown kind
// must return byte for byte. Each sample is built at compile time from string literals, so the
// views point at static storage and stay valid for the whole program.
struct OrdinaryText {
  // A short label for the sample, such as "npm install" or "syslog". A test prints it after a
  // failed comparison, so that failure names the sample whose text a mask changed.
  std::string_view name;
  // The exact bytes a mask receives, line breaks included. Keep samples free of e-mail addresses
  // and user folders, because the masks for the model hide those on purpose and the text would no
  // longer come back unchanged.
  std::string_view text;
  // Entries written with only a name and a text keep the default false. Only the four samples
  // "models answer", "paged answer", "error answer" and "oauth answer" set it to true, and each of
  // them is a complete JSON object.
  bool json = false;  // also a JSON document, masked value by value toward the model
};

// No e-mail address and no user folder: those are personal data, which the
// model's masks hide on purpose.
inline constexpr OrdinaryText kOrdinaryTexts[] = {
    {"npm install",
     "npm warn deprecated inflight@1.0.6: This module is not supported, and leaks memory. Check out lru-cache if you "
     "want a good and tested way to coalesce async requests by a key value.\n"
     "npm http fetch GET 200 https://registry.npmjs.org/@openai%2fcodex 312ms (cache revalidated)\n"
     "\n"
     "added 1 package in 3s\n"
     "npm error code E401\n"
     "npm error Incorrect or missing password.\n"
     "npm error A complete log of this run can be found in: /root/.npm/_logs/2026-12-15T10_00_05_123Z-debug-0.log\n"},
    {"npm debug log",
     "0 verbose cli /usr/bin/node /usr/lib/node_modules/npm/bin/npm-cli.js\n"
     "12 timing command:install Completed in 3021ms\n"
     "15 verbose stack HttpErrorGeneral: 404 Not Found - GET https://registry.npmjs.org/@lumora%2fcli - Not found\n"
     "16 verbose cwd /srv/app\n"},
    {"bun install",
     "bun add v1.4.0 (a1b2c3d4)\n\ninstalled @openai/codex@0.177.3 with binaries:\n - codex\n\n"
     "1 package installed [1.23s]\n"
     "error: GET https://registry.npmjs.org/@openai%2fcodex - 404\n"},
    {"pip install",
     "Collecting requests==2.32.3\n"
     "  Downloading requests-2.32.3-py3-none-any.whl.metadata (4.6 kB)\n"
     "WARNING: Retrying (Retry(total=4, connect=None, read=None, redirect=None, status=None)) after connection broken "
     "by 'NewConnectionError('<pip._vendor.urllib3.connection.HTTPSConnection object at 0x7f2a3c>: Failed to "
     "establish a new connection: [Errno -3] Temporary failure in name resolution')': /simple/requests/\n"
     "Successfully installed certifi-2024.8.30 idna-3.10 requests-2.32.3 urllib3-2.2.3\n"},
    {"apt install",
     "Get:1 http://deb.debian.org/debian bookworm/main amd64 git amd64 1:2.39.5-0+deb12u1 [7,264 kB]\n"
     "Fetched 7,264 kB in 1s (9,012 kB/s)\n"
     "Setting up git (1:2.39.5-0+deb12u1) ...\n"
     "Processing triggers for man-db (2.11.2-2) ...\n"},
    {"product daemon log",
     "[10:00:02] ERROR: request to https://gateway.example/llm/v1/chat/completions failed, reason: connect "
     "ECONNREFUSED 127.0.0.1:443\n"
     "[10:00:02] INFO: retrying in 5s (attempt 2/5)\n"
     "[10:00:03] WARN: token refresh failed: 401 Unauthorized\n"
     "[10:00:04] INFO: codex: spawned pid 4300 for session 7 (model gpt-5-codex)\n"},
    {"syslog",
     "Dec 15 10:00:02 laptop lumora[4242]: codex: spawn failed: exit status 1\n"
     "Dec 15 10:00:03 laptop systemd[1]: Started lumora-daemon.service - Lumora background daemon.\n"
     "Dec 15 10:00:04 laptop kernel: [12345.678901] audit: type=1400 audit(1734256804.123:42): apparmor=\"DENIED\" "
     "operation=\"open\" profile=\"lumora\" name=\"/etc/ssl/private/\" pid=4242 comm=\"codex\"\n"},
    {"journal",
     "Dec 15 10:00:02 laptop lumora-daemon[4242]: [10:00:02] ERROR: request to https://gateway.example/llm/v1/models "
     "failed: 401 Unauthorized\n"
     "2026-12-15T10:00:02+0100 laptop lumora[4242]: gateway: connect: connection refused\n"
     "-- Boot 3f2a9c1d4e5b4a6f8e7d6c5b4a3f2e1d --\n"},
    {"tracing log",
     "2026-12-15T10:00:05.123456Z ERROR codex_core::codex: stream error: unexpected status 400 Bad Request: "
     "{\"error\":{\"message\":\"Unsupported model gpt-9\",\"type\":\"invalid_request_error\",\"code\":null}}\n"
     "2026-12-15T10:00:05Z  INFO codex_core::config: model provider lumora (env_key: LUMORA_API_KEY)\n"
     "2026-12-15T10:00:05Z  WARN codex_core::auth: auth_mode=ApiKey env_key=LUMORA_API_KEY\n"
     "2026-12-15T10:00:05Z DEBUG reqwest::connect: starting new connection: https://gateway.example/\n"
     "2026-12-15T10:00:06Z  WARN codex_core::auth: refresh token: expired, signing in again\n"},
    {"shell rc",
     "export PATH=\"$HOME/.bun/bin:$HOME/.local/bin:$PATH\"\nexport GH_TOKEN=$(gh auth token)\n"
     "export OPENAI_API_KEY=\"$(security find-generic-password -w -s openai)\"\n"
     "export ANTHROPIC_API_KEY=`cat ~/.config/anthropic/key`\nexport LUMORA_API_KEY=\"${LUMORA_API_KEY:-}\"\n"
     ": \"${NPM_TOKEN:=}\"\nalias ll='ls -l'\n"},
    {"codex config",
     "model = \"gpt-5-codex\"\nmodel_provider = \"lumora\"\napproval_policy = \"on-request\"\n\n"
     "[model_providers.lumora]\nname = \"Lumora\"\nbase_url = \"https://gateway.example/llm/v1\"\n"
     "env_key = \"LUMORA_API_KEY\"\nwire_api = \"responses\"\nquery_params = { api-version = \"2025-04-01-preview\" "
     "}\n\n"
     "[mcp_servers.docs]\ncommand = \"npx\"\nargs = [\"-y\", \"@example/docs-mcp@1.2.0\"]\n"
     "env = { \"DOCS_MCP_LOG\" = \"info\" }\n"},
    {"npmrc without a login",
     "registry=https://registry.npmjs.org/\n@corp:registry=https://npm.corp.example/\nalways-auth=false\n"
     "strict-ssl=true\nprefix=/usr/local\n"},
    {"bunfig without a login",
     "[install]\nregistry = \"https://registry.npmjs.org/\"\nexact = true\n\n[install.cache]\ndir = "
     "\"/var/cache/bun\"\n"},
    {"git config",
     "[user]\n\tname = Bob Example\n\tsigningkey = ABCDEF0123456789\n[core]\n\teditor = vim\n[credential]\n"
     "\thelper = cache --timeout=3600\n[url \"ssh://git.example/\"]\n\tinsteadOf = https://git.example/\n"},
    {"models answer", R"({"data":[{"id":"gpt-5","object":"model"}],"next_token":null,"has_more":false})", true},
    {"paged answer",
     R"({"items":[],"next_token":"eyJvZmZzZXQiOjUwfQ==","cache_key":"models-v2-us-east-1","routing-key":"orders.created"})",
     true},
    {"error answer",
     R"({"error":{"message":"Unsupported model gpt-9","type":"invalid_request_error","param":"model","code":null}})",
     true},
    {"python traceback",
     "Traceback (most recent call last):\n"
     "  File \"/srv/app/client.py\", line 42, in fetch\n"
     "    token = os.environ[\"LUMORA_API_KEY\"]\n"
     "  File \"/srv/app/client.py\", line 44, in fetch\n"
     "    api_key = config.get(\"api_key\")\n"
     "    password = getpass.getpass()\n"
     "    token = self._get_token(scope)\n"
     "    raise AuthError(f\"invalid token: {status}\")\n"
     "KeyError: 'LUMORA_API_KEY'\n"},
    {"node code in a stack trace",
     "/srv/app/index.js:12\n    const token = process.env.LUMORA_API_KEY;\n"
     "    api_key = os.getenv('LUMORA_API_KEY')\n"
     "Error: getaddrinfo ENOTFOUND gateway.example\n    at GetAddrInfoReqWrap.onlookup [as oncomplete] "
     "(node:dns:107:26)\n"},
    {".env.example with empty values", "DB_PASSWORD=\nDB_HOST=localhost\nAPI_TOKEN=\nexport LOG_LEVEL=info\n"},
    {"docker compose with placeholders",
     "services:\n  app:\n    environment:\n      - LUMORA_API_KEY=${LUMORA_API_KEY}\n"
     "      OPENAI_API_KEY: ${OPENAI_API_KEY:?set OPENAI_API_KEY}\n      REDIS_PASSWORD: \"${REDIS_PASSWORD?}\"\n"
     "    secrets:\n      - api_key\nsecrets:\n  api_key:\n    file: ./secrets/api_key.txt\n"},
    {"kubernetes manifest",
     "env:\n  - name: LUMORA_API_KEY\n    valueFrom:\n      secretKeyRef:\n        name: lumora-secrets\n"
     "        key: api-key\nvolumes:\n  - name: token\n    projected:\n      sources:\n"
     "        - serviceAccountToken:\n            path: token\n            expirationSeconds: 3600\n"},
    {"oauth answer", R"({"token_type":"Bearer","expires_in":3599,"refresh_token_expires_in":7200,"scope":"read"})",
     true},
    {"key-value settings",
     "sort_key: created_at\ncache_key: deps-v1-linux-8f14e45f\nrouting-key: orders.created\nnext_token: null\n"
     "password_required: false\nmax_tokens: 4096\nprimary_key: [tenant_id, id]\n"},
};

}  // namespace lumora_doctor::redaction::testing

#endif  // LUMORA_DOCTOR_SRC_REDACTION_TESTING_ORDINARY_TEXT_H_
