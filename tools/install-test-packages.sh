#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests use, only those
# that are missing, and says which. Needs root (or sudo) when something is
# missing.
set -euo pipefail

packages=(
  cmake g++ make                      # the build
  libacl1-dev libattr1-dev            # the build: rights of the files a new database replaces
  acl attr                            # setfacl and setfattr of the tests of those rights
  clang libclang-rt-14-dev            # the clang Release build and the fuzz targets
  libgtest-dev libgmock-dev           # the tests
  libbiblio-isis-perl                 # the independent reader of the output databases
  tmux                                # the terminal tests
  strace                              # the flush and block-traffic tests
  util-linux mount                    # prlimit, unshare, setpriv and mount of the failure tests
  dpkg-dev lintian                    # making and checking the Debian package
  man-db bash-completion              # reading the packaged manual page and completion
  locales                             # the sources of a Latin-1 locale for the code page tests
  clang-format clang-tidy             # make format-check and make tidy
)
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-test-packages: all ${#packages[@]} packages are installed"
  exit 0
fi
echo "install-test-packages: installing ${missing[*]}"

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
