# shellcheck shell=bash
# The Debian packages that the project needs. Sourced by the other scripts.

build_packages=(g++ cmake ninja-build pkg-config libssl-dev libpcap-dev libpcre2-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev snmp snmptrapd openssl iproute2)
lint_packages=(git clang-format clang-tidy)
fuzz_packages=(clang libclang-rt-14-dev)

# install_missing PACKAGE...: needs root, or sudo, only when one of them is missing.
install_missing() {
  local package missing=() as_root=()
  for package in "$@"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  echo "Installing ${missing[*]}"
  ((EUID == 0)) || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  # The trap receiver brings system services along, which nothing here wants started.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 SYSTEMD_OFFLINE=1 \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
