# shellcheck shell=bash
# The Debian packages that the project needs. Sourced by the other scripts.

build_packages=(g++ cmake ninja-build pkg-config libssl-dev libpcap-dev libpcre2-dev)
# The trap receiver comes apart, as unpack_trap_receiver has it: only its libraries are installed.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev snmp libnetsnmptrapd40 openssl iproute2)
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
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Where the tests look for snmptrapd when the machine has none of its own.
trap_receiver=build/trap-receiver

# unpack_trap_receiver: puts snmptrapd into $trap_receiver, from its package of the version of the
# installed SNMP libraries. Installing that package would bring a system SNMP agent along, enabled
# for every boot, and start both services where systemd runs. apt checks what it downloads against
# the signed package lists.
unpack_trap_receiver() {
  local version download as_root=()
  [[ ! -x /usr/sbin/snmptrapd ]] || return 0
  version=$(dpkg-query -W -f='${Version}' libsnmp40)
  [[ -x $trap_receiver/snmptrapd && $(<"$trap_receiver/version") == "$version" ]] 2>/dev/null &&
    return 0

  echo "Unpacking snmptrapd $version into $trap_receiver"
  ((EUID == 0)) || as_root=(sudo)
  download=$(mktemp -d)
  # As root, apt downloads as its own user, who must be able to write there.
  ((EUID != 0)) || chown _apt "$download"
  if ! (cd "$download" && apt-get download -qq "snmptrapd=$version" 2>/dev/null); then
    "${as_root[@]}" apt-get update -qq
    (cd "$download" && apt-get download -qq "snmptrapd=$version")
  fi
  dpkg-deb -x "$download"/snmptrapd_*.deb "$download/files"
  mkdir -p "$trap_receiver"
  # In place at once, for a test run that looks for it meanwhile.
  install -m 0755 "$download/files/usr/sbin/snmptrapd" "$trap_receiver/.snmptrapd.$$"
  mv -f "$trap_receiver/.snmptrapd.$$" "$trap_receiver/snmptrapd"
  echo "$version" >"$trap_receiver/version"
  rm -rf "$download"
}
