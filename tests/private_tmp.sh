#!/bin/sh
# private_tmp.sh COMMAND [ARG...]
#
# Runs COMMAND in a mount namespace of its own, with an empty tmpfs on /tmp.
# A test that takes the lock file /tmp/zarn.celock then never meets a real
# run of the tool, nor another test. Where the machine refuses a namespace
# (an unprivileged user), the command runs as it is, on the real /tmp, and
# the tests' own rule still holds: never remove a lock file you did not
# create. The command finds ZARN_PRIVATE_TMP=1 in its environment when its
# /tmp is private.
if unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o mode=1777 zarn-private-tmp /tmp && export ZARN_PRIVATE_TMP=1 && exec "$0" "$@"' "$@"
fi
echo "private_tmp.sh: no private mount namespace here; running on the real /tmp" >&2
exec "$@"
