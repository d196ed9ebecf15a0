# Runs orvel-cli for a coding agent on Windows: the copy on the PATH when
# there is one, else a copy in the bin dir, downloaded on first use.
#   ORVEL_CLI_BIN_DIR       where a downloaded copy lives
#                           (default %LOCALAPPDATA%\Programs\orvel-cli\bin)
#   ORVEL_CLI_CDN_BASE      download base (https only)
#   ORVEL_CLI_CACHE_BUSTER  fixed cache key of the download address
# "orvel-cli.ps1 upgrade" downloads the latest binary again.
$ErrorActionPreference = 'Stop'

$DefaultCdnBase = 'https://cdn.orvel-cli.example/orvel-cli/latest'

function Fail($Message) {
  [Console]::Error.WriteLine("orvel-cli.ps1: $Message")
  exit 1
}

function Get-BinDir {
  if ($env:ORVEL_CLI_BIN_DIR) { return $env:ORVEL_CLI_BIN_DIR }
  if (-not $env:LOCALAPPDATA) { Fail 'LOCALAPPDATA is not set; set ORVEL_CLI_BIN_DIR' }
  return (Join-Path $env:LOCALAPPDATA 'Programs\orvel-cli\bin')
}

function Get-CdnBase {
  $base = if ($env:ORVEL_CLI_CDN_BASE) { $env:ORVEL_CLI_CDN_BASE } else { $DefaultCdnBase }
  $base = $base.TrimEnd('/')
  # A binary fetched over plain http could be swapped on the way.
  if (-not $base.StartsWith('https://', [StringComparison]::OrdinalIgnoreCase)) {
    Fail "refusing to download over a non-https address: $base"
  }
  return $base
}

function Get-Query {
  if ($env:ORVEL_CLI_CACHE_BUSTER) { return "v=$($env:ORVEL_CLI_CACHE_BUSTER)" }
  return "t=$([DateTimeOffset]::UtcNow.ToUnixTimeSeconds())"
}

function Invoke-Fetch($Url, $OutFile) {
  for ($try = 1; $try -le 3; $try++) {
    try {
      Invoke-WebRequest -Uri $Url -OutFile $OutFile -UseBasicParsing -MaximumRedirection 5
      if (-not ([Uri]$Url).Scheme.Equals('https')) { Fail "refusing non-https address: $Url" }
      return $true
    } catch {
      if ($try -eq 3) { return $false }
      Start-Sleep -Seconds 2
    }
  }
  return $false
}

function Add-UserPath($Dir) {
  $userPath = [Environment]::GetEnvironmentVariable('Path', 'User')
  $parts = @()
  if ($userPath) { $parts = $userPath.Split(';') | Where-Object { $_ } }
  if ($parts -notcontains $Dir) {
    [Environment]::SetEnvironmentVariable('Path', (@($parts) + $Dir) -join ';', 'User')
    [Console]::Error.WriteLine("orvel-cli.ps1: added $Dir to the user PATH; new terminals will find orvel-cli")
  }
  if (-not (($env:Path -split ';') -contains $Dir)) { $env:Path = "$env:Path;$Dir" }
}

# Fetches the binary, checks it against the published checksum when the
# server offers one, and moves it into place.
function Install-Binary($Target) {
  $dir = Split-Path -Parent $Target
  New-Item -ItemType Directory -Force -Path $dir | Out-Null
  $base = Get-CdnBase
  $name = 'orvel-cli-windows-amd64.exe'  # also on ARM64: it runs under emulation
  $query = Get-Query
  $tmp = Join-Path $dir ".orvel-cli.download.$PID.exe"
  $sum = "$tmp.sha256"
  try {
    [Console]::Error.WriteLine("orvel-cli.ps1: downloading $base/$name")
    if (-not (Invoke-Fetch "$base/${name}?$query" $tmp)) { Fail "download failed: $base/$name" }
    if (-not (Test-Path $tmp) -or (Get-Item $tmp).Length -eq 0) { Fail "download is empty: $base/$name" }
    if ((Invoke-Fetch "$base/$name.sha256?$query" $sum) -and (Get-Item $sum).Length -gt 0) {
      $want = ((Get-Content $sum -TotalCount 1) -split '\s+')[0].ToLowerInvariant()
      $got = (Get-FileHash -Algorithm SHA256 $tmp).Hash.ToLowerInvariant()
      if ($want -ne $got) { Fail "checksum mismatch for $name (expected $want, got $got)" }
    }
    Move-Item -Force $tmp $Target
  } finally {
    Remove-Item -Force -ErrorAction SilentlyContinue $tmp, $sum
  }
  Add-UserPath $dir
}

function Assert-Runnable($Path) {
  if (Get-Item $Path -Stream 'Zone.Identifier' -ErrorAction SilentlyContinue) {
    [Console]::Error.WriteLine("orvel-cli.ps1: $Path is marked as downloaded from the internet; run: Unblock-File `"$Path`"")
    exit 126
  }
}

$onPath = (Get-Command orvel-cli -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1).Source

if ($args.Count -gt 0 -and $args[0] -eq 'upgrade') {
  if (-not $env:ORVEL_CLI_BIN_DIR -and $onPath) { Install-Binary $onPath } else { Install-Binary (Join-Path (Get-BinDir) 'orvel-cli.exe') }
  exit 0
}

$exe = $onPath
if (-not $exe) {
  # The bin dir (and so LOCALAPPDATA) is needed only without a copy on the PATH.
  $localBin = Join-Path (Get-BinDir) 'orvel-cli.exe'
  if (-not (Test-Path $localBin)) { Install-Binary $localBin }
  $exe = $localBin
}
Assert-Runnable $exe
& $exe @args
exit $LASTEXITCODE
