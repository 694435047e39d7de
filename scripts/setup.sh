# Shared by scripts/run and scripts/test: installs the Debian packages the
# project needs when they are missing, then configures and builds. help2man
# makes the manual pages; dpkg-dev (dpkg-shlibdeps) and file let
# scripts/package work out the package's dependencies; openssl and iproute2
# serve the server command (certificates, this machine's addresses), systemd
# its backup timer (systemd-analyze), python3 the test's capture of the
# bytes a counter sends.
# Sourced, not run: expects $root (the checkout) to be set.

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev libqt6sql6-odbc libgl-dev
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql postgresql
  libsodium-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb poppler-utils fonts-liberation2 fonts-noto-core desktop-file-utils
  sqlite3 time qt6-qpa-plugins
  help2man dpkg-dev file
  openssl iproute2 systemd python3
)

ensure_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "These packages are missing. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

# build DIR [cmake options...]
build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
