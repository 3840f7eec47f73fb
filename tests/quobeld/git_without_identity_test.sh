#!/usr/bin/env bash
# The git-using tests pass on a machine where git knows no one: an empty HOME, no system
# configuration, no identity in the environment.
set -u
tests_binary=$1
filter=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Not exec: the shell stays to remove the home when the tests end.
env -u GIT_AUTHOR_NAME -u GIT_AUTHOR_EMAIL -u GIT_COMMITTER_NAME -u GIT_COMMITTER_EMAIL -u EMAIL \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1 "$tests_binary" --gtest_filter="$filter"
