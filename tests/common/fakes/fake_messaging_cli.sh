#!/bin/sh
# Stand-in for the messaging programs `wacli` and `tg` (link it under those names, first on
# PATH). Records its arguments, one a line, in $FAKE_CLI_DIR/args and the OUTPUT variable in
# $FAKE_CLI_DIR/env; prints $FAKE_CLI_DIR/stdout and /stderr and exits with the code in
# $FAKE_CLI_DIR/exit (0 without one). With $FAKE_CLI_DIR/hang present it waits for a child that
# never ends, as a program stuck on its network would.
printf '%s\n' "$@" >"$FAKE_CLI_DIR/args"
printf 'OUTPUT=%s\n' "${OUTPUT-}" >"$FAKE_CLI_DIR/env"
if [ -e "$FAKE_CLI_DIR/hang" ]; then
  sleep 600 &
  wait
fi
[ -e "$FAKE_CLI_DIR/stdout" ] && cat "$FAKE_CLI_DIR/stdout"
[ -e "$FAKE_CLI_DIR/stderr" ] && cat "$FAKE_CLI_DIR/stderr" >&2
exit "$(cat "$FAKE_CLI_DIR/exit" 2>/dev/null || echo 0)"
